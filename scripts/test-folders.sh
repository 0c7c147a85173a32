#!/usr/bin/env bash
# Prints the test folders of tests/folders.txt that need NEED ("nothing" or
# "servers"; every folder without it), separated by semicolons, as
# -DORVANE_TEST_FOLDERS takes them. A line whose folder holds a * stands for
# every test folder it matches that no other line names (tests/CMakeLists.txt
# reads the list the same way).
#
#   scripts/test-folders.sh [NEED]
set -euo pipefail
tests="$(cd "$(dirname "$0")/../tests" && pwd)"
want="${1:-}"
mapfile -t lines < <(grep -vE '^[[:space:]]*(#|$)' "$tests/folders.txt")
named=" "
for line in "${lines[@]}"; do
  read -r folder _ <<<"$line"
  [[ $folder == *'*'* ]] || named+="$folder "
done
found=()
for line in "${lines[@]}"; do
  read -r folder need _ <<<"$line"
  [ -z "$want" ] || [ "$need" = "$want" ] || continue
  if [[ $folder != *'*'* ]]; then
    found+=("$folder")
    continue
  fi
  for dir in "$tests"/$folder/; do
    dir=${dir%/}
    dir=${dir#"$tests"/}
    if [ -f "$tests/$dir/CMakeLists.txt" ] && [[ $named != *" $dir "* ]]; then
      found+=("$dir")
    fi
  done
done
if [ ${#found[@]} -eq 0 ]; then
  echo "test-folders: no test folder needs \"$want\" in $tests/folders.txt" >&2
  exit 1
fi
(IFS=';'; echo "${found[*]}")
