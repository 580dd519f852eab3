#!/usr/bin/env bash
# Pictures of the page's looks for a reviewer: the real program (build/quillmarch-tide) under
# a private Xvfb session, driven from outside, writing PNGs.
#
#   scripts/screenshots.sh [OUT_DIR]        (default: build/screenshots)
#
# Needs a built tree (cmake --build build). The program reaches the stand-in backend at the
# address the build was configured with, so run it when no integration test is running.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/build/screenshots}")
cd "$root/tests/integration"
exec "$root/scripts/with-test-session.sh" /usr/bin/python3 screenshots.py "$out"
