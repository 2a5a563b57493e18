#!/usr/bin/env bash
# Measures emulation speed on the benchmark workloads: for each, the guest instructions executed (the
# tick count of the last log line) and the wall-clock time of the run, as millions of guest instructions
# per second. Usage: bench/run.sh [build-dir]
set -euo pipefail
build=${1:-build}
zelva=$(realpath "$build/zelva")
vgarom=$(realpath "$build/firmware/vgarom_stub.bin")
for image in "$build"/bench/*.bin; do
  name=$(basename "$image" .bin)
  work=$(mktemp -d)
  cp "$image" "$work/bios.bin"
  cp "$vgarom" "$work/vgarom.bin"
  printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgarom.bin\nmegs: 16\nlog: zelva.log\n' >"$work/zelvarc"
  start=$(date +%s%N)
  (cd "$work" && ZV_WINCE_HEADLESS=1 "$zelva" -qf zelvarc </dev/null >/dev/null 2>&1 || true)
  end=$(date +%s%N)
  ticks=$(grep -o '^[0-9]\{11,\}' "$work/zelva.log" | tail -n 1 | sed 's/^0*//')
  seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  awk -v n="$name" -v t="${ticks:-0}" -v s="$seconds" \
    'BEGIN { printf "%-16s %12d instructions %8.3f s %8.1f MIPS\n", n, t, s, (s > 0 ? t / s / 1e6 : 0) }'
  rm -rf "$work"
done
