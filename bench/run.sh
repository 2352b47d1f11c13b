#!/usr/bin/env bash
# Times whole runs of quorbin1 on generated working directories.
#
#   bash bench/run.sh [case ...]     cases: 100k 1m big-group blank-patnr blank-ids one-id
#                                    (default: all six)
#
# Each case is generated once into bench/data/<case> (kept for later runs), copied afresh, and
# run with standard input closed and the console to /dev/null. Prints wall time, CPU time and
# peak memory per run.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

[ -x /usr/bin/time ] || { apt-get update -qq && apt-get install -y -qq time; } </dev/null
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORBIN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(100k 1m big-group blank-patnr blank-ids one-id)

generate() {
  local name=$1 dir=bench/data/$1
  [ -f "$dir/.complete" ] && return
  rm -rf "$dir"
  case $name in
    100k) python3 tools/generate.py "$dir" --applications 100000 --seed 11 ;;
    1m) python3 tools/generate.py "$dir" --applications 1000000 --seed 12 ;;
    big-group) python3 tools/generate.py "$dir" --applications 10000 --seed 13 --shape big-group ;;
    blank-patnr) python3 tools/generate.py "$dir" --applications 10000 --seed 14 --shape blank-patnr ;;
    blank-ids) python3 tools/generate.py "$dir" --applications 10000 --seed 15 --shape blank-ids ;;
    one-id) python3 tools/generate.py "$dir" --applications 10000 --seed 16 --shape one-id ;;
    *) echo "unknown case $name" >&2; exit 2 ;;
  esac
  touch "$dir/.complete"
}

printf '%-12s %10s %10s %10s %12s %12s\n' case addresses 'wall s' 'cpu s' 'peak MiB' status
for name in "${cases[@]}"; do
  generate "$name"
  run_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorbin1-bench.XXXXXX")
  cp bench/data/"$name"/*.csv bench/data/"$name"/*.dbf "$run_dir"
  addresses=$(($(wc -l <"$run_dir/address.csv") - 1))
  set +e
  (cd "$run_dir" && /usr/bin/time -v -o "$run_dir/time.txt" "$top/build/quorbin1" <&- >/dev/null 2>"$run_dir/stderr.txt")
  status=$?
  set -e
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$run_dir/time.txt")
  cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {printf "%.2f", u+s}' "$run_dir/time.txt")
  peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2/1024}' "$run_dir/time.txt")
  printf '%-12s %10s %10s %10s %12s %12s\n' "$name" "$addresses" "$wall" "$cpu" "$peak" "$status"
  rm -rf "$run_dir"
done
