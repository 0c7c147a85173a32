#!/bin/sh
# Whole-program figures of the saver at 1920x1080 on Xvfb: launch to first
# visible frame, frames per second and CPU cores over 20 s after a 5 s
# warm-up, and peak resident memory, for one or more builds of `orvane -root`
# measured alternately in the same run (the first is the baseline).
#
#   bench/saver_figures.sh BUILD_DIR [ORVANE ...]
#
# BUILD_DIR holds the built bench targets (saver_figures, liborvane_swap_counter.so)
# and, when no ORVANE is given, host/orvane. Each ORVANE needs Shaders.glsl
# beside it. ROUNDS (default 3), WARMUP (5) and SPAN (20, seconds) can be set in the
# environment; so can LP_NUM_THREADS and the like, which the saver respects.
set -eu

build=${1:?usage: bench/saver_figures.sh BUILD_DIR [ORVANE ...]}
shift
[ $# -gt 0 ] || set -- "$build/host/orvane"
rounds=${ROUNDS:-3}
figures="$build/bench/saver_figures"
counter="$build/bench/liborvane_swap_counter.so"

# A private display: Xvfb picks a free number itself and writes it to
# descriptor 3 once it accepts connections. -br: a plain black root, so that
# the first frame is the first time the screen shows more than one colour.
fifo_dir=$(mktemp -d)
mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -br -nolisten tcp 3>"$fifo_dir/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; rm -rf "$fifo_dir"' EXIT INT TERM
n=
read -r n <"$fifo_dir/display" || true
if [ -z "$n" ]; then
    echo "saver_figures.sh: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$n"

r=1
while [ "$r" -le "$rounds" ]; do
    for program in "$@"; do
        printf '%-40s round %d  ' "$program" "$r"
        "$figures" --warmup "${WARMUP:-5}" --seconds "${SPAN:-20}" "$counter" "$program" -root
    done
    r=$((r + 1))
done
