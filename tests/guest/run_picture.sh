#!/usr/bin/env bash
# Runs one VGA picture test: run_picture.sh SCREEN ZELVA IMAGE EXPECT TIMEOUT [CONFIG-LINE...]
# The guest runs as with run_guest.sh (exit code 1 from the shutdown port); the front end writes the
# guest's screen at its own resolution at the end of the run (ZV_SCREENSHOT), which must equal the
# picture tools/vga_reference.py computes.
set -u
here=$(cd "$(dirname "$0")" && pwd)
screen=$1 zelva=$2 image=$3 expect=$4 limit=$5
shift 5
work=$(mktemp -d "${TMPDIR:-/tmp}/zvpicture.XXXXXX")
trap 'rm -rf "$work"' EXIT
ZV_SCREENSHOT=$work/screen.ppm bash "$here/run_guest.sh" "$zelva" "$image" "$expect" 1 "$limit" "$@" || exit 1
[ -s "$work/screen.ppm" ] || { echo "no screenshot was written"; exit 1; }
python3 "$here/tools/vga_reference.py" "$screen" "$work/screen.ppm" "$work/expected.ppm"
