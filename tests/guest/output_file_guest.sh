#!/usr/bin/env bash
# Runs a guest test that writes a host file: output_file_guest.sh OUTPUT EXPECTED RUNNER-ARGUMENTS...
# OUTPUT is removed first; after the runner passes, OUTPUT must equal the file EXPECTED byte for byte.
set -u
output=$1 expected=$2
shift 2
rm -f "$output"
bash "$@" || exit 1
if ! cmp -s "$expected" "$output"; then
  echo "output file $output differs from $expected:"
  od -c "$output" 2>&1 | head -n 20
  exit 1
fi
exit 0
