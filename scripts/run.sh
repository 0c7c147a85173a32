#!/usr/bin/env bash
# Builds Orvane and runs it: in a window when there is a display, otherwise a
# short headless render to PNG images. Each step says on standard output what
# it does, since on a fresh machine the first two take minutes; only the
# program is built, not the tests or the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

say() {
  printf 'run.sh: %s\n' "$*"
}

say "checking the Debian packages it needs (scripts/setup.sh installs what is missing)"
scripts/setup.sh

say "configuring the build in build/"
if ! log=$(cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1); then
  printf '%s\n' "$log" >&2
  echo "run.sh: configuring failed; its output is above." >&2
  exit 1
fi

say "building the program, build/program/orvane (the first build takes a few minutes)"
if ! cmake --build build -j "$(nproc)" --target orvane; then
  echo "run.sh: the build failed; its output is above." >&2
  exit 1
fi

if [ -n "${WAYLAND_DISPLAY:-}" ] || { [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; }; then
  say "starting build/program/orvane in a window of its own (q or Esc ends it)"
  exec build/program/orvane "$@"
fi
out=out/frames
mkdir -p "$out"
say "no display: rendering 90 frames (3 s) headless into $(pwd)/$out/"
build/program/orvane --headless --size 960x540 --frames 90 --output "$out" "$@"
say "done: the frames are in $(pwd)/$out/"
