#!/usr/bin/env bash
# Measures emulation speed on the benchmark workloads: for each, the guest instructions executed (the
# tick count of the last log line) and the wall-clock time of the run, as millions of guest instructions
# per second. Each workload runs several times (ZV_BENCH_RUNS, default 3) and the shortest time counts:
# everything else on the machine can only add to a run's time, and so can the front end's extra wait
# step when its window thread starts late. The fixed cost of starting and ending a run is timed on
# startup_only; the "net" figure divides the instructions by the wall time less that cost.
# With a Linux kernel cached (ZV_BENCH_LINUX_KERNEL, default /var/cache/zelva-guests/linux/kernel.bin),
# the last workload is the Linux loader started on it, timed once up to user space (or up to
# ZV_BENCH_LINUX_LIMIT seconds, default 120); without one it is skipped with a note.
# Usage: bench/run.sh [build-dir]
set -euo pipefail
build=${1:-build}
runs=${ZV_BENCH_RUNS:-3}
zelva=$(realpath "$build/zelva")
vgarom=$(realpath "$build/firmware/vgarom_stub.bin")
here=$(dirname "$(realpath "$0")")
linux_kernel=${ZV_BENCH_LINUX_KERNEL:-/var/cache/zelva-guests/linux/kernel.bin}
linux_limit=${ZV_BENCH_LINUX_LIMIT:-120}

# Runs one image as the BIOS with $megs MB of memory, extra configuration lines in $extra_config and
# extra files (copied into the run's directory) in $extra_files, for at most $limit seconds; prints
# "<ticks> <nanoseconds>" and leaves the guest's output in $last_output.
megs=16 extra_config="" extra_files="" limit=3600 last_output=$(mktemp)
trap 'rm -f "$last_output"' EXIT
run_once() {
  local work start end ticks f
  work=$(mktemp -d)
  cp "$1" "$work/bios.bin"
  cp "$vgarom" "$work/vgarom.bin"
  for f in $extra_files; do cp "$f" "$work/"; done
  printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgarom.bin\nmegs: %s\nlog: zelva.log\n%b' \
    "$megs" "$extra_config" >"$work/zelvarc"
  start=$(date +%s%N)
  (cd "$work" && ZV_WINCE_HEADLESS=1 timeout "$limit" "$zelva" -qf zelvarc </dev/null >stdout.txt 2>&1 || true)
  end=$(date +%s%N)
  ticks=$(grep -o '^[0-9]\{11,\}' "$work/zelva.log" | tail -n 1 | sed 's/^0*//')
  cp "$work/stdout.txt" "$last_output"
  rm -rf "$work"
  echo "${ticks:-0} $((end - start))"
}

# The shortest of $2 runs (default $runs); prints "<ticks> <nanoseconds>".
run_best() {
  local k out ticks times=()
  for ((k = 0; k < ${2:-$runs}; k++)); do
    out=$(run_once "$1")
    ticks=${out% *}
    times+=("${out#* }")
  done
  echo "$ticks $(printf '%s\n' "${times[@]}" | sort -n | head -n 1)"
}

# Prints one result line: name, instructions, seconds, MIPS and net MIPS, and a note.
report() {
  awk -v n="$1" -v t="${2% *}" -v ns="${2#* }" -v b="$base_ns" -v note="${3:-}" 'BEGIN {
    s = ns / 1e9; net = (ns - b) / 1e9
    printf "%-16s %12.0f instructions %8.3f s %8.1f MIPS %8.1f MIPS net%s\n", n, t, s,
      (s > 0 ? t / s / 1e6 : 0), (net > 0 ? t / net / 1e6 : 0), note
  }'
}

base=$(run_best "$build/bench/startup_only.bin")
base_ns=${base#* }
awk -v ns="$base_ns" 'BEGIN { printf "%-16s %12s %21.3f s (start-up and shutdown)\n", "startup_only", "", ns / 1e9 }'
for image in "$build"/bench/*.bin; do
  name=$(basename "$image" .bin)
  [ "$name" = startup_only ] && continue
  report "$name" "$(run_best "$image")"
done

# Real code: the Linux loader on a cached kernel, up to the line its init writes from user space.
if [ -f "$linux_kernel" ]; then
  extra_files="$linux_kernel $here/../tests/guest/loader_io.log"
  megs=${ZV_BENCH_LINUX_MEGS:-64}
  extra_config="load32bitOSImage: os=linux, path=$(basename "$linux_kernel"), iolog=loader_io.log\n"
  limit=$linux_limit
  result=$(run_best "$build/tests/guest/loader_linux.bin" 1)
  note=" (user space reached)"
  grep -q "Linux user space reached" "$last_output" || note=" (stopped after ${linux_limit} s: user space not reached)"
  report linux_loader "$result" "$note"
else
  echo "linux_loader     skipped: no kernel cached at $linux_kernel"
fi
bash "$(dirname "$0")/real_guests.sh" "$build"  # time to each real guest's milestone
bash "$(dirname "$0")/clock_guests.sh" "$build"  # guest time against host time: countdowns, HLT idle, drift
