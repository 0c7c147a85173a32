#!/usr/bin/env bash
# Installs from Debian's packages whatever of Orvane's build, test and run
# dependencies is missing. Quick when everything is there; works as root or
# through sudo.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building Orvane needs is debian/control's Build-Depends: the one list
# that the package build checks and that this script installs. Each entry's
# first alternative is taken, without its version, architecture or profile;
# debhelper-compat is a name that debhelper provides.
mapfile -t build_depends < <(
  sed -n '/^Build-Depends:/,/^[^ ]/{s/^Build-Depends://;/^[^ ]/d;p}' debian/control |
    tr ',' '\n' | sed 's/[|(\[<].*//; s/:[a-z]*//; s/[[:space:]]//g; s/^debhelper-compat$/debhelper/' |
    grep -v '^$'
)
if [ ${#build_depends[@]} -eq 0 ]; then
  echo "setup: found no Build-Depends in debian/control" >&2
  exit 1
fi

# Beyond those: what the scripts, tests, benchmarks and running it need.
packages=(
  "${build_depends[@]}"
  # tool chain for the scripts (the package build uses make)
  build-essential ninja-build clang-format clang-tidy
  # tests and benchmarks (GoogleTest is in Build-Depends: the package build runs tests)
  libgmock-dev libbenchmark-dev valgrind libxml2-utils
  # running it: Mesa's EGL and its software rasteriser where there is no GPU
  # (the package depends on an EGL vendor and recommends Mesa's drivers), and a
  # font for the failure text
  libgl1-mesa-dri libegl-mesa0 fonts-dejavu-core
  # a display and real screen-saver hosts for the end-to-end tests
  xvfb x11-utils xscreensaver xsecurelock
  # real compositors, screenshots and an idle daemon for the Wayland tests;
  # sway's own wallpapers (which sway recommends), shown by its default
  # configuration, as in the wallpaper test's stock sway session
  sway sway-backgrounds swayidle grim weston
  # stock XScreenSaver GL hacks, measured beside the saver by bench/saver_figures.sh
  # (dangerball is in the -extra package); only the benchmark uses them
  xscreensaver-gl xscreensaver-gl-extra
  # building the Debian package and checking it (the package test)
  dpkg-dev lintian appstream desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# What it does goes to standard output, apt-get's own words to standard error.
echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
echo "setup: updating the package lists (apt-get update)"
"${sudo[@]}" apt-get update -qq >&2
echo "setup: installing them (apt-get install)"
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
echo "setup: installed"
