#!/usr/bin/env bash
# Installs everything, builds the program and runs it on this desktop against the local
# stand-in backend (http://127.0.0.1:8787). Stop it from its tray menu ("Quit") or with
# Ctrl+C here. The built program becomes your handler of "quillmarch:" links, so the
# browser's sign-in ends back in it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)"
scripts/register-link-handler.sh "$PWD/build/quillmarch-tide"

node backend/server.js --port 8787 &
backend=$!
trap 'kill $backend 2>/dev/null || true' EXIT

./build/quillmarch-tide "$@"
