#!/usr/bin/env bash
# Stands in for zelva under run_guest.sh (same arguments): makes the disk image ZV_END_IMAGE of kind
# ZV_END_KIND (an empty disk of empty_disk.py), runs the real program ZV_REAL_ZELVA,
# waits until the guest reports its write complete, ends the run with signal ZV_END_SIGNAL and checks
# that the image holds the written sector ("SIGNAL-SAFE"). For a signal that can be caught the run
# must also have ended in order: the log names the signal and the shutdown ran. ZV_END_SIGNAL=XKILL
# instead kills the program's X connection (xkill on its window, run on an X display with
# SDL_VIDEODRIVER=x11): the log must say the window closed and the shutdown ran. Exits with zelva's
# exit code, or 99 when a check fails.
set -u
image=$ZV_END_IMAGE
python3 "$(dirname "$0")/empty_disk.py" "$ZV_END_KIND" "$image" || exit 99
"$ZV_REAL_ZELVA" "$@" >guest.out &
pid=$!
# No time limit of its own for the waits: a run that never gets there is ended by the runner's
# watchdog, which shows its threads first.
until grep -q "written" guest.out; do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$ZV_END_SIGNAL" = XKILL ]; then
  window=""
  while kill -0 "$pid" 2>/dev/null; do
    # The status text joins the title once the window is fully set up.
    window=$(xwininfo -root -tree | awk '/"Zelva for Windows - Display - / { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.05
  done
  if [ -z "$window" ]; then
    echo "no window to kill" >&2
    kill -s KILL "$pid"
    exit 99
  fi
  xkill -id "$window" >/dev/null
else
  kill -s "$ZV_END_SIGNAL" "$pid"
fi
wait "$pid"
code=$?
cat guest.out
if ! grep -aq "SIGNAL-SAFE" "$image"; then
  echo "the completed write is not in $image" >&2
  exit 99
fi
if [ "$ZV_END_SIGNAL" = XKILL ]; then
  if ! grep -q "Window closed, exiting!" zelva.log || ! grep -q "restoring default signal behavior" zelva.log; then
    echo "the run did not end in order when its X connection was killed (exit code $code)" >&2
    exit 99
  fi
elif [ "$ZV_END_SIGNAL" != KILL ]; then
  number=$(kill -l "$ZV_END_SIGNAL")
  if ! grep -q "SIGNAL $number caught" zelva.log || ! grep -q "restoring default signal behavior" zelva.log; then
    echo "the run did not end in order on SIG$ZV_END_SIGNAL (exit code $code)" >&2
    exit 99
  fi
fi
exit "$code"
