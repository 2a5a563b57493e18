#!/usr/bin/env bash
# Checks that a benchmark workload still ends in the recorded state: check_state.sh ZELVA IMAGE VGAROM
# EXPECTED. Runs the image as the BIOS (as bench/run.sh does) and compares what the guest wrote to port
# 0xE9 (its final registers, flags and memory checksums), followed by a line "ticks N" with the tick
# count of the last log line, with the file EXPECTED.
set -u
zelva=$1 image=$2 vgarom=$3 expect=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/zvbench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$image" "$work/bios.bin"
cp "$vgarom" "$work/vgarom.bin"
printf 'romimage: file=bios.bin, address=0xf0000\nvgaromimage: vgarom.bin\nmegs: 16\nlog: zelva.log\n' >"$work/zelvarc"
cd "$work"
ZV_WINCE_HEADLESS=1 "$zelva" -qf zelvarc </dev/null >stdout.txt 2>stderr.txt
# The front end announces its shutdown on standard output; that line is not the guest's.
grep -v '^# In zv_win32_gui_c::exit(void)!$' stdout.txt >state.txt
echo "ticks $(grep -o '^[0-9]\{11,\}' zelva.log | tail -n 1 | sed 's/^0*//')" >>state.txt
if ! cmp -s "$expect" state.txt; then
  echo "final state differs from $expect:"
  diff "$expect" state.txt
  echo "--- log"; tail -n 20 zelva.log
  exit 1
fi
