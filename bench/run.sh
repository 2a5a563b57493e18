#!/usr/bin/env bash
# Measures emulation speed on the benchmark workloads: for each, the guest instructions executed (the
# tick count of the last log line) and the wall-clock time of the run, as millions of guest instructions
# per second. Each workload runs several times (ZV_BENCH_RUNS, default 3) and the shortest time counts:
# everything else on the machine can only add to a run's time, and so can the front end's extra wait
# step when its window thread starts late. The fixed cost of starting and ending a run is timed on
# startup_only; the "net" figure divides the instructions by the wall time less that cost.
# Usage: bench/run.sh [build-dir]
set -euo pipefail
build=${1:-build}
runs=${ZV_BENCH_RUNS:-3}
zelva=$(realpath "$build/zelva")
vgarom=$(realpath "$build/firmware/vgarom_stub.bin")

# Runs one image; prints "<ticks> <nanoseconds>".
run_once() {
  local work start end ticks
  work=$(mktemp -d)
  cp "$1" "$work/bios.bin"
  cp "$vgarom" "$work/vgarom.bin"
  printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgarom.bin\nmegs: 16\nlog: zelva.log\n' >"$work/zelvarc"
  start=$(date +%s%N)
  (cd "$work" && ZV_WINCE_HEADLESS=1 "$zelva" -qf zelvarc </dev/null >/dev/null 2>&1 || true)
  end=$(date +%s%N)
  ticks=$(grep -o '^[0-9]\{11,\}' "$work/zelva.log" | tail -n 1 | sed 's/^0*//')
  rm -rf "$work"
  echo "${ticks:-0} $((end - start))"
}

# The shortest of the runs; prints "<ticks> <nanoseconds>".
run_best() {
  local k out ticks times=()
  for ((k = 0; k < runs; k++)); do
    out=$(run_once "$1")
    ticks=${out% *}
    times+=("${out#* }")
  done
  echo "$ticks $(printf '%s\n' "${times[@]}" | sort -n | head -n 1)"
}

base=$(run_best "$build/bench/startup_only.bin")
base_ns=${base#* }
awk -v ns="$base_ns" 'BEGIN { printf "%-16s %12s %21.3f s (start-up and shutdown)\n", "startup_only", "", ns / 1e9 }'
for image in "$build"/bench/*.bin; do
  name=$(basename "$image" .bin)
  [ "$name" = startup_only ] && continue
  result=$(run_best "$image")
  awk -v n="$name" -v t="${result% *}" -v ns="${result#* }" -v b="$base_ns" 'BEGIN {
    s = ns / 1e9; net = (ns - b) / 1e9
    printf "%-16s %12d instructions %8.3f s %8.1f MIPS %8.1f MIPS net\n", n, t, s,
      (s > 0 ? t / s / 1e6 : 0), (net > 0 ? t / net / 1e6 : 0)
  }'
done
bash "$(dirname "$0")/real_guests.sh" "$build"  # time to each real guest's milestone
