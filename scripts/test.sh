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

echo "== AddressSanitizer and UndefinedBehaviorSanitizer over the unit and headless tests"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
  -DORVANE_BUILD_BENCH=OFF "-DORVANE_TEST_FOLDERS=sim;pacing;render;gpu;host" >/dev/null
cmake --build build-sanitize -j "$jobs"
# Leak checking needs a stack to tell our allocations from others'; Mesa's
# JIT-compiled shader code has none, so the tests that draw through Mesa run
# without it (the valgrind run above checks leaks there, with stacks).
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize -j "$jobs" --output-on-failure -LE 'gl|memcheck'
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize -j "$jobs" --output-on-failure -L gl -LE memcheck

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
