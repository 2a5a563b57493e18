#!/usr/bin/env bash
# Stands in for zelva under run_guest.sh (same arguments): runs the real program ZV_REAL_ZELVA, waits
# until the guest says it is looping, then ends the run with signal ZV_END_SIGNAL, or with
# ZV_END_SIGNAL=XKILL (on an X display, with SDL_VIDEODRIVER=x11) by killing its X connection as
# xkill does. The run must end in order (the log names the signal or the closed window, and the
# shutdown ran), and its log must stay small however long the guest looped. Exits with zelva's exit
# code, or 99 when a check fails.
set -u
source "$(dirname "$0")/stand_in.sh"
zv_start_until "looping" "$@"
if [ "$ZV_END_SIGNAL" = XKILL ]; then
  zv_xkill_run "Zelva for Windows - Display"
  expected="Window closed, exiting!"
else
  kill -s "$ZV_END_SIGNAL" "$pid"
  expected="SIGNAL $(kill -l "$ZV_END_SIGNAL") caught"
fi
wait "$pid"
code=$?
cat guest.out
if ! zv_ended_in_order "$expected"; then
  echo "the run did not end in order on $ZV_END_SIGNAL (exit code $code)" >&2
  exit 99
fi
size=$(stat -c %s zelva.log)
if [ "$size" -gt 200000 ]; then
  echo "the log grew to $size bytes" >&2
  exit 99
fi
exit "$code"
