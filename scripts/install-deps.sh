#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
# xdotool, x11-apps (xwd) and tesseract-ocr: the window tests resize the real window, type into it,
# read it back and read its text, as a user's tools do; openbox is the window manager of one of them.
# gdb: the test runners' watchdog shows a hung run's threads with it (tests/support/watchdog.sh).
packages=(cmake ninja-build g++ libgtest-dev nasm libsdl2-dev xvfb xauth x11-utils python3 xdotool x11-apps
          tesseract-ocr openbox gdb)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
