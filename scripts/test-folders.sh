#!/usr/bin/env bash
# Prints the test folders of tests/folders.txt that need NEED ("nothing" or
# "servers"; every folder without it), separated by semicolons, as
# -DORVANE_TEST_FOLDERS takes them.
#
#   scripts/test-folders.sh [NEED]
set -euo pipefail
list="$(dirname "$0")/../tests/folders.txt"
awk -v need="${1:-}" '
  /^[ \t]*(#|$)/ { next }
  need == "" || $2 == need { printf "%s%s", (n++ ? ";" : ""), $1 }
  END { if (n == 0) { exit 1 } print "" }
' "$list" || { echo "test-folders: no test folder needs \"${1:-}\" in $list" >&2; exit 1; }
