#!/usr/bin/env bash
# Builds Orvane and runs every test under CTest: the unit and end-to-end
# tests, the check that a Debug and a Release build compute the same swarm bit
# for bit (against a Debug harness built first), then the unit and headless
# tests again under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build-debug -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBUILD_TESTING=OFF -DORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build-debug -j "$jobs" --target orvane-harness
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  "-DORVANE_DEBUG_HARNESS=$PWD/build-debug/tools/orvane-harness" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure

echo "== AddressSanitizer and UndefinedBehaviorSanitizer over the unit and headless tests"
# The test folders that need no display and no server (tests/folders.txt).
folders=$(scripts/test-folders.sh nothing)
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_SANITIZE=ON \
  -DORVANE_BUILD_BENCH=OFF "-DORVANE_TEST_FOLDERS=$folders" >/dev/null
cmake --build build-sanitize -j "$jobs"
# Leak checking needs a stack to tell our allocations from others'; Mesa's
# JIT-compiled shader code has none, so the tests that draw through Mesa run
# without it (the valgrind run above checks leaks there, with stacks).
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-sanitize -j "$jobs" --output-on-failure -LE 'gl|memcheck'
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-sanitize -j "$jobs" --output-on-failure -L gl -LE memcheck
