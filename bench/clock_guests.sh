#!/usr/bin/env bash
# Guest time against host time, with the configuration scripts/guest-zelvarc.sh writes (the "ips:",
# "clock:" and keyboard lines a user gets from scripts/boot.sh). Prints, and asserts nothing:
#   - boot loader countdowns in host seconds: GRUB 2 on a rescue CD made here with timeout=10 (its
#     grub.cfg marks the menu's start and the end of the countdown on port 0xE9), the cached GRUB CD
#     and disk and the syslinux and isolinux images (read off the screen: from the countdown's first
#     text to the boot's), syslinux with TIMEOUT 50 on a copy of the floppy, and the countdown of
#     tests/guest/pace_countdown.asm, a loader that goes to protected mode between its INT 1Ah calls;
#   - pace_idle: 364 BIOS ticks (20 s) of STI/HLT, with what the CMOS clock, the tick count and the
#     time-stamp counter (calibrated as GRUB 2 does) counted against the host time it took;
#   - pace_drift: five minutes of idle, busy and mode-switching phases, with each clock's drift from
#     the host (ZV_BENCH_DRIFT=0 leaves it out);
#   - the clock_sync guest under each "clock:sync" method: host time for 37 timer ticks and three CMOS
#     seconds.
# Usage: bench/clock_guests.sh [build-dir]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
root=$here/..
zelva=$build/zelva
firmware=$build/firmware
source "$root/scripts/lib/guest-cache.sh"
images=$ZV_CACHE_BASE/images
linux=$ZV_CACHE_BASE/linux
if [ ! -f "$firmware/bios.bin" ] || [ ! -f "$firmware/vgabios.bin" ]; then
  echo "clock guests: skipped, no firmware in $firmware"
  exit 0
fi
tmp=$(mktemp -d "${TMPDIR:-/tmp}/zvclock.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# new_run IMAGE [KIND]: a fresh run directory ($run) with the user's configuration for IMAGE.
new_run() {
  run=$(mktemp -d "$tmp/run.XXXXXX") || { echo "clock guests: cannot make a run directory" >&2; exit 1; }
  { bash "$root/scripts/guest-zelvarc.sh" "$firmware" "$1" ${2:-} && echo "log: zelva.log"; } > "$run/zelvarc"
}

# run_lines LIMIT: runs $run, each line the guest writes to port 0xE9 stamped with the host time in
# $run/lines ("<seconds> <text>", read every 10 ms); ends the run at the line $stop_line, or after
# LIMIT seconds.
run_lines() {
  local pid seen=0 n t
  (cd "$run" && ZV_WINCE_HEADLESS=1 exec timeout -s INT "$1" "$zelva" -qf zelvarc </dev/null >stdout.txt 2>stderr.txt) &
  pid=$!
  : > "$run/lines"
  while :; do
    alive=1
    kill -0 "$pid" 2>/dev/null || alive=0
    n=$(wc -l < "$run/stdout.txt" 2>/dev/null || echo 0)
    if [ "$n" -gt "$seen" ]; then
      t=$(now)
      sed -n "$((seen + 1)),${n}p" "$run/stdout.txt" | while IFS= read -r l; do printf '%s %s\n' "$t" "$l"; done >> "$run/lines"
      seen=$n
    fi
    if [ -n "${stop_line:-}" ] && [ -n "$(line_time "$stop_line")" ]; then break; fi
    [ "$alive" = 0 ] && break
    sleep 0.01
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}
line_time() { awk -v t="$1" '{ s = $1; $1 = ""; if (substr($0, 2) == t) { print s; exit } }' "$run/lines"; }

# run_screen LIMIT START END: runs $run and prints the host seconds from the first screen showing START
# to the first showing END, or no longer showing START (twice in a row: a read may catch the file while
# it is rewritten); the screen is read every 20 ms, and the run ends there.
run_screen() {
  local start="" end="" pid gone=0
  (cd "$run" && ZV_WINCE_HEADLESS=1 ZV_SCREEN_TEXT=$run/screen.txt exec timeout -s INT "$1" "$zelva" -qf zelvarc \
    </dev/null >stdout.txt 2>stderr.txt) &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$start" ]; then
      grep -qF -- "$2" "$run/screen.txt" 2>/dev/null && start=$(now)
    elif grep -qF -- "$3" "$run/screen.txt" 2>/dev/null; then
      end=$(now)
      break
    elif [ -s "$run/screen.txt" ] && ! grep -qF -- "$2" "$run/screen.txt" 2>/dev/null; then
      [ "$gone" = 0 ] && gone=$(now) || { end=$gone; break; }
    else
      gone=0
    fi
    sleep 0.02
  done
  kill -INT "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ -n "$start" ] && [ -n "$end" ]; then seconds "$start" "$end"; else echo "?"; fi
}

countdown() {  # countdown NAME WANTED-SECONDS MEASURED
  awk -v n="$1" -v w="$2" -v m="$3" 'BEGIN {
    if (m == "?") { printf "%-24s %5.1f s countdown: not measured\n", n, w; exit }
    printf "%-24s %5.1f s countdown took %6.2f s of host time (%+.1f%%)\n", n, w, m, (m - w) * 100 / w }'
}

# Boot loaders from the image cache.
if [ -d "$images" ]; then
  if command -v grub-mkrescue >/dev/null && command -v xorriso >/dev/null; then
    mkdir -p "$tmp/grub/boot/grub"
    cat > "$tmp/grub/boot/grub/grub.cfg" <<'CFG'
set timeout=10
set default=0
terminal_output console
insmod iorw
outb 0xe9 0x4d
outb 0xe9 0x0a
menuentry "countdown over" {
  outb 0xe9 0x44
  outb 0xe9 0x0a
}
CFG
    if grub-mkrescue -d /usr/lib/grub/i386-pc -o "$tmp/grub10.iso" "$tmp/grub" >"$tmp/grub.log" 2>&1; then
      new_run "$tmp/grub10.iso"
      stop_line=D run_lines 60
      a=$(line_time M) b=$(line_time D)
      countdown grub_cd_timeout_10 10 "$([ -n "$a" ] && [ -n "$b" ] && seconds "$a" "$b" || echo "?")"
    fi
  fi
  if [ -f "$images/grub-rescue.iso" ]; then
    new_run "$images/grub-rescue.iso"
    countdown grub_cd_timeout_5 5 "$(run_screen 60 "automatically in" "Booting")"
  fi
  if [ -f "$images/grub-disk.img" ]; then
    cp "$images/grub-disk.img" "$tmp/"
    new_run "$tmp/grub-disk.img"
    countdown grub_disk_timeout_3 3 "$(run_screen 60 "automatically in" "Booting")"
  fi
  if [ -f "$images/syslinux-floppy.img" ] && command -v mcopy >/dev/null; then
    cp "$images/syslinux-floppy.img" "$tmp/syslinux50.img"
    mtype -i "$tmp/syslinux50.img" ::/SYSLINUX.CFG | sed 's/^TIMEOUT .*/TIMEOUT 50/' > "$tmp/syslinux.cfg"
    mcopy -o -i "$tmp/syslinux50.img" "$tmp/syslinux.cfg" ::/SYSLINUX.CFG
    new_run "$tmp/syslinux50.img"
    countdown syslinux_floppy_timeout_50 5 "$(run_screen 60 "boot:" "Loading")"
  fi
  for pair in syslinux-disk.img:syslinux_disk_timeout_20 isolinux.iso:isolinux_timeout_20; do
    image=${pair%%:*} name=${pair#*:}
    [ -f "$images/$image" ] || continue
    cp "$images/$image" "$tmp/"
    new_run "$tmp/$image"
    countdown "$name" 2 "$(run_screen 60 "boot:" "Loading")"
  done
else
  echo "clock guests: no guest images in $images (bash scripts/make-guest-images.sh): boot loaders skipped"
fi

# The clock guests of tests/guest, as option ROMs during POST, with the same configuration.
clock_rom() {  # clock_rom NAME: a run of build/tests/guest/NAME.bin
  local floppy=$tmp/blank.img
  [ -f "$floppy" ] || truncate -s 1474560 "$floppy"
  new_run "$floppy"
  cp "$build/tests/guest/$1.bin" "$run/"
  echo "optromimage1: file=$1.bin, address=0xd0000" >> "$run/zelvarc"
}
# clock_figures NAME START END: the host time between two lines, and each clock's count against it.
clock_figures() {
  local a b
  a=$(line_time "$2") b=$(line_time "$3")
  if [ -z "$a" ] || [ -z "$b" ]; then echo "$1: no result ($(tail -n 1 "$run/lines" 2>/dev/null))"; return; fi
  awk -v n="$1" -v h="$(seconds "$a" "$b")" -v r="$(grep -o 'cmos.*' "$run/lines" | head -n 1)" 'BEGIN {
    split(r, f, /[ ,]+/)  # cmos N s ticks N tsc N ms
    cmos = f[2]; ticks = f[5] * 65536 / 1193182; tsc = f[7] / 1000
    printf "%-24s host %7.2f s: CMOS clock %6.0f s (%+.2f s, %+.2f%%), BIOS ticks %7.2f s (%+.2f s, %+.2f%%), TSC %7.2f s (%+.2f s, %+.2f%%)\n",
      n, h, cmos, cmos - h, (cmos - h) * 100 / h, ticks, ticks - h, (ticks - h) * 100 / h, tsc, tsc - h, (tsc - h) * 100 / h }'
}

if [ -f "$build/tests/guest/pace_countdown.bin" ]; then
  clock_rom pace_countdown
  stop_line="count 0" run_lines 120
  a=$(line_time "count 7") b=$(line_time "count 0")
  countdown loader_int1a_countdown 7 "$([ -n "$a" ] && [ -n "$b" ] && seconds "$a" "$b" || echo "?")"
fi
if [ -f "$build/tests/guest/pace_idle.bin" ]; then
  clock_rom pace_idle
  run_lines 120
  clock_figures hlt_idle_364_ticks "idle start" "idle end"
fi
if [ "${ZV_BENCH_DRIFT:-1}" != 0 ] && [ -f "$build/tests/guest/pace_drift.bin" ]; then
  clock_rom pace_drift
  run_lines 900
  clock_figures drift_5_minutes "drift start" "drift end"
fi

# The clock_sync guest (a BIOS image of its own) under each pacing method.
if [ -f "$build/tests/guest/clock_sync_none.bin" ]; then
  for method in none realtime slowdown both; do
    run=$(mktemp -d "$tmp/run.XXXXXX") || { echo "clock guests: cannot make a run directory" >&2; exit 1; }
    cp "$build/tests/guest/clock_sync_none.bin" "$run/bios.bin"
    cp "$build/firmware/vgarom_stub.bin" "$run/vgarom.bin"
    printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgarom.bin\nmegs: 16\nlog: zelva.log\nclock: sync=%s\n' \
      "$method" > "$run/zelvarc"
    start=$(now)
    run_lines 120
    printf '%-24s 37 timer ticks and 3 CMOS seconds took %6.2f s of host time\n' "clock_sync_$method" "$(seconds "$start" "$(now)")"
  done
fi
