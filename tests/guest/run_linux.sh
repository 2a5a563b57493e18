#!/usr/bin/env bash
# Starts the cached Linux guest through the 32-bit OS loader:
#   run_linux.sh BUILD_SCRIPT ZELVA BIOS_IMAGE EXPECT IOLOG TIMEOUT [CONFIG-LINE...]
# BUILD_SCRIPT builds the kernel once (it does nothing when the build is cached) and prints the cache
# directory on its last line of standard output; the run itself is run_guest.sh's.
set -u -o pipefail
build=$1 zelva=$2 image=$3 expect=$4 iolog=$5 limit=$6
shift 6
dir=$(bash "$build" | tail -n 1) || { echo "building the Linux guest failed"; exit 1; }
kernel=$dir/kernel.bin
[ -f "$kernel" ] || { echo "no kernel.bin in '$dir'"; exit 1; }
here=$(dirname "$0")
exec bash "$here/run_guest.sh" "$zelva" "$image" "$expect" 1 "$limit" "file: $kernel" "file: $iolog" "megs: 64" \
  "load32bitOSImage: os=linux, path=kernel.bin, iolog=$(basename "$iolog")" "$@"
