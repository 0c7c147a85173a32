#!/usr/bin/env bash
# The version is written in three places: project(VERSION) in CMakeLists.txt,
# which the program prints with --version, the newest entry of
# debian/changelog, which names the package, and the newest <release> of the
# AppStream metadata, which software centres show. A release changes all
# three; this fails when one was forgotten.
# Usage: check-version.sh SOURCE_DIR [PROGRAM]
set -euo pipefail
source_dir=$1
program=${2:-}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake_version=$(sed -n 's/^project([a-z]* VERSION \([^ )]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$cmake_version" ] || fail "no project(... VERSION x.y.z ...) in CMakeLists.txt"

# The first line is "orvane (VERSION) DISTRIBUTION; urgency=..."; the
# upstream part of VERSION is without an epoch ("1:") and a Debian revision
# ("-1").
package_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
[ -n "$package_version" ] || fail "debian/changelog does not start with an entry"
upstream_version=${package_version#*:}
if [[ $upstream_version == *-* ]]; then
    upstream_version=${upstream_version%-*}
fi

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
