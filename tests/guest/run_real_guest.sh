#!/usr/bin/env bash
# Boots a real guest image with the project's firmware and waits for one milestone:
#   run_real_guest.sh ZELVA FIRMWARE-DIR IMAGE MILESTONE TIMEOUT [TYPING]
# IMAGE names a file of the guest image cache (scripts/make-guest-images.sh), or several joined by "+":
# the first boots, the others are attached beside it (scripts/guest-zelvarc.sh). MILESTONE is
# "screen:TEXT" (passes once the text screen shows TEXT) or "port:TEXT" (passes once the guest wrote
# the line TEXT to port 0xE9 and shut the run down; "port:LINE&LINE..." wants every one of the lines,
# in any order). TYPING is what a user types on the way, as ZV_SCREEN_TYPE takes it
# (gui/screen_typing.cc). Without the cache the test is skipped (exit 77).
# ZV_REAL_CONFIG in the environment adds one configuration line. On failure the last text screen and
# the tail of the log are shown; a run still going after TIMEOUT seconds is ended by the watchdog
# (tests/support/watchdog.sh), which shows the threads' stacks first.
set -u
zelva=$(realpath "$1") firmware=$2 image=$3 milestone=$4 limit=$5 typing=${6:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/lib/guest-cache.sh"
source "$root/tests/support/watchdog.sh"
source "$root/tests/support/sanitizer_report.sh"
images=$ZV_CACHE_BASE/images
IFS=+ read -r -a media <<<"$image"
for medium in "${media[@]}"; do
  if [ ! -f "$images/$medium" ]; then
    echo "skipped: no $images/$medium (scripts/make-guest-images.sh makes it)"
    exit 77
  fi
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zvreal.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Private copies: the guest may write to its media, and the cache is shared.
for medium in "${media[@]}"; do cp "$images/$medium" "$work/"; done
paths=("${media[@]/#/$work/}")
# ZV_REAL_CONFIG: one more configuration line.
{
  bash "$root/scripts/guest-zelvarc.sh" "$firmware" "${paths[0]}" "" "${paths[@]:1}" || exit 1
  echo "log: zelva.log"
  [ -z "${ZV_REAL_CONFIG:-}" ] || echo "$ZV_REAL_CONFIG"
} > "$work/zelvarc"
cd "$work"
case $milestone in
  screen:*) export ZV_SCREEN_WAIT=${milestone#screen:} want_exit=101 ;;
  port:*) want_exit=1 ;;
  *) echo "unknown milestone $milestone"; exit 2 ;;
esac
start=$(date +%s.%N)
zv_watch "$limit" env ZV_SCREEN_TYPE="$typing" ZV_SCREEN_TEXT="$work/screen.txt" \
  SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" "$zelva" -qf zelvarc </dev/null >stdout.txt 2>stderr.txt
code=$?
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')
fail=0
[ "$code" = "$want_exit" ] || { echo "exit code $code, expected $want_exit"; fail=1; }
if [[ $milestone == port:* ]]; then
  IFS='&' read -r -a lines <<<"${milestone#port:}"
  for line in "${lines[@]}"; do
    grep -qxF "$line" stdout.txt || { echo "the guest never wrote \"$line\" to port 0xE9"; fail=1; }
  done
fi
zv_sanitizer_report stderr.txt && fail=1
if [ $fail = 0 ]; then
  printf '%s reached %s in %.1f s\n' "$image" "$milestone" "$seconds"
  exit 0
fi
echo "--- last text screen"; awk 'NF { while (blank--) print ""; print; blank = 0; next } { blank++ }' screen.txt 2>/dev/null
echo "--- port 0xE9"; tail -n 20 stdout.txt
echo "--- log"; tail -n 30 zelva.log 2>/dev/null
exit 1
