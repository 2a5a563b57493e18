#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and guest-level).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/make-guest-images.sh >/dev/null  # real guests for the guest tests: built once, then cached
cmake -S . -B build -G Ninja
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
