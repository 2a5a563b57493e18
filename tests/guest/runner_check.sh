#!/usr/bin/env bash
# Checks what run_guest.sh adds to a run: runner_check.sh RUNNER ZELVA LOOPING-IMAGE STAND-IN
# - The watchdog (tests/support/watchdog.sh): a guest that never ends and a program that ignores
#   SIGTERM each outlive a 2-second limit; the runner's output must say the watchdog took the run as
#   hung, show the zelva threads' stacks (the processor loop among them) and the log's tail, and
#   nothing of the run may be left running.
# - A sanitizer report on standard error fails the test although the exit code is the expected one.
set -u
runner=$1 zelva=$2 image=$3 standin=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/zvrunner.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail=0
check() {  # check CASE TEXT: the runner's output for CASE holds TEXT
  grep -qF -- "$2" "$work/$1.out" || { echo "$1: the runner's output lacks: $2"; fail=1; }
}
gone() {  # gone CASE PID: the process has ended
  if [ -z "$2" ] || kill -0 "$2" 2>/dev/null; then echo "$1: process '$2' of the run is still there"; fail=1; fi
}
failed() {  # failed CASE STATUS: the runner reported a failure
  [ "$2" != 0 ] || { echo "$1: the runner passed"; fail=1; }
}

bash "$runner" "$zelva" "$image" "" 1 2 >"$work/loop.out" 2>&1
failed loop $?
check loop "watchdog: still running after 2 s, taken as hung: 1 zelva process(es)"
if command -v gdb >/dev/null 2>&1; then
  check loop "cpu_loop"
else
  check loop "waiting in"
fi
check loop "--- log"
check loop "exit code 124, expected 1"
gone loop "$(sed -n 's/^--- watchdog: threads of zelva process \([0-9]*\)$/\1/p' "$work/loop.out")"

ZV_STANDIN=stubborn ZV_STUBBORN_PID=$work/stubborn.pid bash "$runner" "$standin" "$image" "" 1 2 >"$work/stubborn.out" 2>&1
failed stubborn $?
check stubborn "watchdog: still running after 2 s, taken as hung: 0 zelva process(es)"
check stubborn "exit code 124, expected 1"
gone stubborn "$(cat "$work/stubborn.pid" 2>/dev/null)"

ZV_STANDIN=report bash "$runner" "$standin" "$image" "" 1 20 >"$work/report.out" 2>&1
failed report $?
check report "--- sanitizer report"
check report "ERROR: AddressSanitizer: heap-use-after-free"

if [ $fail != 0 ]; then
  for c in loop stubborn report; do echo "=== runner output, $c"; cat "$work/$c.out"; done
fi
exit $fail
