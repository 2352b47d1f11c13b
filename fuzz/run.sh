#!/usr/bin/env bash
# Builds the libFuzzer binaries with clang (address and undefined-behaviour sanitizers) and runs
# each target for the given number of seconds, all targets at once. Inputs that reach new code
# are then merged into the committed corpus (fuzz/corpus/<target>/); findings are left as
# build-fuzz/findings/<target>/crash-* (or leak-*, timeout-*) with the run's log beside them.
#
#   bash fuzz/run.sh [seconds] [target...]      default: 60 seconds, every target
#   bash fuzz/run.sh --minimise [target...]     rebuild each committed corpus as its smallest
#                                               covering set; seed-* and regression-* inputs
#                                               always stay
#
# Needs clang and libclang-rt-14-dev (Debian: apt-get install -y clang libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${QUORBIN_FUZZ_BUILD:-$root/build-fuzz}

minimise=0
if [ "${1:-}" = "--minimise" ]; then
  minimise=1
  shift
fi
seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = support ] || [ "$name" = replay_main ] || targets+=("$name")
  done
fi

command -v clang++ >/dev/null || { echo "clang++ is missing: apt-get install -y clang libclang-rt-14-dev" >&2; exit 1; }
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORBIN_SANITIZE=ON -DQUORBIN_FUZZ=ON -DQUORBIN_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Options per target: the largest input worth trying.
max_len() {
  case "$1" in
    table_reader) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

# Merges the inputs of the other directories that reach new code into the first one. Paths are
# absolute: the targets work in a directory of their own.
merge_into() {
  local target=$1 into=$2
  shift 2
  "$build/fuzz/fuzz_$target" -merge=1 -close_fd_mask=2 -max_len="$(max_len "$target")" \
    "$into" "$@" >"$build/merge-$target.log" 2>&1 </dev/null
}

minimise_corpus() {
  local target=$1 corpus=$root/fuzz/corpus/$1
  local fresh="$build/minimised/$target"
  rm -rf "$fresh"
  mkdir -p "$fresh"
  cp "$corpus"/seed-* "$corpus"/regression-* "$fresh"/ 2>/dev/null || true
  merge_into "$target" "$fresh" "$corpus"
  rm -f "$corpus"/*
  cp "$fresh"/* "$corpus"/
  echo "$target: $(ls "$corpus" | wc -l) inputs, $(du -sk "$corpus" | cut -f1) KiB"
}

if [ $minimise = 1 ]; then
  for target in "${targets[@]}"; do minimise_corpus "$target"; done
  exit 0
fi

# Every target in parallel, each on a scratch copy of its corpus.
pids=()
for target in "${targets[@]}"; do
  work="$build/work/$target"
  findings="$build/findings/$target"
  mkdir -p "$work" "$findings"
  cp "$root/fuzz/corpus/$target"/* "$work"/
  "$build/fuzz/fuzz_$target" "$work" -artifact_prefix="$findings/" -max_total_time="$seconds" \
    -max_len="$(max_len "$target")" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=2 \
    -print_final_stats=1 >"$findings/run.log" 2>&1 </dev/null &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  target=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "$target: no finding"
  else
    status=1
    echo "$target: FINDING, see $build/findings/$target/"
  fi
  grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec)" \
    "$build/findings/$target/run.log" | sed "s/^/  /" || true
  merge_into "$target" "$root/fuzz/corpus/$target" "$build/work/$target" || echo "  merge failed: $build/merge-$target.log"
  echo "  corpus: $(ls "$root/fuzz/corpus/$target" | wc -l) inputs"
done
exit $status
