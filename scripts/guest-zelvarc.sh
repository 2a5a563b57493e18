#!/usr/bin/env bash
# Prints a configuration that boots IMAGE with the project's firmware:
#   guest-zelvarc.sh FIRMWARE-DIR IMAGE [KIND]
# FIRMWARE-DIR holds bios.bin and vgabios.bin (build/firmware). KIND is floppy, disk or cdrom; without
# it the image decides: *.iso is a CD-ROM, an image of a floppy size is a floppy, anything else a
# disk (16 heads, 63 sectors a track). Paths in the output are absolute.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FIRMWARE-DIR IMAGE [floppy|disk|cdrom]" >&2; exit 2; }
firmware=$(cd "$1" && pwd)
image=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -f "$image" ] || { echo "$0: no image file $2" >&2; exit 2; }
# The reader splits on commas and expands "$NAME"; quotes keep spaces.
for path in "$firmware" "$image"; do
  case $path in *[,\$\"]*) echo "$0: a path with a comma, \$ or a quote cannot be configured: $path" >&2; exit 2 ;; esac
done
size=$(stat -c %s "$image")
case $size in
  368640) floppy=360k ;; 737280) floppy=720k ;; 1228800) floppy=1_2 ;;
  1474560) floppy=1_44 ;; 2949120) floppy=2_88 ;; *) floppy="" ;;
esac
kind=${3:-}
if [ -z "$kind" ]; then
  case $image in
    *.iso|*.ISO) kind=cdrom ;;
    *) if [ -n "$floppy" ]; then kind=floppy; else kind=disk; fi ;;
  esac
fi
echo "romimage: file=\"$firmware/bios.bin\", address=0xf0000"
echo "vgaromimage: \"$firmware/vgabios.bin\""
echo "megs: 32"
# The guest's clocks (interval timer, CMOS clock, time-stamp counter) follow the host clock, so that
# boot menus count down in the user's seconds, while the processor runs as fast as the host lets it;
# ips near the host's speed keeps the devices' delays, which count instructions, near real ones. The
# keyboard sends a byte a millisecond, about what a real one does, so that typing keeps up with the
# user. docs/configuration.md says why.
echo "ips: 50000000"
echo "clock: sync=realtime, time0=local"
echo "keyboard_serial_delay: 1000"
case $kind in
  floppy)
    [ -n "$floppy" ] || { echo "$0: $size bytes is no floppy size" >&2; exit 2; }
    echo "floppya: $floppy=\"$image\", status=inserted"
    echo "boot: floppy" ;;
  cdrom)
    echo "ata0-master: type=cdrom, path=\"$image\", status=inserted"
    echo "boot: cdrom" ;;
  disk)
    cylinders=$((size / (16 * 63 * 512)))
    [ "$cylinders" -gt 0 ] || { echo "$0: $size bytes is too small for a disk" >&2; exit 2; }
    echo "ata0-master: type=disk, path=\"$image\", mode=flat, cylinders=$cylinders, heads=16, spt=63"
    echo "boot: disk" ;;
  *) echo "$0: unknown kind $kind (floppy, disk or cdrom)" >&2; exit 2 ;;
esac
