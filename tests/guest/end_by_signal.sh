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
source "$(dirname "$0")/stand_in.sh"
image=$ZV_END_IMAGE
python3 "$(dirname "$0")/empty_disk.py" "$ZV_END_KIND" "$image" || exit 99
zv_start_until "written" "$@"
if [ "$ZV_END_SIGNAL" = XKILL ]; then
  # The status text joins the title once the window is fully set up.
  zv_xkill_run "Zelva for Windows - Display - "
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
  if ! zv_ended_in_order "Window closed, exiting!"; then
    echo "the run did not end in order when its X connection was killed (exit code $code)" >&2
    exit 99
  fi
elif [ "$ZV_END_SIGNAL" != KILL ]; then
  number=$(kill -l "$ZV_END_SIGNAL")
  if ! zv_ended_in_order "SIGNAL $number caught"; then
    echo "the run did not end in order on SIG$ZV_END_SIGNAL (exit code $code)" >&2
    exit 99
  fi
fi
exit "$code"
