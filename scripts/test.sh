#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and guest-level).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/make-guest-images.sh >/dev/null  # real guests for the guest tests: built once, then cached
# Without a session bus the window library's bus client would start one, forking the test's zelva
# with its threads running; under the sanitizers that child can hang in the allocator before it
# execs. An address no client can use makes it give up at once (a desktop session sets its own).
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}
cmake -S . -B build -G Ninja
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)" "$@"

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer (leak detection on),
# in a build directory of its own. Any report fails the test that caused it.
cd ..
cmake -S . -B build-asan -G Ninja -DZV_SANITIZE=ON
cmake --build build-asan -j"$(nproc)"
cd build-asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j"$(nproc)" "$@"
