#!/usr/bin/env bash
# The whole test suite: installs what is missing, then builds and runs every
# test twice, once plainly and once under AddressSanitizer + UBSan, then gives
# every fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
run_suite() {  # build-dir extra-cmake-args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

echo "== tests (release build)"
run_suite build
echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-asan -DJM_SANITIZE=ON -DJM_BUILD_BENCH=OFF
echo "== fuzz targets, a short run of each (clang, libFuzzer, ASan + UBSan)"
JM_FUZZ_JOBS=$jobs bash tools/fuzz.sh smoke
