#!/usr/bin/env bash
# Prints a configuration that boots IMAGE with the project's firmware:
#   guest-zelvarc.sh FIRMWARE-DIR IMAGE [KIND [MORE-IMAGE...]]
# FIRMWARE-DIR holds bios.bin and vgabios.bin (build/firmware). KIND is floppy, disk or cdrom; without
# it (or when it is empty) the image decides: *.iso is a CD-ROM, an image of a floppy size is a floppy,
# anything else a disk (16 heads, 63 sectors a track). Each MORE-IMAGE, of a kind the image decides and
# other than the others', is attached too without being booted. A floppy goes in drive A, a disk on the
# first channel's master, a CD-ROM there too or, beside a disk, on its slave. Paths in the output are
# absolute.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FIRMWARE-DIR IMAGE [floppy|disk|cdrom [MORE-IMAGE...]]" >&2; exit 2; }
firmware=$(cd "$1" && pwd)
boot_kind=${3:-}
images=("$2" "${@:4}")
case $firmware in *[,\$\"]*) echo "$0: a path with a comma, \$ or a quote cannot be configured: $firmware" >&2; exit 2 ;; esac

# kind_of IMAGE: floppy, disk or cdrom, as the image's name and size tell.
kind_of() {
  case $1 in
    *.iso|*.ISO) echo cdrom ;;
    *) if [ -n "$(floppy_type "$1")" ]; then echo floppy; else echo disk; fi ;;
  esac
}
# floppy_type IMAGE: the floppy option's type for the image's size, empty for no floppy size.
floppy_type() {
  case $(stat -c %s "$1") in
    368640) echo 360k ;; 737280) echo 720k ;; 1228800) echo 1_2 ;;
    1474560) echo 1_44 ;; 2949120) echo 2_88 ;; *) echo "" ;;
  esac
}

declare -A path=()
for i in "${!images[@]}"; do
  image=$(cd "$(dirname "${images[$i]}")" && pwd)/$(basename "${images[$i]}")
  [ -f "$image" ] || { echo "$0: no image file ${images[$i]}" >&2; exit 2; }
  # The reader splits on commas and expands "$NAME"; quotes keep spaces.
  case $image in *[,\$\"]*) echo "$0: a path with a comma, \$ or a quote cannot be configured: $image" >&2; exit 2 ;; esac
  kind=$(kind_of "$image")
  [ "$i" -eq 0 ] && [ -n "$boot_kind" ] && kind=$boot_kind
  [ "$i" -eq 0 ] && boot_kind=$kind
  [ -z "${path[$kind]:-}" ] || { echo "$0: two images of the kind $kind" >&2; exit 2; }
  path[$kind]=$image
done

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
if [ -n "${path[floppy]:-}" ]; then
  image=${path[floppy]}
  floppy=$(floppy_type "$image")
  [ -n "$floppy" ] || { echo "$0: $(stat -c %s "$image") bytes is no floppy size" >&2; exit 2; }
  echo "floppya: $floppy=\"$image\", status=inserted"
fi
if [ -n "${path[disk]:-}" ]; then
  image=${path[disk]}
  size=$(stat -c %s "$image")
  cylinders=$((size / (16 * 63 * 512)))
  [ "$cylinders" -gt 0 ] || { echo "$0: $size bytes is too small for a disk" >&2; exit 2; }
  echo "ata0-master: type=disk, path=\"$image\", mode=flat, cylinders=$cylinders, heads=16, spt=63"
fi
if [ -n "${path[cdrom]:-}" ]; then
  position=master
  [ -n "${path[disk]:-}" ] && position=slave
  echo "ata0-$position: type=cdrom, path=\"${path[cdrom]}\", status=inserted"
fi
case $boot_kind in
  floppy|disk|cdrom) echo "boot: $boot_kind" ;;
  *) echo "$0: unknown kind $boot_kind (floppy, disk or cdrom)" >&2; exit 2 ;;
esac
