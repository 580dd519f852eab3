#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (address and undefined-behaviour
# sanitizers on) and runs each for a share of a bounded time from its seed corpus in
# tests/fuzz/corpus:
#
#   session_records_fuzzer  the User and Style readers
#   urls_fuzzer             login links, the shell opener, permission scopes, masking
#   session_store_fuzzer    the auth file's load and save path
#
#   scripts/fuzz.sh [SECONDS]       total time, default 90, shared by the targets
#
# Exits non-zero on a crash, a sanitizer report or a broken check; the input that caused
# it is kept in build-fuzz/findings/. Environment: TIDE_FUZZ_BUILD_DIR (default
# build-fuzz).
set -euo pipefail

seconds="${1:-90}"
case "$seconds" in
  ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${TIDE_FUZZ_BUILD_DIR:-$root/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$root/tests/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"

# name, corpus folder, dictionary
targets=(
  "session_records_fuzzer session_records session_records.dict"
  "urls_fuzzer urls urls.dict"
  "session_store_fuzzer auth_files auth_files.dict"
)
share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1

# The seeds are copied so that what the fuzzer learns never lands in the source tree.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/findings"

for target in "${targets[@]}"; do
  read -r name corpus dict <<<"$target"
  cp -r "$root/tests/fuzz/corpus/$corpus" "$work/$corpus"
  status=0
  "$build/$name" \
    -max_total_time="$share" \
    -timeout=10 \
    -rss_limit_mb=2048 \
    -dict="$root/tests/fuzz/$dict" \
    -artifact_prefix="$build/findings/$name-" \
    -print_final_stats=1 \
    "$work/$corpus" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name found something (exit $status); inputs in $build/findings/" >&2
    exit "$status"
  fi
done
echo "fuzz: no finding in ${seconds}s"
