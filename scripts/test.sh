#!/usr/bin/env bash
# Builds Orvane and runs every test: the unit and end-to-end tests under
# CTest, then a check that a Debug and a Release build compute the same swarm
# bit for bit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== Debug and Release builds step the swarm identically"
cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-debug -j "$jobs" --target orvane-harness
if cmp -s <(build/tools/orvane-harness state 2000 0xff) <(build-debug/tools/orvane-harness state 2000 0xff); then
  echo "1 passed, 0 failed"
else
  echo "Debug and Release runs differ" >&2
  echo "0 passed, 1 failed"
  exit 1
fi
