#!/usr/bin/env bash
# Every option the command line accepts is listed by --help, by the manual
# page and by the README's table of options: the names are read from the
# parser itself (program/CommandLine.cpp) and from the program's table of
# platforms, each forced by --NAME (scripts/platforms.sh), so a new option or
# platform that one of the three forgets fails here. So is every environment
# variable the program sets for itself (the setenv calls of
# program/ProcessTuning.cpp), in --help, the manual page and the README's
# Options section.
# Usage: check-options.sh SOURCE_DIR PROGRAM MANUAL_PAGE
set -euo pipefail
source_dir=$1
program=$2
manual=$3

mapfile -t options < <({ grep -o 'arg == "-[a-z0-9-]*"' "$source_dir/program/CommandLine.cpp" |
    sed 's/.*"\(.*\)"/\1/'; bash "$source_dir/scripts/platforms.sh" "$source_dir" | sed 's/^/-/'; } |
    sort -u)
[ ${#options[@]} -ge 10 ] || { echo "FAIL: found only ${#options[@]} options in CommandLine.cpp" >&2; exit 1; }

help=$("$program" --help)
# The page's source, with its escapes for dashes and fonts taken out.
page=$(sed 's/\\-/-/g; s/\\f[BIRP]//g' "$manual")
readme=$(sed -n '/^## Options/,/^## [^O]/p' "$source_dir/README.md")
[ -n "$readme" ] || { echo "FAIL: README.md has no Options section" >&2; exit 1; }

missing=0
for option in "${options[@]}"; do
    # Each option takes one dash or two; "-fps" must not be found in "-no-fps".
    pattern="(^|[^a-z0-9-])-?${option}([^a-z0-9-]|\$)"
    for place in help page readme; do
        if ! grep -Eq -- "$pattern" <<<"${!place}"; then
            echo "FAIL: $option is missing from the $place" >&2
            missing=1
        fi
    done
done

mapfile -t variables < <(grep -o 'setenv("[A-Z_]*"' "$source_dir/program/ProcessTuning.cpp" |
    sed 's/.*"\(.*\)"/\1/' | sort -u)
[ ${#variables[@]} -ge 1 ] || { echo "FAIL: found no setenv in ProcessTuning.cpp" >&2; exit 1; }
for variable in "${variables[@]}"; do
    for place in help page readme; do
        if ! grep -Eq -- "(^|[^A-Z_])${variable}([^A-Z_]|\$)" <<<"${!place}"; then
            echo "FAIL: the variable $variable, which the program sets, is missing from the $place" >&2
            missing=1
        fi
    done
done
[ $missing -eq 0 ] &&
    echo "all ${#options[@]} options and the ${#variables[@]} variables it sets in --help, the manual page and the README"
exit $missing
