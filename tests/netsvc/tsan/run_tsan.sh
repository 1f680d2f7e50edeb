#!/usr/bin/env bash
# Builds the period-record test with clang's ThreadSanitizer in its own build folder and runs it:
# GUI-thread cycles against a picture-writing thread for the given seconds. Fails on any report.
#   run_tsan.sh <source dir of this folder> <build dir> <seconds>
set -euo pipefail
src=$1 build=$2 seconds=${3:-10}
mkdir -p "$build"
if ! { cmake -S "$src" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j 2; } >"$build/build.log" 2>&1; then
  tail -n 40 "$build/build.log"
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen MM_UNDER_TEST=1
"$build"/record_tsan "$seconds"
