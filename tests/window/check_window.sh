#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# devemu --window as a person uses it, headless: an X server of its own
# (Xvfb), clicks with xdotool, the window captured with import.
#   1. Three clicks on a 600x400 panel at scale 1: six Point lines, each
#      click's point at the press and at the lift, and the window then shows
#      exactly the framebuffer, plus marks included.
#   2. A coordinate list: the window shows the framebuffer's pixels; the same
#      list with every refresh refused by /dev/disp leaves the window as it
#      was, as on a panel.
#   3. Closing the window ends the run with status 0, the device log showing
#      the touchscreen gone.
# usage: check_window.sh RUNNER BIN_DIR PRELOAD [QEMU SYSROOT]
# Exit 0 when all holds, 1 when not, 77 (skipped) when no X server can be
# started here, outside CI.
set -eu
runner=$1 bin=$2 preload=$3
shift 3
target="--preload $preload"
[ $# -ge 2 ] && target="$target --qemu $1 --sysroot $2"
convert=/usr/bin/convert
work=$(mktemp -d)
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

skip() {
    echo "check_window: $1"
    [ -n "${CI:-}" ] && exit 1
    exit 77
}
for tool in Xvfb xdotool import "$convert"; do
    command -v "$tool" > /dev/null || skip "no $tool (scripts/install-deps installs it)"
done
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
    tries=$((tries + 1))
    [ $tries -lt 100 ] && kill -0 "$xvfb" 2>/dev/null || skip "no X server could be started: $(cat "$work/xvfb.log")"
    sleep 0.1
done
DISPLAY=:$(cat "$work/display")
export DISPLAY

fail() {
    echo "check_window: $1"
    exit 1
}

# wait_for WHAT COMMAND...: until the command succeeds, for 60 s at most.
wait_for() {
    what=$1
    shift
    tries=0
    until "$@"; do
        tries=$((tries + 1))
        [ $tries -lt 600 ] || fail "no $what after 60 s"
        sleep 0.1
    done
}
refreshes_at_least() { [ "$(grep -c 'ioctl /dev/disp' "$1" 2>/dev/null || true)" -ge "$2" ]; }
points_at_least() { [ "$(grep -c '^Point: ' "$1" 2>/dev/null || true)" -ge "$2" ]; }
# The window of this devemu (its process id, which SDL gives the window).
window_up() { xdotool search --pid "$devemu" --name '^devemu' > "$work/window" 2>/dev/null; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# start NAME DEVEMU-OPTIONS... -- COMMAND...: devemu with a window in the background.
start() {
    name=$1
    shift
    mkdir -p "$work/$name"
    # shellcheck disable=SC2086
    "$runner" --window=1 --quiet --no-png --dir "$work/$name/devices" $target "$@" \
        > "$work/$name/out" 2> "$work/$name/err" &
    devemu=$!
    wait_for "window for $name" window_up
    window=$(head -n 1 "$work/window")
}

# The red channel of the window, one byte a pixel: the panel's grey levels.
capture() { import -window "$window" "$work/$1.png" && "$convert" "$work/$1.png" -channel R -separate -depth 8 "gray:$work/$1.raw"; }

# Escape in the window (found again: X may have given it a new id), until
# the run ends.
press_escape() {
    window_up && xdotool key --window "$(head -n 1 "$work/window")" Escape 2> /dev/null
    ended "$devemu"
}
close_window() {
    wait_for "end of the run" press_escape
    status=0
    wait "$devemu" || status=$?
}

# 1 and 3: the pattern, three clicks, then the window closed.
start touch --panel 600x400 --fill 0xff -- "$bin/fbpoke" b
wait_for "pattern" refreshes_at_least "$work/touch/devices/log" 4
n=0
for point in "100 120" "300 200" "500 350"; do
    # shellcheck disable=SC2086
    xdotool mousemove --window "$window" $point click 1
    n=$((n + 2))
    wait_for "point $point" points_at_least "$work/touch/out" $n
    wait_for "refresh of point $point" refreshes_at_least "$work/touch/devices/log" $((4 + n))
done
sleep 0.6  # the outlines of the last refreshes have faded
capture touch
head -c 240000 "$work/touch/devices/fb0.raw" > "$work/touch/fb"
cmp -s "$work/touch.raw" "$work/touch/fb" || fail "the window does not show the framebuffer after three touches"
expected="Point: 100×120
Point: 100×120
Point: 300×200
Point: 300×200
Point: 500×350
Point: 500×350"
[ "$(cat "$work/touch/out")" = "$expected" ] || fail "points reported: $(cat "$work/touch/out")"
close_window
[ "$status" = 0 ] || fail "closing the window ended the run with status $status"
grep -q '^[0-9]* read /dev/input/event2 .* = -1 ENODEV' "$work/touch/devices/log" ||
    fail "the device log does not show the touchscreen gone"
echo "check_window: three clicks, six points, the window shows the framebuffer; closing it unplugs the touchscreen"

# 2: a list, its refresh taken and refused; the window held open after the run.
list="10,10r100,50:300,200-400,200:590,390"
start list --hold --panel 600x400 --bpp 8 --fill 0x80 -- "$bin/fbpoke" 0x40 p "$list"
wait_for "refresh of the list" refreshes_at_least "$work/list/devices/log" 1
sleep 0.6
capture list
head -c 240000 "$work/list/devices/fb0.raw" > "$work/list/fb"
cmp -s "$work/list.raw" "$work/list/fb" || fail "the window does not show the framebuffer inside the refreshed box"
close_window
[ "$status" = 0 ] || fail "the list's run ended with status $status"

start refused --hold --panel 600x400 --bpp 8 --fill 0x80 --fail=ioctl:0x402,/dev/disp,EIO -- "$bin/fbpoke" 0x40 p "$list"
wait_for "refused refresh" refreshes_at_least "$work/refused/devices/log" 1
sleep 0.6
capture refused
head -c 240000 /dev/zero | tr '\0' '\200' > "$work/refused/before"
cmp -s "$work/refused.raw" "$work/refused/before" || fail "a refused refresh changed the window"
head -c 240000 "$work/refused/devices/fb0.raw" | cmp -s - "$work/refused/before" &&
    fail "the list did not change the framebuffer"
close_window
echo "check_window: a list shows the framebuffer in the window; refused, it changes nothing"
