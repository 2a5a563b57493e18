#!/usr/bin/env bash
# Runs one guest-level test: run_guest.sh ZELVA IMAGE EXPECT EXIT TIMEOUT [CONFIG-LINE...]
# The guest image is loaded as the BIOS at 0xF0000 in a scratch directory with a generated configuration
# file; the run must end with exit code EXIT, and what the guest wrote to port 0xE9 (standard output)
# must equal the file EXPECT (when one is given). Extra CONFIG lines are appended to the configuration,
# except lines "file: PATH", which copy PATH into the scratch directory under its own name, and lines
# "log-expect: TEXT", which require TEXT in the run's log. A sanitizer report on standard error fails
# the test whatever the exit code. A run still going after TIMEOUT seconds is ended by the watchdog
# (tests/support/watchdog.sh), which shows the threads' stacks first.
set -u
source "$(dirname "$0")/../support/watchdog.sh"
source "$(dirname "$0")/../support/sanitizer_report.sh"
zelva=$1 image=$2 expect=$3 want_exit=$4 limit=$5
shift 5
work=$(mktemp -d "${TMPDIR:-/tmp}/zvguest.XXXXXX")
log_expect=()
trap 'rm -rf "$work"' EXIT
cp "$image" "$work/bios.bin" || exit 1
# A placeholder VGA BIOS (signature, one 512-byte block, RETF): start-up loads one at 0xC0000.
{ printf '\125\252\001\313'; head -c 508 /dev/zero; } > "$work/vgabios.bin"
{
  echo "romimage: file=bios.bin, address=0xf0000"
  echo "vgaromimage: vgabios.bin"
  echo "megs: 16"
  echo "log: zelva.log"
  for line in "$@"; do
    case "$line" in
      "file: "*) cp "${line#file: }" "$work/" ;;
      "log-expect: "*) log_expect+=("${line#log-expect: }") ;;
      *) echo "$line" ;;
    esac
  done
} > "$work/zelvarc"
cd "$work"
zv_watch "$limit" env SDL_VIDEODRIVER="${SDL_VIDEODRIVER:-offscreen}" "$zelva" -qf zelvarc </dev/null >stdout.txt 2>stderr.txt
code=$?
# A run that never started (its output files could not be made) must not pass for its exit code.
[ -e stderr.txt ] || { echo "the run did not start: no stderr.txt in $work"; exit 1; }
# The front end announces its shutdown on standard output; that line is not the guest's.
perl -0pi -e 's/# In zv_win32_gui_c::exit\(void\)!\n//' stdout.txt
fail=0
if [ "$code" != "$want_exit" ]; then
  echo "exit code $code, expected $want_exit"; fail=1
fi
if [ -n "$expect" ] && ! cmp -s "$expect" stdout.txt; then
  echo "guest output differs from $expect:"; diff "$expect" stdout.txt | head -n 40; fail=1
fi
zv_sanitizer_report stderr.txt && fail=1
for text in "${log_expect[@]}"; do
  if ! grep -qF -- "$text" zelva.log 2>/dev/null; then
    echo "the log lacks: $text"; fail=1
  fi
done
if [ $fail != 0 ]; then
  echo "--- stderr"; tail -n 30 stderr.txt
  echo "--- log"; tail -n 40 zelva.log 2>/dev/null
fi
exit $fail
