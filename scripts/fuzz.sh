#!/usr/bin/env bash
# Builds the report interpreter's libFuzzer target with address and
# undefined-behaviour sanitizers (clang) and runs it for a while.
#   fuzz.sh [SECONDS]     default 60; crashing inputs are written to build-fuzz/crashes
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${ZORV_FUZZ_BUILD_DIR:-$root/build-fuzz}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DZORV_SANITIZE=ON -DZORV_FUZZ=ON \
    -DZORV_BUILD_TESTS=OFF -DZORV_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target fuzz_report --parallel "$(nproc)"
mkdir -p "$build/corpus" "$build/crashes"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Qt's own code is not instrumented; leaks of the fuzzer's long-lived objects are not findings.
"$build/tests/fuzz/fuzz_report" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$build/crashes/" -print_final_stats=1 \
  "$build/corpus" "$root/tests/fuzz/corpus"
