#!/usr/bin/env bash
# The version is written in three places: project(VERSION) in CMakeLists.txt,
# which the program prints with --version, the newest entry of
# debian/changelog, which names the package, and the newest <release> of the
# AppStream metadata, which software centres show. A release changes all
# three; this fails when one was forgotten.
#
# A package version may add to the program's version what only the package
# changed: an epoch ("1:"), a Debian revision ("-1"), a sponsor's upload
# ("+nmu1") or a build server's rebuild ("+b1", a binNMU). Nothing else
# passes.
#
# Usage: check-version.sh SOURCE_DIR [PROGRAM]
#        check-version.sh --program-version PACKAGE_VERSION
#          prints the program's version within PACKAGE_VERSION, or fails
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# [epoch:]program-version[+nmuN][+bN][-revision], the revision being what
# follows the last hyphen (it may carry its own NMU and binNMU parts).
program_version_of() {
    local version=$1
    if [[ $version =~ ^[0-9]+:(.*)$ ]]; then
        version=${BASH_REMATCH[1]}
    fi
    if [[ $version =~ ^(.*)-[0-9A-Za-z.+~]+$ ]]; then
        version=${BASH_REMATCH[1]}
    fi
    if [[ $version =~ ^(.*)\+b[0-9]+$ ]]; then
        version=${BASH_REMATCH[1]}
    fi
    if [[ $version =~ ^(.*)\+nmu[0-9]+$ ]]; then
        version=${BASH_REMATCH[1]}
    fi
    [[ $version =~ ^[0-9]+(\.[0-9]+)*$ ]] || return 1
    echo "$version"
}

if [ "${1:-}" = --program-version ]; then
    [ $# -eq 2 ] || fail "usage: $0 --program-version PACKAGE_VERSION"
    program_version_of "$2" || fail "'$2' is not a program version with a package's additions"
    exit 0
fi

source_dir=$1
program=${2:-}

cmake_version=$(sed -n 's/^project([a-z]* VERSION \([^ )]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$cmake_version" ] || fail "no project(... VERSION x.y.z ...) in CMakeLists.txt"

# The first line is "orvane (VERSION) DISTRIBUTION; urgency=..." (and, for a
# binNMU, ", binary-only=yes").
package_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ -n "$package_version" ] || fail "debian/changelog does not start with an entry"
upstream_version=$(program_version_of "$package_version") ||
    fail "debian/changelog is at $package_version, which is not $cmake_version with a package's additions"

# Releases are listed newest first.
metainfo=$(echo "$source_dir"/packaging/*.metainfo.xml)
appstream_version=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n 1 |
    sed 's/.*version="\([^"]*\)"/\1/')
[ -n "$appstream_version" ] || fail "no <release version=...> in $metainfo"

echo "CMakeLists.txt: $cmake_version; debian/changelog: $package_version; AppStream: $appstream_version"
[ "$upstream_version" = "$cmake_version" ] ||
    fail "debian/changelog is at $package_version, CMakeLists.txt at $cmake_version"
[ "$appstream_version" = "$cmake_version" ] ||
    fail "the AppStream release is $appstream_version, CMakeLists.txt is at $cmake_version"
if [ -n "$program" ]; then
    said=$("$program" --version)
    [ "$said" = "orvane $cmake_version" ] ||
        fail "$program --version says '$said', CMakeLists.txt is at $cmake_version"
fi
echo "all at $cmake_version"
