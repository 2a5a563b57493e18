#!/usr/bin/env bash
# Time from power-on to each real guest's milestone (tests/guest/real_guests.list: boot loader menus
# and prompts, the memory tester, Linux user space), booted by the project's firmware; the shortest of
# ZV_BENCH_RUNS runs (default 3) counts. Skipped with a note when the firmware or the guest images
# (scripts/make-guest-images.sh) are missing.
# Usage: bench/real_guests.sh [build-dir]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-build}")
runs=${ZV_BENCH_RUNS:-3}
source "$here/../scripts/lib/guest-cache.sh"
images=$ZV_CACHE_BASE/images
if [ ! -f "$build/firmware/bios.bin" ] || [ ! -f "$build/firmware/vgabios.bin" ]; then
  echo "real guests: skipped, no firmware in $build/firmware (bios.bin, vgabios.bin)"
  exit 0
fi
if [ ! -d "$images" ]; then
  echo "real guests: skipped, no guest images in $images (bash scripts/make-guest-images.sh)"
  exit 0
fi
while IFS='|' read -r name image milestone; do
  case $name in ''|'#'*) continue ;; esac
  best=""
  for ((k = 0; k < runs; k++)); do
    out=$(bash "$here/../tests/guest/run_real_guest.sh" "$build/zelva" "$build/firmware" "$image" "$milestone" 120)
    seconds=$(sed -n '1s/^.* reached .* in \([0-9.]*\) s$/\1/p' <<<"$out")
    if [ -z "$seconds" ]; then best=""; break; fi
    best=$(awk -v s="$seconds" -v b="$best" 'BEGIN { print (b == "" || s < b) ? s : b }')
  done
  if [ -n "$best" ]; then
    printf '%-18s %-20s %8.1f s to %s\n' "$name" "$image" "$best" "$milestone"
  else
    printf '%-18s %-20s   failed: %s\n' "$name" "$image" "$(head -n 1 <<<"$out")"
  fi
done < "$here/../tests/guest/real_guests.list"
