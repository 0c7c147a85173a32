#!/usr/bin/env bash
# scripts/check-version.sh against a tree at 0.1.0 whose changelog starts
# with each package version below: what only the package adds passes (an
# epoch, a Debian revision, an NMU, a binNMU, whose entry dpkg marks
# binary-only), any other difference fails. Given to --program-version, the
# ones that pass name 0.1.0 and the others do not.
# Usage: check-version-test.sh SOURCE_DIR
set -euo pipefail
check=$1/scripts/check-version.sh

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian" "$work/packaging"
echo 'project(orvane VERSION 0.1.0 LANGUAGES C CXX)' >"$work/CMakeLists.txt"
echo '<releases><release version="0.1.0" date="2026-12-17"/></releases>' \
    >"$work/packaging/x.metainfo.xml"

# version, and whether it passes
cases=(
    "0.1.0 yes"
    "0.1.0+b1 yes"
    "0.1.0+nmu1 yes"
    "0.1.0+nmu2+b12 yes"
    "0.1.0-1 yes"
    "0.1.0-1+b1 yes"
    "0.1.0-1.1 yes"
    "1:0.1.0 yes"
    "2:0.1.0-3+b1 yes"
    "0.1.1 no"
    "0.1.1+b1 no"
    "0.1 no"
    "0.1.0+b no"
    "0.1.0+b1+nmu1 no"
    "0.1.0+git1 no"
    "0.1.0b1 no"
    "0.1.0~rc1 no"
    "x:0.1.0 no"
)

failures=0
for case in "${cases[@]}"; do
    read -r version passes <<<"$case"
    options="urgency=medium"
    if [[ $version == *+b[0-9]* ]]; then
        options+=", binary-only=yes"
    fi
    printf 'orvane (%s) unstable; %s\n\n  * An entry.\n\n -- A B <a@b.example>  Thu, 17 Dec 2026 11:02:13 +0000\n' \
        "$version" "$options" >"$work/debian/changelog"
    if bash "$check" "$work" >/dev/null 2>&1; then tree=yes; else tree=no; fi
    said=$(bash "$check" --program-version "$version" 2>/dev/null) || said="(refused)"
    if [ "$said" = 0.1.0 ]; then program=yes; else program=no; fi
    if [ "$tree" != "$passes" ] || [ "$program" != "$passes" ]; then
        echo "FAIL: $version: the tree check says $tree, --program-version $said; expected $passes" >&2
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "${#cases[@]} versions, each accepted or refused as expected"
