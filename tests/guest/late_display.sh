#!/usr/bin/env bash
# Stands in for zelva under run_guest.sh (same arguments): runs the real program ZV_REAL_ZELVA on an
# X display whose server starts only after the program did, as when the server is busy or still
# starting at the first try. The program's window must still come up on it (the layer tries the
# display again before it gives up), and the run then ends on SIGINT. Exits with zelva's exit code,
# or 99 when a check fails.
set -u
source "$(dirname "$0")/stand_in.sh"
# A display number that no server uses (as xvfb-run looks for one).
n=150
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
export DISPLAY=:$n SDL_VIDEODRIVER=x11
server=""
end_server() { [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null; }
trap end_server EXIT
zv_start_until "looping" "$@"
sleep 0.5  # the window's first try has found no server
Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >xvfb.txt 2>&1 &
server=$!
window=""
while kill -0 "$pid" 2>/dev/null; do
  window=$(xdotool search --classname zelva 2>/dev/null | head -n 1)
  [ -n "$window" ] && break
  grep -q "could not be opened" stderr.txt 2>/dev/null && break  # the window went to memory
  sleep 0.1
done
kill -s INT "$pid"
wait "$pid"
code=$?
cat guest.out
if [ -z "$window" ]; then
  echo "no window came up on the display started after the program (exit code $code)" >&2
  exit 99
fi
exit "$code"
