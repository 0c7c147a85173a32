#!/bin/sh
# The saver's CPU time per frame on Wayland beside the same on X11, at the
# same size (1920x1080, `orvane -root`), measured alternately in one run:
# on Xvfb, and on a headless sway (software rendering, as user nobody when
# run as root, since sway refuses root) with one output of that size.
#
#   bench/wayland_figures.sh BUILD_DIR
#
# Prints saver_figures' line for each (see bench/SaverFigures.cpp);
# cpu_ms_per_frame is the figure to compare. ROUNDS (default 3), WARMUP (5)
# and SPAN (20, seconds) can be set in the environment.
set -eu

build=${1:?usage: bench/wayland_figures.sh BUILD_DIR}
rounds=${ROUNDS:-3}
figures="$build/bench/saver_figures"
counter="$build/bench/liborvane_swap_counter.so"
program="$build/program/orvane"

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

r=1
while [ "$r" -le "$rounds" ]; do
    printf '%-8s round %d  ' X11 "$r"
    env -u WAYLAND_DISPLAY DISPLAY=":$n" \
        "$figures" --warmup "${WARMUP:-5}" --seconds "${SPAN:-20}" "$counter" "$program" -root
    printf '%-8s round %d  ' Wayland "$r"
    env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" \
        "$figures" --warmup "${WARMUP:-5}" --seconds "${SPAN:-20}" "$counter" "$program" -root
    r=$((r + 1))
done
