#!/usr/bin/env bash
# Boots a guest with the project's own BIOS and VGA BIOS:
#   scripts/boot.sh                 the GRUB rescue CD made on the spot from Debian packages (its menu
#                                   starts a small Linux or a memory tester)
#   scripts/boot.sh IMAGE [KIND]    a floppy, disk or CD-ROM image of your own (KIND: floppy, disk or
#                                   cdrom; by default *.iso is a CD-ROM, a floppy-sized image a floppy)
# Installs what is missing and builds Zelva first. With a display it runs in a window; without one it
# runs headless for ZV_BOOT_SECONDS (default 30) seconds, or until the guest shuts down, and writes
# the last screen, at the guest's own resolution, to boot-screenshot.ppm in the current directory.
# The run's log is zelva.log in the current directory (or, when that cannot be written, in a
# directory the last line names).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shot=$PWD/boot-screenshot.ppm
bash "$root/scripts/install-deps.sh"
if [ $# -ge 1 ]; then
  image=$(realpath "$1")
else
  image=$(bash "$root/scripts/make-guest-images.sh" | tail -n 1)/grub-rescue.iso
fi
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target zelva bios vgabios
work=$(mktemp -d "${TMPDIR:-/tmp}/zvboot.XXXXXX")
# The log goes straight into the user's directory, through a link beside the configuration (which
# cannot name every path); when that directory cannot be written, the run's directory stays.
log=$PWD/zelva.log
if : 2>/dev/null >"$log"; then
  ln -s "$log" "$work/zelva.log"
  trap 'rm -rf "$work"' EXIT
else
  log=$work/zelva.log
fi
{ bash "$root/scripts/guest-zelvarc.sh" "$root/build/firmware" "$image" "${2:-}"
  echo "log: zelva.log"; } > "$work/zelvarc"
cd "$work"
status=0
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Booting $image in a window; close the window to end the run."
  "$root/build/zelva" -qf zelvarc || true
else
  seconds=${ZV_BOOT_SECONDS:-30}
  echo "No display: booting $image headless for at most $seconds seconds."
  ZV_WINCE_HEADLESS=1 ZV_SCREENSHOT="$shot" timeout -s INT "$seconds" "$root/build/zelva" -qf zelvarc \
    </dev/null >/dev/null 2>&1 || true
  if [ -s "$shot" ]; then
    size=$(head -c 32 "$shot" | sed -n 2p | tr ' ' x)
    echo "The guest's last screen ($size, its own resolution) is in $shot"
  else
    echo "no screenshot was written" >&2
    status=1
  fi
fi
echo "The log is in $log"
exit $status
