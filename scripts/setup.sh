#!/usr/bin/env bash
# Installs from Debian's packages whatever of Orvane's build, test and run
# dependencies is missing. Quick when everything is there; works as root or
# through sudo.
set -euo pipefail

packages=(
  # tool chain
  g++ cmake ninja-build pkg-config clang-format clang-tidy
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev valgrind
  # OpenGL 4.3 core through EGL, Mesa's software rasteriser where there is no GPU
  libegl-dev libgl-dev libopengl-dev libgl1-mesa-dri libegl-mesa0
  # X11, and cairo with pango for text and PNG files
  libx11-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core
  # a display and real screen-saver hosts for the end-to-end tests
  xvfb x11-utils xscreensaver xsecurelock
  # Wayland: the client library, EGL on it, keymaps, and the protocol XML
  # (wlr-layer-shell comes with librust-wayland-protocols-dev on Debian 12)
  libwayland-dev libwayland-egl1 libxkbcommon-dev wayland-protocols librust-wayland-protocols-dev
  # real compositors, screenshots and an idle daemon for the Wayland tests
  sway swayidle grim weston
  # stock XScreenSaver GL hacks, measured beside the saver by bench/saver_figures.sh
  # (dangerball is in the -extra package); only the benchmark uses them
  xscreensaver-gl xscreensaver-gl-extra
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
