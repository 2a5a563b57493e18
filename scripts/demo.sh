#!/usr/bin/env bash
# Boots the demo guest: installs what is missing, builds Zelva and runs it with the demo ROM in a
# window. Without a display it runs headless for a few seconds and writes the screen it showed to
# demo-screenshot.ppm in the current directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
shot=$PWD/demo-screenshot.ppm
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target zelva demo vgarom_stub
work=$(mktemp -d "${TMPDIR:-/tmp}/zvdemo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$root/build/firmware/demo.bin" "$root/build/firmware/vgarom_stub.bin" "$work/"
cat > "$work/zelvarc" <<CONFIG
romimage: file=demo.bin, address=0xf0000
vgaromimage: vgarom_stub.bin
megs: 16
log: zelva.log
CONFIG
cd "$work"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "The demo runs in its window: type keys to see them echoed; close the window to end it."
  "$root/build/zelva" -qf zelvarc || true
else
  echo "No display: running the demo headless for 8 seconds."
  ZV_WINCE_HEADLESS=1 ZV_SCREENSHOT="$shot" timeout -s INT 8 "$root/build/zelva" -qf zelvarc >/dev/null 2>&1 || true
  if [ -s "$shot" ]; then echo "The demo's screen is in $shot"; else echo "no screenshot was written" >&2; exit 1; fi
fi
