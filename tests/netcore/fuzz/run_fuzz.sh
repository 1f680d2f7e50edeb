#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder and runs each for a bounded
# time over its seed corpus: the reader, then session framing. Fails on any crash, leak,
# sanitizer report or broken oracle.
#   run_fuzz.sh <source dir of this folder> <build dir> <seconds per target> [target ...]
set -euo pipefail
src=$(realpath "$1") build=$(realpath -m "$2") seconds=${3:-25}
shift 3 || shift $#
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(httpreader framing)
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
  corpus=$src/corpus
  [ "$t" = framing ] && corpus=$src/corpus_framing
  work=$(mktemp -d)
  cp "$corpus"/* "$work"/ 2>/dev/null || true
  echo "== fuzz_$t, $seconds s"
  (cd "$work" && "$build/fuzz_$t" -max_total_time="$seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$work" 2>&1 | tail -n 25; exit "${PIPESTATUS[0]}") || status=1
  rm -rf "$work"
done
exit $status
