#!/usr/bin/env bash
# Stands in for zelva under run_guest.sh (same arguments): makes the disk image ZV_SECOND_IMAGE of
# kind ZV_SECOND_KIND (empty_disk.py), runs the real program ZV_REAL_ZELVA until the guest reports its
# write complete, then starts a second run of the same configuration beside it. The second run must
# refuse the image in use: a non-zero exit, a message naming the image file ZV_SECOND_LOCKED and the
# first run's process, and no change to any file of the image. The first run is then ended with
# SIGTERM and must hold its own write ("SIGNAL-SAFE"). Exits with the first run's exit code, or 99
# when a check fails.
set -u
source "$(dirname "$0")/stand_in.sh"
image=$ZV_SECOND_IMAGE
python3 "$(dirname "$0")/empty_disk.py" "$ZV_SECOND_KIND" "$image" || exit 99
zv_start_until "written" "$@"
fail=0
if ! grep -q "written" guest.out; then
  echo "the first run did not report its write" >&2
  fail=1
fi
state() { for f in "$image"*; do printf '%s ' "$f"; stat -c '%s %y' "$f"; sha256sum <"$f"; done; }
before=$(state)
# The same configuration with a log of its own.
sed 's/^log: .*/log: second.log/' zelvarc >second.rc
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} timeout 30 "$ZV_REAL_ZELVA" -qf second.rc </dev/null >second.out 2>&1
second=$?
if [ "$second" = 0 ] || [ "$second" = 124 ]; then
  echo "the second run did not refuse the image in use (exit code $second)" >&2
  fail=1
fi
wanted="image file '$ZV_SECOND_LOCKED' is in use by another process (pid $pid)"
if ! grep -qF "$wanted" second.log; then
  echo "the second run's log lacks: $wanted" >&2
  tail -n 20 second.log >&2
  fail=1
fi
if [ "$(state)" != "$before" ]; then
  echo "the second run changed the image" >&2
  fail=1
fi
kill -s TERM "$pid"
wait "$pid"
code=$?
cat guest.out
if ! grep -aq "SIGNAL-SAFE" "$image"*; then
  echo "the first run's write is not in the image" >&2
  fail=1
fi
[ $fail = 0 ] || exit 99
exit "$code"
