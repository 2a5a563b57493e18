#!/usr/bin/env bash
# Runs one guest-level test through run_guest.sh and checks the host time it took:
# timed_guest.sh MIN_SECONDS MAX_SECONDS RUNNER RUNNER-ARGUMENTS...
set -u
min=$1 max=$2 runner=$3
shift 3
start=$(date +%s%N)
bash "$runner" "$@"
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
echo "host time ${elapsed_ms} ms"
if [ "$status" != 0 ]; then exit "$status"; fi
if [ "$elapsed_ms" -lt $((min * 1000)) ] || [ "$elapsed_ms" -gt $((max * 1000)) ]; then
  echo "host time outside ${min}-${max} s"; exit 1
fi
