#!/usr/bin/env bash
# Builds the reader's fuzz target with clang in its own build folder and runs it for a bounded
# time over the seed corpus. Fails on any crash, leak or sanitizer report.
#   run_fuzz.sh <source dir of this folder> <build dir> <seconds>
set -euo pipefail
src=$1 build=$2 seconds=${3:-25}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/corpus/* "$work"/ 2>/dev/null || true
cd "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build"/fuzz_httpreader -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
