#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the repository does not match
# its .clang-format. Outside a git checkout there is no list of sources to
# check, and it says so and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "check-format: not a git checkout; nothing to check"
  exit 0
fi
# One run over every source; clang-format names each place that differs.
if ! report=$(git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror 2>&1); then
  echo "These files do not match .clang-format (clang-format -i FILE formats one):" >&2
  printf '%s\n' "$report" | grep -oE '^[^:]+:[0-9]+:[0-9]+: error' | cut -d: -f1 | sort -u | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format: every source matches .clang-format"
