#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy (braces on every if, for
# and while body) over the project's own C++ sources, the ones a build
# compiles, in parallel; fails naming each place that breaks a check.
#
#   scripts/check-tidy.sh [--fix] [-p BUILD_DIR] [-j JOBS] [FOLDER...]
#
# BUILD_DIR holds compile_commands.json (default: build); JOBS clang-tidy run
# at once (default: one for each core). FOLDERs (relative to
# the repository, e.g. tests/saver program) limit the run, headers included, to
# those folders; by default it covers every folder with tracked sources, so
# generated code (the Wayland protocol bindings in the build tree) is left
# out. --fix rewrites the places instead, then formats the files it touched
# with clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fix=0
build=build
jobs=$(nproc)
folders=()
while [ $# -gt 0 ]; do
  case "$1" in
    --fix) fix=1 ;;
    -p) build=$2; shift ;;
    -j) jobs=$2; shift ;;
    *) folders+=("${1%/}") ;;
  esac
  shift
done
build=$(cd "$build" 2>/dev/null && pwd) || { echo "check-tidy: no build folder $build" >&2; exit 1; }
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check-tidy: $build has no compile_commands.json; configure the build first" >&2
  exit 1
fi
if [ ${#folders[@]} -eq 0 ]; then
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-tidy: not a git checkout; nothing to check"
    exit 0
  fi
  mapfile -t folders < <(git ls-files -- '*.cpp' '*.h' | grep / | cut -d/ -f1 | sort -u)
fi

# One regular expression for the folders, for the sources (Python's) and the
# headers (clang-tidy's): the repository's path with its dots escaped.
escape() { sed 's/[][\.*^$()+?{}|]/\\&/g' <<<"$1"; }
alternatives=$(for f in "${folders[@]}"; do escape "$f"; done | paste -sd'|')
within="^$(escape "$root")/($alternatives)/"

if [ "$fix" -eq 1 ]; then
  # Its status says that there was something to fix.
  run-clang-tidy -quiet -j "$jobs" -p "$build" -header-filter "$within" -fix -format "$within" \
    >/dev/null 2>&1 || true
  for f in "${folders[@]}"; do
    git ls-files -z -- "$f/*.cpp" "$f/*.h" | xargs -0 -r clang-format -i
  done
  echo "check-tidy: fixed what it could in ${folders[*]}; run it again without --fix to check"
  exit 0
fi

if report=$(run-clang-tidy -quiet -j "$jobs" -p "$build" -header-filter "$within" "$within" 2>&1); then
  echo "check-tidy: every source passes .clang-tidy"
  exit 0
fi
# Without its colours; a header is reported once for each source that
# includes it.
places=$(sed 's/\x1b\[[0-9;]*m//g' <<<"$report" | grep -E '^/.*: (warning|error): ' |
  sed "s|^$root/||" | sort -u || true)
if [ -z "$places" ]; then
  printf '%s\n' "$report" >&2
  echo "check-tidy: clang-tidy failed" >&2
  exit 1
fi
printf '%s\n' "$places" >&2
echo "These places break .clang-tidy (scripts/check-tidy.sh --fix FOLDER fixes them):" >&2
cut -d: -f1 <<<"$places" | sort -u | sed 's/^/  /' >&2
exit 1
