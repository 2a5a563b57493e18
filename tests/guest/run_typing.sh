#!/usr/bin/env bash
# Types into a real window of the program through the X server, as a user does:
#   run_typing.sh ZELVA FIRMWARE-DIR TARGET KEYS-A-SECOND TIMEOUT STEP...
# TARGET is an image of the guest image cache (scripts/make-guest-images.sh; without it the test is
# skipped, exit 77) or an option ROM (a path ending in .bin, run during POST). The configuration is the
# one scripts/guest-zelvarc.sh writes. The program runs in a window on the X display of the
# environment, and each STEP is done in turn (leading config:LINE steps add configuration lines, and a
# leading no-countdown step makes the copy of a syslinux image or a GRUB CD wait at its menu or prompt
# for ever: its countdown runs in host seconds and could end, on a loaded host, before the first key
# arrives):
#   wait:TEXT         waits until the text screen shows TEXT
#   key:NAME          presses and releases the key NAME (an X key name such as c or Return)
#   type:TEXT         types TEXT at KEYS-A-SECOND, then Return
#   screen-line:TEXT  waits until a line of the text screen is TEXT (trailing blanks aside)
#   port-line:TEXT    waits until the guest has written the line TEXT to port 0xE9
# In TEXT, {sample} stands for a line with capitals and every shifted symbol of the US layout but the
# quote. Keys go through the X server's test extension to the focused window (xdotool). Passes when
# every step is done within TIMEOUT seconds; else shows the last screen and the log's tail. A run that
# does not end within 5 s of the SIGINT that ends it is taken as hung: the watchdog
# (tests/support/watchdog.sh) shows its threads' stacks and ends it.
set -u
zelva=$(realpath "$1") firmware=$(realpath "$2") target=$3 rate=$4 limit=$5
shift 5
# xdotool waits its delay half after the press and half after the release of each key.
delay=$((2000 / rate))
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/support/watchdog.sh"
sample='TheQuickBrownFox jumps OVER 13 lazy Dogs! @#$%^&*()_+{}|:"<>?~`-=[]\;,./'
work=$(mktemp -d "${TMPDIR:-/tmp}/zvtype.XXXXXX") || exit 1
if [[ $target == *.bin ]]; then
  cp "$target" "$work/rom.bin"
  truncate -s 1474560 "$work/blank.img"
  image=$work/blank.img
else
  source "$root/scripts/lib/guest-cache.sh"
  if [ ! -f "$ZV_CACHE_BASE/images/$target" ]; then
    echo "skipped: no $ZV_CACHE_BASE/images/$target (scripts/make-guest-images.sh makes it)"
    rm -rf "$work"
    exit 77
  fi
  cp "$ZV_CACHE_BASE/images/$target" "$work/"
  image=$work/$target
fi
bash "$root/scripts/guest-zelvarc.sh" "$firmware" "$image" > "$work/zelvarc" || exit 1
echo "log: zelva.log" >> "$work/zelvarc"
if [[ $target == *.bin ]]; then echo "optromimage1: file=rom.bin, address=0xd0000" >> "$work/zelvarc"; fi
while [[ ${1:-} == config:* ]]; do
  echo "${1#config:}" >> "$work/zelvarc"
  shift
done
if [[ ${1:-} == no-countdown ]]; then
  shift
  case $image in
    *.iso)
      xorriso -osirrox on -indev "$image" -extract /boot/grub/grub.cfg "$work/grub.cfg" >/dev/null 2>&1 &&
        chmod u+w "$work/grub.cfg" && sed -i 's/^set timeout=.*/set timeout=-1/' "$work/grub.cfg" &&
        xorriso -indev "$image" -outdev "$work/waiting.iso" -boot_image any replay \
          -map "$work/grub.cfg" /boot/grub/grub.cfg >/dev/null 2>&1 &&
        mv "$work/waiting.iso" "$image" || { echo "could not take the countdown off $image"; exit 1; }
      ;;
    *)
      mtype -i "$image" ::/SYSLINUX.CFG | sed 's/^TIMEOUT .*/TIMEOUT 0/' >"$work/syslinux.cfg" &&
        mcopy -o -i "$image" "$work/syslinux.cfg" ::/SYSLINUX.CFG ||
        { echo "could not take the countdown off $image"; exit 1; }
      ;;
  esac
fi
config=$work/zelvarc
pid=""
finish() {
  if [ -n "$pid" ] && kill -INT "$pid" 2>/dev/null; then
    local waited=0
    while zv_watch_alive "$pid" && [ $waited -lt 50 ]; do
      sleep 0.1
      waited=$((waited + 1))
    done
    zv_watch_alive "$pid" && zv_watch_end "$pid" "still running 5 s after SIGINT"
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $1"
  echo "--- last text screen"; awk 'NF { while (blank--) print ""; print; blank = 0; next } { blank++ }' "$work/screen.txt" 2>/dev/null
  echo "--- port 0xE9"; tail -n 5 "$work/stdout.txt" 2>/dev/null
  # The error output's own lines (its banner and log echo aside), first and last.
  echo "--- error output"
  grep -v -e '^[0-9]\{11\}' -e '^=*$' -e '^   ' "$work/stderr.txt" 2>/dev/null | sed -n '1,15p;16{s/.*/.../p}'
  tail -n 10 "$work/stderr.txt" 2>/dev/null
  echo "--- log"; grep -v "^[0-9]*i\[CPU" "$work/zelva.log" 2>/dev/null | tail -n 15
  exit 1
}
deadline=$((SECONDS + limit))
cd "$work"
SDL_VIDEODRIVER=x11 ZV_SCREEN_TEXT=$work/screen.txt timeout -s INT "$((limit + 15))" "$zelva" -qf "$config" \
  </dev/null >"$work/stdout.txt" 2>"$work/stderr.txt" &
pid=$!
window=""
while [ -z "$window" ] && [ $SECONDS -lt $deadline ]; do
  window=$(xdotool search --classname zelva 2>/dev/null | head -n 1)
  if [ -z "$window" ] && ! zv_watch_alive "$pid"; then
    wait "$pid"
    code=$?
    pid=""
    fail "the run ended with exit code $code before its window was found"
  fi
  sleep 0.05
done
if [ -z "$window" ]; then
  zv_watch_alive "$pid" && zv_watch_end "$pid" "no window after $limit s"
  fail "no window"
fi
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
screen_has() { grep -qF -- "$1" "$work/screen.txt" 2>/dev/null; }
screen_line() { sed 's/[[:space:]]*$//' "$work/screen.txt" 2>/dev/null | grep -qxF -- "$1"; }
port_line() { grep -qxF -- "$1" "$work/stdout.txt" 2>/dev/null; }
until_true() {
  while ! "$@"; do
    kill -0 "$pid" 2>/dev/null || { "$@" && return 0; fail "the run ended before: $*"; }
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for: $*"
    sleep 0.05
  done
}
for step in "$@"; do
  step=${step//\{sample\}/"$sample"}
  case $step in
    wait:*) until_true screen_has "${step#wait:}" ;;
    key:*) xdotool key --delay "$delay" "${step#key:}" ;;
    type:*) xdotool type --delay "$delay" -- "${step#type:}"; xdotool key Return ;;
    screen-line:*) until_true screen_line "${step#screen-line:}" ;;
    port-line:*) until_true port_line "${step#port-line:}" ;;
    *) fail "unknown step $step" ;;
  esac
done
echo "typed and seen: $*"
