#!/bin/sh
# The saver on Wayland beside the same on X11, at the same size (1920x1080,
# `-root`), measured alternately in one run: on Xvfb, and on a headless sway
# (software rendering, as user nobody when run as root, since sway refuses
# root) with one output of that size.
#
#   bench/wayland_figures.sh BUILD_DIR [COMMAND ...]
#
# A COMMAND is a program with its options as one word ("build/program/orvane
# -samples 1"); -root is added. Without any: the saver of BUILD_DIR, and with
# BASELINE=DIR the saver of another build (DIR/program/orvane) before it.
# Prints saver_figures' line for each (see bench/SaverFigures.cpp), with the
# load average when it started: cpu_ms_per_frame is the figure to compare,
# server_ms_per_frame what the display server (Xvfb, or sway compositing)
# spent on each frame. ROUNDS (default 3), WARMUP (5) and SPAN (20, seconds)
# can be set in the environment.
set -eu

build=${1:?usage: bench/wayland_figures.sh BUILD_DIR [COMMAND ...]}
shift
if [ $# -eq 0 ]; then
    set -- "$build/program/orvane"
    if [ -n "${BASELINE:-}" ]; then
        set -- "$BASELINE/program/orvane" "$@"
    fi
fi
rounds=${ROUNDS:-3}
figures="$build/bench/saver_figures"
counter="$build/bench/liborvane_swap_counter.so"

work=$(mktemp -d)
chmod 755 "$work"
runtime="$work/runtime"
mkdir -m 0700 "$runtime"
cat >"$work/sway.conf" <<CONF
output HEADLESS-1 resolution 1920x1080
xwayland disable
default_border none
CONF
chmod 644 "$work/sway.conf"

n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1920x1080x24 -br -nolisten tcp >/dev/null 2>&1 &
xvfb=$!

as_user=""
if [ "$(id -u)" -eq 0 ]; then
    chown 65534:65534 "$runtime"
    as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
$as_user env -i PATH=/usr/bin:/bin HOME="$runtime" XDG_RUNTIME_DIR="$runtime" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway=$!
trap 'kill $xvfb $sway 2>/dev/null; wait $xvfb $sway 2>/dev/null || true; rm -rf "$work"' EXIT INT TERM

i=0
while { [ ! -e "/tmp/.X11-unix/X$n" ] || ! ls "$runtime"/wayland-* >/dev/null 2>&1; } && [ $i -lt 200 ]; do
    sleep 0.05; i=$((i + 1))
done
socket=$(basename "$(ls "$runtime"/wayland-? | head -n 1)")

grep -m1 'model name' /proc/cpuinfo
echo "cores: $(nproc)"
r=1
while [ "$r" -le "$rounds" ]; do
    for command in "$@"; do
        printf '%-44s %-8s round %d load %s  ' "$command" X11 "$r" "$(cut -d' ' -f1 /proc/loadavg)"
        # shellcheck disable=SC2086 # the command's words are meant to split
        env -u WAYLAND_DISPLAY DISPLAY=":$n" \
            "$figures" --warmup "${WARMUP:-5}" --seconds "${SPAN:-20}" --server-pid "$xvfb" \
            "$counter" $command -root || echo "failed"
        printf '%-44s %-8s round %d load %s  ' "$command" Wayland "$r" "$(cut -d' ' -f1 /proc/loadavg)"
        # shellcheck disable=SC2086
        env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" \
            "$figures" --warmup "${WARMUP:-5}" --seconds "${SPAN:-20}" --server-pid "$sway" \
            "$counter" $command -root || echo "failed"
    done
    r=$((r + 1))
done
