#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# devemu --window as a person uses it, headless: an X server of its own
# (Xvfb), clicks with xdotool, the window captured with import.
#   1. Three clicks on a 600x400 panel at scale 1: six Point lines, each
#      click's point at the press and at the lift, and the window then shows
#      exactly the framebuffer, plus marks included.
#   2. Closing the window ends the run with status 0, the device log showing
#      the touchscreen gone.
#   3. A coordinate list: the window shows the framebuffer's pixels; the same
#      list with every refresh refused by /dev/disp leaves the window as it
#      was, as on a panel.
#   4. The window follows the screen size the driver reports after the depth
#      change (--after-panel).
#   5. Whatever takes the window away unplugs the touchscreen and fbpoke
#      tears down as usual: the runner killed, the window destroyed by
#      another client, the X server gone; the last two end with the command's
#      status and one line of the runner's. No display at all: "no window",
#      and the run ends by itself.
# Every wait is for something to be seen, against a deadline, and every X
# client runs under a time-out; windows are found by their process alone.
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
servers=""
cleanup() {
    for pid in $servers; do kill "$pid" 2>/dev/null || true; done
    if [ -n "${E2E_KEEP:-}" ]; then echo "check_window: kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

skip() {
    echo "check_window: $1"
    [ -n "${CI:-}" ] && exit 1
    exit 77
}
fail() {
    echo "check_window: $1"
    for pid in $servers; do
        kill -0 "$pid" 2>/dev/null || echo "check_window: the X server $pid had gone"
    done
    exit 1
}
for tool in Xvfb xdotool import "$convert" timeout; do
    command -v "$tool" > /dev/null || skip "no $tool (scripts/install-deps installs it)"
done

# within SECONDS WHAT COMMAND...: until the command succeeds, failing once
# SECONDS have passed.
within() {
    limit=$(($(date +%s) + $1))
    what=$2
    shift 2
    until "$@"; do
        [ "$(date +%s)" -lt "$limit" ] || fail "no $what after the deadline"
        sleep 0.05
    done
}
# An X client, bounded in time.
x() { timeout 10 "$@"; }

# start_server NAME: an X server of its own; DISPLAY names it, its pid in $server.
# It never resets: by default an X server resets when its last client leaves,
# and drops a client that is connecting meanwhile.
start_server() {
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/$1.display" 2> "$work/$1.xvfb.log" &
    server=$!
    servers="$servers $server"
    limit=$(($(date +%s) + 30))
    until [ -s "$work/$1.display" ]; do
        kill -0 "$server" 2>/dev/null && [ "$(date +%s)" -lt "$limit" ] ||
            skip "no X server could be started: $(cat "$work/$1.xvfb.log")"
        sleep 0.05
    done
    DISPLAY=:$(cat "$work/$1.display")
    export DISPLAY
}

refreshes_at_least() { [ "$(grep -c 'ioctl /dev/disp' "$1" 2>/dev/null || true)" -ge "$2" ]; }
points_at_least() { [ "$(grep -c '^Point: ' "$1" 2>/dev/null || true)" -ge "$2" ]; }
# The window of this devemu: the process id SDL gives it, and nothing else.
window_up() { x xdotool search --onlyvisible --pid "$devemu" > "$work/window" 2>/dev/null && [ -s "$work/window" ]; }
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
    within 60 "window for $name" window_up
    window=$(head -n 1 "$work/window")
}

# shows NAME FRAMEBUFFER-BYTES: the window's red channel (the panel's grey
# levels, one byte a pixel) is exactly those bytes; refresh outlines fade.
shows() {
    x import -window "$window" "$work/$1.png" 2> /dev/null &&
        "$convert" "$work/$1.png" -channel R -separate -depth 8 "gray:$work/$1.raw" &&
        cmp -s "$work/$1.raw" "$2"
}

# Escape in the window (found again: X may have given it a new id), until
# the run ends. The key is released whatever happened to the window: a key
# left down would repeat into every window that follows.
press_escape() {
    if window_up; then x xdotool key --window "$(head -n 1 "$work/window")" Escape 2> /dev/null || true; fi
    x xdotool keyup Escape 2> /dev/null || true
    ended "$devemu"
}
# Waits for the run to end; its status in $status.
finish() {
    within 60 "end of the run" ended "$devemu"
    status=0
    wait "$devemu" || status=$?
}
close_window() {
    within 60 "end of the run" press_escape
    finish
}
torn_down() {
    grep -q '^[0-9]* read /dev/input/event2 .* = -1 ENODEV' "$1/log" || fail "$2: the touchscreen was not unplugged"
    tail -n 1 "$1/log" | grep -q 'close /dev/fb0 = 0' || fail "$2: fbpoke did not tear down: $(tail -n 3 "$1/log")"
}

start_server main

# 1 and 2: the pattern, three clicks, then the window closed.
start touch --panel 600x400 --fill 0xff -- "$bin/fbpoke" b
within 60 "pattern" refreshes_at_least "$work/touch/devices/log" 4
n=0
for point in "100 120" "300 200" "500 350"; do
    # shellcheck disable=SC2086
    x xdotool mousemove --window "$window" $point click 1
    n=$((n + 2))
    within 60 "point $point" points_at_least "$work/touch/out" $n
    within 60 "refresh of point $point" refreshes_at_least "$work/touch/devices/log" $((4 + n))
done
head -c 240000 "$work/touch/devices/fb0.raw" > "$work/touch/fb"
within 30 "window showing the framebuffer after three touches" shows touch "$work/touch/fb"
expected="Point: 100×120
Point: 100×120
Point: 300×200
Point: 300×200
Point: 500×350
Point: 500×350"
[ "$(cat "$work/touch/out")" = "$expected" ] || fail "points reported: $(cat "$work/touch/out")"
close_window
[ "$status" = 0 ] || fail "closing the window ended the run with status $status"
torn_down "$work/touch/devices" "closing the window"
echo "check_window: three clicks, six points, the window shows the framebuffer; closing it unplugs the touchscreen"

# 3: a list, its refresh taken and refused; the window held open after the run.
list="10,10r100,50:300,200-400,200:590,390"
start list --hold --panel 600x400 --bpp 8 --fill 0x80 -- "$bin/fbpoke" 0x40 p "$list"
within 60 "refresh of the list" refreshes_at_least "$work/list/devices/log" 1
head -c 240000 "$work/list/devices/fb0.raw" > "$work/list/fb"
within 30 "window showing the list" shows list "$work/list/fb"
close_window
[ "$status" = 0 ] || fail "the list's run ended with status $status"

start refused --hold --panel 600x400 --bpp 8 --fill 0x80 --fail=ioctl:0x402,/dev/disp,EIO -- "$bin/fbpoke" 0x40 p "$list"
within 60 "refused refresh" refreshes_at_least "$work/refused/devices/log" 1
head -c 240000 /dev/zero | tr '\0' '\200' > "$work/refused/before"
within 30 "window as it was" shows refused "$work/refused/before"
head -c 240000 "$work/refused/devices/fb0.raw" | cmp -s - "$work/refused/before" &&
    fail "the list did not change the framebuffer"
close_window
echo "check_window: a list shows the framebuffer in the window; refused, it changes nothing"

# 4: the driver reports a smaller screen after the depth change.
sized() { x xdotool getwindowgeometry --shell "$window" 2> /dev/null | grep -q '^WIDTH=40$' &&
    x xdotool getwindowgeometry --shell "$window" 2> /dev/null | grep -q '^HEIGHT=30$'; }
start resize --panel 64x48 --after-panel 40x30 -- "$bin/fbpoke" b
within 60 "window of 40x30 after the depth change" sized
close_window
[ "$status" = 0 ] || fail "the resized run ended with status $status"
echo "check_window: the window follows the screen size the driver reports"

# 5: the window taken away. The runner killed: fbpoke alone tears down.
start killed --panel 64x48 -- "$bin/fbpoke" b
within 60 "pattern" refreshes_at_least "$work/killed/devices/log" 4
kill -KILL "$devemu"
wait "$devemu" 2> /dev/null || true
tore_down() { tail -n 1 "$work/killed/devices/log" | grep -q 'close /dev/fb0 = 0'; }
within 60 "teardown after the runner was killed" tore_down
torn_down "$work/killed/devices" "the runner killed"

start destroyed --panel 64x48 -- "$bin/fbpoke" b
within 60 "pattern" refreshes_at_least "$work/destroyed/devices/log" 4
x xdotool windowclose "$window" 2> "$work/windowclose.err" || fail "xdotool could not destroy the window: $(cat "$work/windowclose.err")"
finish
[ "$status" = 0 ] || fail "a destroyed window ended the run with status $status"
grep -q '^devemu: the window was destroyed: the touchscreen is unplugged$' "$work/destroyed/err" ||
    fail "a destroyed window: $(cat "$work/destroyed/err")"
torn_down "$work/destroyed/devices" "the window destroyed"

main_display=$DISPLAY
start_server doomed
start lost --panel 64x48 -- "$bin/fbpoke" b
within 60 "pattern" refreshes_at_least "$work/lost/devices/log" 4
kill "$server"
wait "$server" 2> /dev/null || true
servers=${servers% *}  # gone: its process id may be another's by the end
finish
[ "$status" = 0 ] || fail "the X server gone ended the run with status $status"
grep -q '^devemu: the window lost its display: the touchscreen is unplugged$' "$work/lost/err" ||
    fail "the X server gone: $(cat "$work/lost/err")"
torn_down "$work/lost/devices" "the X server gone"
DISPLAY=$main_display

mkdir -p "$work/none"
# shellcheck disable=SC2086
env -u DISPLAY -u WAYLAND_DISPLAY "$runner" --window --quiet --no-png --dir "$work/none/devices" $target \
    --panel 64x48 -- "$bin/fbpoke" b > "$work/none/out" 2> "$work/none/err" &
devemu=$!
finish
[ "$status" = 0 ] || fail "no display ended the run with status $status"
grep -q '^devemu: no window (no display: ' "$work/none/err" || fail "no display: $(cat "$work/none/err")"
torn_down "$work/none/devices" "no display"
echo "check_window: the runner killed, the window destroyed, the X server gone, no display: each unplugs the touchscreen"
