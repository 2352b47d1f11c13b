#!/usr/bin/env bash
# Builds the program and runs it, unattended, on a fresh copy of the bundled example directory.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORBIN_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)"

run_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorbin1-example.XXXXXX")
cp -R examples/. "$run_dir"
(cd "$run_dir" && "$top/build/quorbin1" </dev/null >console.log)
echo "The run's results are in $run_dir (its console output in console.log there)."
