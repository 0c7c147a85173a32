#!/usr/bin/env bash
# Builds Orvane and runs it: in a window when there is a display, otherwise a
# short headless render to PNG images.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Quiet when the build works; its whole output when it does not.
if ! log=$(cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release 2>&1 &&
           cmake --build build -j "$(nproc)" 2>&1); then
  printf '%s\n' "$log" >&2
  echo "run.sh: the build failed; its output is above." >&2
  exit 1
fi

if [ -x build/program/orvane ]; then
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec build/program/orvane "$@"
  fi
  out=out/frames
  mkdir -p "$out"
  build/program/orvane --headless --size 960x540 --frames 90 --output "$out" "$@"
  echo "No display: rendered 90 frames (3 s) headless into $(pwd)/$out/"
else
  echo "The renderer is not built yet; stepping the swarm instead."
  build/tools/orvane-harness state 1000 | head -n 13
  echo "Stepped the swarm 1000 times (100 simulated seconds); above are its state's first lines."
fi
