#!/usr/bin/env bash
# Builds the program with AddressSanitizer and UndefinedBehaviorSanitizer (the flags
# of cmake/sanitizers.cmake, as the fuzz targets use them) in a build folder of its
# own, for tests that run the real program under the sanitizers. Only the program is
# built: no tests, no benchmarks.
#
#   scripts/asan-build.sh           builds build-asan/quillmarch-tide
#
# Environment: TIDE_ASAN_BUILD_DIR (default build-asan).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TIDE_ASAN_BUILD_DIR:-$root/build-asan}"

# The build runs tools it has just built (asset embedding, icon decoding); their
# memory left at exit is no finding.
export ASAN_OPTIONS=detect_leaks=0

# The system compiler (GCC) has both sanitizers as well.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIDE_SANITIZE=ON -DTIDE_BUILD_TESTS=OFF -DTIDE_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target quillmarch-tide
echo "asan-build: $build/quillmarch-tide"
