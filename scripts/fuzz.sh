#!/usr/bin/env bash
# Builds the fuzz target of the session record readers with clang's libFuzzer (address
# and undefined-behaviour sanitizers on) and runs it for a bounded time from the seed
# corpus in tests/fuzz/corpus.
#
#   scripts/fuzz.sh [SECONDS]       default 60
#
# Exits non-zero on a crash, a sanitizer report or a broken check; the input that caused
# it is kept in build-fuzz/findings/. Environment: TIDE_FUZZ_BUILD_DIR (default
# build-fuzz), TIDE_FUZZ_JOBS (parallel fuzzing processes, default 1).
set -euo pipefail

seconds="${1:-60}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TIDE_FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# The seeds are copied so that what the fuzzer learns never lands in the source tree.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$root/tests/fuzz/corpus/session_records" "$work/corpus"
mkdir -p "$build/findings"

status=0
"$build/session_records_fuzzer" \
  -max_total_time="$seconds" \
  -timeout=10 \
  -rss_limit_mb=2048 \
  -dict="$root/tests/fuzz/session_records.dict" \
  -artifact_prefix="$build/findings/" \
  -print_final_stats=1 \
  "$work/corpus" || status=$?

if [ "$status" -ne 0 ]; then
  echo "fuzz: finding (exit $status); inputs in $build/findings/" >&2
  exit "$status"
fi
echo "fuzz: no finding in ${seconds}s"
