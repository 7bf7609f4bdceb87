#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan + UBSan), makes their seeds from
# the real databases of the corpus folder (and damaged variants of them) and
# runs every target.
#   tools/fuzz.sh smoke              every target briefly (CI); about 2 minutes
#   tools/fuzz.sh long [SECS] [ROUNDS]
#                                    every target SECS seconds (default 600),
#                                    ROUNDS times over (default 1)
#   tools/fuzz.sh run TARGET SECS    one target
# Environment: JM_CORPUS_DIR (the folder of .mdb files, as for the tests),
# JM_FUZZ_DIR (build folder, default build-fuzz), JM_FUZZ_JOBS (build jobs),
# JM_FUZZ_NO_BUILD=1 (run the targets as built, seeds as made last time),
# JM_FUZZ_WORK (the folder of corpora, crashes and logs; default
# $JM_FUZZ_DIR/fuzz-work).
# What a run finds stays in $JM_FUZZ_DIR/fuzz-work: grown corpora, crash
# inputs (artifacts/) and one log per run; the exit status is 1 when any
# target found a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${JM_FUZZ_DIR:-$root/build-fuzz}
work=${JM_FUZZ_WORK:-$build/fuzz-work}
corpus_dir=${JM_CORPUS_DIR:-$root/../shared/corpus}
mode=${1:-smoke}

all_targets=(fuzz_page_scan fuzz_table_def fuzz_rows fuzz_repair)
if [ -f "$root/fuzz/DbfFuzz.cpp" ]; then all_targets+=(fuzz_dbf); fi

max_len() {
  case $1 in
    fuzz_repair) echo 100000 ;;
    fuzz_rows) echo 32768 ;;
    fuzz_dbf) echo 65536 ;;
    *) echo 20000 ;;
  esac
}

build_targets() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DJM_BUILD_FUZZ=ON -DJM_SANITIZE=ON -DJM_BUILD_GUI=OFF -DJM_BUILD_TESTS=OFF -DJM_BUILD_BENCH=OFF >/dev/null
  fi
  local extra=()
  if [ -f "$root/fuzz/DbfFuzz.cpp" ]; then extra+=(jmfuzz-dbf-seeds); fi
  cmake --build "$build" -j "${JM_FUZZ_JOBS:-2}" --target "${all_targets[@]}" jmfuzz-seeds "${extra[@]}" >/dev/null
}

make_seeds() {
  rm -rf "$work/seeds"
  mkdir -p "$work/seeds"
  if [ -d "$corpus_dir" ]; then
    "$build/fuzz/jmfuzz-seeds" "$corpus_dir" "$work/seeds"
  else
    echo "no corpus folder at $corpus_dir: the targets start from nothing"
  fi
  if [ -x "$build/fuzz/jmfuzz-dbf-seeds" ]; then "$build/fuzz/jmfuzz-dbf-seeds" "$work/seeds/dbf"; fi
}

# run_one TARGET SECONDS -> one summary line; 1 when the target found a fault
run_one() {
  local target=$1 secs=$2 seeds name=${1#fuzz_}
  seeds=$work/seeds/$name
  [ -d "$seeds" ] || seeds=$work/seeds/$target
  mkdir -p "$work/corpus/$target" "$work/artifacts" "$work/logs"
  local log=$work/logs/$target-$(date -u +%Y%m%dT%H%M%S).log
  local status=0
  local inputs=("$work/corpus/$target")
  [ -d "$seeds" ] && inputs+=("$seeds")
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/$target" "${inputs[@]}" -max_total_time="$secs" -max_len="$(max_len "$target")" \
      -timeout=30 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$target-" >"$log" 2>&1 || status=1
  local execs cov ft
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-16s execs %-10s cov %-6s ft %-7s %s\n' "$target" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "$([ $status = 0 ] && echo clean || echo "FAULT, see $log")"
  return $status
}

if [ "${JM_FUZZ_NO_BUILD:-0}" != 1 ]; then
  build_targets
  make_seeds
fi
failed=0
case $mode in
  smoke)
    for t in "${all_targets[@]}"; do run_one "$t" 20 || failed=1; done ;;
  long)
    secs=${2:-600}
    rounds=${3:-1}
    for ((r = 1; r <= rounds; r++)); do
      for t in "${all_targets[@]}"; do run_one "$t" "$secs" || failed=1; done
    done ;;
  run)
    run_one "$2" "${3:-60}" || failed=1 ;;
  *)
    sed -n '2,19p' "$0"; exit 2 ;;
esac
exit $failed
