#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test inside a private
# desktop session (Xvfb, D-Bus, keyring, PulseAudio). Exit status 0 means all passed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${TIDE_SKIP_INSTALL:-}" != 1 ]; then
  scripts/install-deps.sh
fi

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIDE_BUILD_TESTS=ON
cmake --build build -j "$jobs"

scripts/with-test-session.sh ctest --test-dir build --output-on-failure -j "$jobs"
