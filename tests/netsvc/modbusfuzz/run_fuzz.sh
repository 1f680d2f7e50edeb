#!/usr/bin/env bash
# Builds the Modbus fuzz target with clang in its own build folder and runs it for a bounded
# time over its seed corpus. Fails on any crash, leak, sanitizer report or broken oracle.
#   run_fuzz.sh <source dir of this folder> <build dir> <seconds>
set -euo pipefail
src=$(realpath "$1") build=$(realpath -m "$2") seconds=${3:-25}
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$src"/corpus/* "$work"/
echo "== fuzz_modbus, $seconds s"
cd "$work"
status=0
"$build/fuzz_modbus" -max_total_time="$seconds" -max_len=2048 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$work" > "$work/log" 2>&1 || status=$?
grep -m 5 '^oracle:' "$work/log" || true
tail -n 25 "$work/log"
exit $status
