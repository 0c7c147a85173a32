#!/bin/sh
# Whole-program figures of savers drawing on the root window of a 1920x1080
# Xvfb: launch to first visible frame, frames per second, CPU cores and CPU
# milliseconds per frame over 20 s after a 5 s warm-up, the X server's own CPU
# milliseconds per frame of the saver over the same span, and peak resident
# memory. The commands are measured alternately in the same run, each round
# in the same order, so that they share the machine's conditions.
#
#   bench/saver_figures.sh BUILD_DIR [COMMAND ...]
#
# A COMMAND is a program with its options as one word ("build/program/orvane
# -samples 1"); -root is added. Without any: dangerball, a stock XScreenSaver
# GL hack (Debian's xscreensaver-gl-extra), when it is installed; the saver of
# BUILD_DIR with its default 4 samples and with -samples 1; and the same saver
# with no swarm to rasterise, with 4 samples and with 1: its shaders place
# every cone and sphere behind the eye and draw only the 300 star dots (so
# that the first frame shows), so what it costs is the floor of a frame (the
# simulation, the camera and instances, clearing, resolving and presenting). With BASELINE=DIR, the saver of another build
# (DIR/program/orvane) is measured beside it, with 4 samples and with 1.
# BUILD_DIR holds the built bench targets (saver_figures,
# liborvane_swap_counter.so). Each orvane needs Shaders.glsl beside it.
#
# Environment: ROUNDS (default 3), WARMUP (5) and SPAN (20, seconds); COVER=1
# measures every command a second time with a window of another client
# covering the whole screen (a hidden saver window). LP_NUM_THREADS and the
# like reach every command; without it orvane asks llvmpipe for 3 rendering
# threads (2 with -samples 1) and a stock hack gets llvmpipe's default, one
# per core. A command of its own can set it: "/usr/bin/env LP_NUM_THREADS=1
# build/program/orvane -samples 1".
set -eu

build=${1:?usage: bench/saver_figures.sh BUILD_DIR [COMMAND ...]}
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
if [ $# -eq 0 ]; then
    # The floor: the same program beside shaders whose swarm vertex stage puts
    # every vertex behind the eye before anything else.
    cp "$build/program/orvane" "$work/orvane-floor"
    sed -e 's/^void swarmVertex() {$/& gl_Position = vec4(0.0, 0.0, 0.0, -1.0); return;/' \
        "$build/program/Shaders.glsl" >"$work/Shaders.glsl"
    set -- "$build/program/orvane" "$build/program/orvane -samples 1" \
        "$work/orvane-floor" "$work/orvane-floor -samples 1"
    if [ -n "${BASELINE:-}" ]; then
        set -- "$BASELINE/program/orvane" "$BASELINE/program/orvane -samples 1" "$@"
    fi
    peer=/usr/libexec/xscreensaver/dangerball
    [ -x "$peer" ] && set -- "$peer" "$@"
fi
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
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; rm -rf "$fifo_dir" "$work"' EXIT INT TERM
n=
read -r n <"$fifo_dir/display" || true
if [ -z "$n" ]; then
    echo "saver_figures.sh: Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$n"

grep -m1 'model name' /proc/cpuinfo
echo "cores: $(nproc)"
covers=0
[ "${COVER:-0}" = 1 ] && covers="0 1"
r=1
while [ "$r" -le "$rounds" ]; do
    for command in "$@"; do
        for c in $covers; do
            label=$command
            [ "$c" = 1 ] && label="$command (covered)"
            printf '%-60s round %d load %s  ' "$label" "$r" "$(cut -d' ' -f1 /proc/loadavg)"
            # shellcheck disable=SC2086 # the command's words are meant to split
            "$figures" --warmup "${WARMUP:-5}" --seconds "${SPAN:-20}" --cover "$c" --server-pid "$xvfb" \
                "$counter" $command -root ||
                echo "failed"
        done
    done
    r=$((r + 1))
done
