#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the source tree, as a
# distribution would, and checks what they hold:
#   - dpkg-buildpackage builds the source and binary packages (and -dbgsym);
#   - lintian finds no error and no warning in any of them;
#   - the desktop entries and the AppStream metadata validate;
#   - the unpacked program runs headless from /usr/bin and from where
#     XScreenSaver runs it (the package's own autopkgtest, pointed at the
#     unpacked tree), says the package's version (as do the AppStream
#     release and the source tree's CMakeLists.txt), and draws the very same
#     bytes as the program of this build tree: the distribution's compiler
#     flags change no floating-point result.
# Usage: package-test.sh SOURCE_DIR BUILT_PROGRAM JOBS
set -euo pipefail

source_dir=$1
built_program=$2
jobs=${3:-4}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

echo "== a clean copy of the source tree"
mkdir "$work/orvane"
tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./out --exclude='./obj-*' -cf - . |
    tar -C "$work/orvane" -xf -
# A developer's tree has the scripts' build/ folder beside debian/.
mkdir "$work/orvane/build"

echo "== dpkg-buildpackage -us -uc"
if ! (cd "$work/orvane" && DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc) \
    >"$work/build.log" 2>&1; then
    tail -n 60 "$work/build.log" >&2
    fail "dpkg-buildpackage failed; the end of its log is above"
fi
shopt -s nullglob
changes=("$work"/orvane_*.changes)
debs=("$work"/orvane_*.deb)
dbgsyms=("$work"/orvane-dbgsym_*.deb)
[ ${#changes[@]} -eq 1 ] && [ ${#debs[@]} -eq 1 ] && [ ${#dbgsyms[@]} -eq 1 ] ||
    fail "expected one .changes, one .deb and one -dbgsym .deb, found: $(ls "$work")"
echo "built: $(cd "$work" && echo orvane*.deb orvane*.dsc)"

echo "== lintian"
lintian --fail-on error,warning --display-info "${changes[0]}" ||
    fail "lintian reports the errors or warnings above"

echo "== the unpacked package"
root="$work/root"
dpkg-deb -x "${debs[0]}" "$root"
for entry in "$root"/usr/share/applications/orvane.desktop \
    "$root"/usr/share/applications/screensavers/orvane.desktop; do
    [ -f "$entry" ] || fail "no $entry"
    desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
done
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
[ ${#metainfo[@]} -eq 1 ] || fail "expected one AppStream file in /usr/share/metainfo"
appstreamcli validate --no-net "${metainfo[0]}" || fail "appstreamcli validate: ${metainfo[0]}"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/orvane.svg" ] || fail "no icon"

# The program is stripped; its debugging symbols are in the -dbgsym package
# under its build id.
build_id=$(readelf -n "$root/usr/bin/orvane" | sed -n 's/.*Build ID: //p')
[ -n "$build_id" ] || fail "the program has no build id"
symbols=$(dpkg-deb -c "${dbgsyms[0]}")
grep -q "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" <<<"$symbols" ||
    fail "the -dbgsym package holds no symbols for build id $build_id"

# One version: the package's (without what only the package adds: an epoch,
# a Debian revision, an NMU's or a binNMU's suffix), the program's and the
# AppStream release's; the source tree's three places are checked by
# scripts/check-version.sh.
version=$(dpkg-deb -f "${debs[0]}" Version)
upstream=$(bash "$work/orvane/scripts/check-version.sh" --program-version "$version") ||
    fail "the package's version $version is not a program version"
said=$("$root/usr/bin/orvane" --version)
[ "$said" = "orvane $upstream" ] || fail "orvane --version says '$said', the package is $version"
release=$(grep -o '<release [^>]*version="[^"]*"' "${metainfo[0]}" | head -n 1 |
    sed 's/.*version="\([^"]*\)"/\1/')
[ "$release" = "$upstream" ] ||
    fail "the AppStream metadata's newest release is '$release', the package is $version"
bash "$work/orvane/scripts/check-version.sh" "$work/orvane" "$root/usr/bin/orvane" ||
    fail "the source tree's versions disagree"
echo "one version: $upstream"

echo "== the package's autopkgtest, on the unpacked tree"
mkdir "$work/autopkgtest"
PATH="$root/usr/bin:$PATH" AUTOPKGTEST_TMP="$work/autopkgtest" sh "$work/orvane/debian/tests/headless" ||
    fail "debian/tests/headless"

echo "== the same frame as this build's program"
# 120 frames (40 steps of the swarm) after which any change in rounding
# shows in the picture.
"$root/usr/libexec/xscreensaver/orvane" --headless --size 320x180 --frames 120 \
    --output "$work/packaged.png" || fail "the packaged program, headless"
"$built_program" --headless --size 320x180 --frames 120 --output "$work/built.png" ||
    fail "$built_program, headless"
cmp "$work/packaged.png" "$work/built.png" ||
    fail "the packaged program draws other bytes than $built_program"
echo "package test passed"
