#!/usr/bin/env bash
# Runs one window picture test on an X display (xvfb-run): the guest draws a known screen and keeps
# it; the test reads the real window back as a user's screen-capture tool does (xwd) and checks it,
# then enlarges the window through X (xdotool), checks it again, ends the run with SIGINT and checks
# the screenshot the front end wrote at its end.
#   run_window.sh ZELVA VGABIOS IMAGE GUEST-WIDTH GUEST-HEIGHT WIDTH HEIGHT CHECK ARG [WINDOW-MANAGER]
# GUEST-WIDTH x GUEST-HEIGHT is the guest's screen (the screenshot's size); the window first shows at
# twice the front end's 320-pixel-wide geometry, then is resized to WIDTH x HEIGHT. CHECK ARG are
# window_check.py's: "ocr TEXT" (the enlarged window must read at least as well as the first) or
# "colours SCREEN". WINDOW-MANAGER, when given, runs first and manages the window.
set -u
here=$(cd "$(dirname "$0")" && pwd)
zelva=$1 vgabios=$2 image=$3 guest_w=$4 guest_h=$5 big_w=$6 big_h=$7 check=$8 arg=$9 manager=${10:-}
limit=60  # seconds for each step to come about; under load a step can take long, a failure is final
work=$(mktemp -d "${TMPDIR:-/tmp}/zvwindow.XXXXXX")
pid="" manager_pid=""
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  if [ -n "$manager_pid" ]; then kill "$manager_pid" 2>/dev/null; wait "$manager_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
cp "$image" "$work/bios.bin" && cp "$vgabios" "$work/vgabios.bin" || exit 1
printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgabios.bin\nmegs: 16\nlog: zelva.log\n' >"$work/zelvarc"
cd "$work"
if [ -n "$manager" ]; then
  # A window manager says it runs by a property of the root window. On a busy X server its first
  # connection can fail; it is started again a few times before the test gives up.
  for attempt in 1 2 3 4 5; do
    "$manager" >manager.txt 2>&1 &
    manager_pid=$!
    started=0
    for _ in $(seq 600); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && { started=1; break; }
      kill -0 "$manager_pid" 2>/dev/null || break
      sleep 0.1
    done
    [ $started = 1 ] && break
    kill "$manager_pid" 2>/dev/null
    wait "$manager_pid" 2>/dev/null
    manager_pid=""
    [ $attempt = 5 ] && { echo "$manager did not start:"; cat manager.txt; exit 1; }
    sleep 1
  done
fi
SDL_VIDEODRIVER=x11 ZV_SCREENSHOT=$work/screen.ppm "$zelva" -qf zelvarc </dev/null >stdout.txt 2>stderr.txt &
pid=$!

fail() {
  echo "$*"
  echo "--- stdout"; tail -n 20 stdout.txt
  echo "--- stderr"; tail -n 20 stderr.txt
  echo "--- log"; tail -n 20 zelva.log 2>/dev/null
  exit 1
}
# Polls a condition every 0.1 s for at most $limit seconds, while the run goes on.
await() {
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] && kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
}
drawn() { grep -q "screen drawn" stdout.txt; }
found() { window=$(xdotool search --class zelva 2>/dev/null | head -n 1); [ -n "$window" ]; }
# The window as xwd reads it, when it has the size given, stays the same for a moment and passes
# the check (the last check's output stays in check.txt).
shows() {
  xwd -silent -id "$window" >before.xwd 2>/dev/null || return 1
  sleep 0.2
  xwd -silent -id "$window" >capture.xwd 2>/dev/null || return 1
  cmp -s before.xwd capture.xwd || return 1
  python3 - "$1" "$2" <<'SIZE' || return 1
import struct, sys
w, h = struct.unpack(">25I", open("capture.xwd", "rb").read(100))[4:6]
sys.exit(0 if (w, h) == (int(sys.argv[1]), int(sys.argv[2])) else 1)
SIZE
  python3 "$here/tools/window_check.py" "$check" "$arg" capture.xwd ${3:-} >check.txt
}

await drawn || fail "the guest did not draw its screen"
await found || fail "no window came up"
# At the screen's top left, so that the enlarged window stays on the screen and is read whole.
xdotool windowmove "$window" 0 0
small_w=640 small_h=$((2 * (guest_h * 320 / guest_w)))
await shows $small_w $small_h || fail "the window at ${small_w}x${small_h}: $(cat check.txt 2>/dev/null)"
cat check.txt
first=$(tail -n 1 check.txt)

xdotool windowsize "$window" "$big_w" "$big_h"
at_least=""
[ "$check" = ocr ] && at_least=$first
await shows "$big_w" "$big_h" "$at_least" || fail "the window resized to ${big_w}x${big_h}: $(cat check.txt 2>/dev/null)"
cat check.txt

kill -INT "$pid"
wait "$pid"
pid=""
[ -s screen.ppm ] || fail "no screenshot was written"
python3 - "$guest_w" "$guest_h" <<'SIZE' || fail "the screenshot is not ${guest_w}x${guest_h}"
import sys
w, h = map(int, open("screen.ppm", "rb").read(32).split()[1:3])
sys.exit(0 if (w, h) == (int(sys.argv[1]), int(sys.argv[2])) else 1)
SIZE
python3 "$here/tools/window_check.py" "$check" "$arg" screen.ppm || fail "the screenshot"
