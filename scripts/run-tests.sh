#!/usr/bin/env bash
# Builds the program and its tests with the address and undefined-behaviour sanitizers and runs
# every test. Installs the Debian packages the tests need when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
[ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
/usr/bin/python3 -c 'import dbfread' 2>/dev/null || missing+=(python3-dbfread)
command -v tmux >/dev/null 2>&1 || missing+=(tmux)
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq </dev/null
  apt-get install -y -qq "${missing[@]}" </dev/null
fi

cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORBIN_SANITIZE=ON >/dev/null
cmake --build build-tests -j"$(nproc)"
ctest --test-dir build-tests --output-on-failure -j"$(nproc)" </dev/null
