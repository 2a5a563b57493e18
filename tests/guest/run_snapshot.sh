#!/usr/bin/env bash
# Runs the text-snapshot check through the real program:
#   run_snapshot.sh ZELVA IMAGE EXIT MESSAGE REFERENCE [MASK]
# REFERENCE and MASK name the texts written to "snapchk.txt" and "snapmask.txt": "screen" is the
# guest's screen, "changed" the screen with "two" changed to "TWO", "maskchanged" a mask that lets
# exactly those three characters differ. The run must end with EXIT, and the log must hold MESSAGE
# ("none": no pass message at all).
set -u
source "$(dirname "$0")/../support/watchdog.sh"
source "$(dirname "$0")/../support/sanitizer_report.sh"
zelva=$1 image=$2 want_exit=$3 message=$4 reference=$5 mask=${6:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/zvsnap.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$image" "$work/bios.bin"
{ printf '\125\252\001\313'; head -c 508 /dev/zero; } > "$work/vgabios.bin"
text() {
  case $1 in
    screen) printf 'SNAPSHOT CHECK\nline two\n'; printf '\n%.0s' $(seq 23) ;;
    changed) printf 'SNAPSHOT CHECK\nline TWO\n'; printf '\n%.0s' $(seq 23) ;;
    maskchanged) printf 'SNAPSHOT CHECK\nline ###\n'; printf '\n%.0s' $(seq 23) ;;
  esac
}
text "$reference" > "$work/snapchk.txt"
[ -n "$mask" ] && text "$mask" > "$work/snapmask.txt"
printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgabios.bin\nmegs: 16\nlog: zelva.log\ntext_snapshot_check: enable\n' > "$work/zelvarc"
cd "$work"
zv_watch 60 "$zelva" -qf zelvarc </dev/null >stdout.txt 2>stderr.txt
code=$?
fail=0
[ "$code" = "$want_exit" ] || { echo "exit code $code, expected $want_exit"; fail=1; }
if [ "$message" = none ]; then
  if grep -q "Test Passed" zelva.log; then echo "a pass message was logged"; fail=1; fi
else
  grep -qF ">>PASS<< $message" zelva.log || { echo "no '$message' in the log"; fail=1; }
  if [ "$message" = "Test Passed." ] && grep -q "with Mask" zelva.log; then echo "passed with mask"; fail=1; fi
fi
zv_sanitizer_report stderr.txt && fail=1
[ $fail = 0 ] || { echo "--- stderr"; tail -n 30 stderr.txt; echo "--- log"; tail -n 20 zelva.log; }
exit $fail
