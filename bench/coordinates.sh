#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Whole-process time of fbpoke in coordinate poke mode: a list as long as one
# argument can be (128 KiB) against a one-item list, on a 1872 x 1404 panel,
# each run RUNS times on one prepared device set with the device library
# preloaded directly (no runner in the measured time).
# Each ratio is the median over PAIRS pairs of measurements taken one right
# after the other, so that a change in the machine's load between them counts
# once at most. Starting a process with a 128 KiB argument is itself the
# kernel's work; what the list costs is the 128 KiB list against the same
# 128 KiB argument with a list that ends after its first item, and that
# median must be at most 1.1 (the script then exits 1).
# usage: bench/coordinates.sh BIN_DIR [RUNS [PAIRS]]   (BIN_DIR of a host release build)
set -eu
bin=$1 runs=${2:-50} pairs=${3:-15}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin/devemu" --quiet --prepare --dir "$dir" --panel 1872x1404 --bpp 8 \
    --absent /dev/input/event2 >/dev/null

# Points in a 64 x 64 corner, so that the time is the list's and not the
# first touch of hundreds of framebuffer pages; the spread list shows that cost.
long=$(awk 'BEGIN { s = ""; i = 0; while (length(s) < 131040) { s = s (i % 64) "," (i * 7 % 64) ":"; i++ } printf "%s", s }')
spread=$(awk 'BEGIN { s = ""; i = 0; while (length(s) < 131040) { s = s (i % 1872) "," (i % 1404) ":"; i++ } printf "%s", s }')
short="5,7"
# The same 128 KiB argument with the list ending after its first item: what
# starting a process with so long an argument costs by itself.
unparsed="5,7:$(echo "$long" | tr -c ':' 'x' | cut -c 5-)"
big_rect="0,0r2147483647,2147483647"

measure() {  # prints the mean wall time of one run in microseconds
    LD_PRELOAD="$bin/libdevemu.so" DEVEMU_DIR="$dir" "$bin/spawn_time" "$runs" "$bin/fbpoke" b p "$1" 2>/dev/null
}

# One run first, so that both measurements find the files in the page cache.
measure "$short" >/dev/null
one=$(measure "$short")
longest=$(measure "$long")
unparsed_time=$(measure "$unparsed")
spread_time=$(measure "$spread")
rect=$(measure "$big_rect")
echo "one-item list:          ${one} us per run"
echo "128 KiB list (${#long} bytes): ${longest} us per run"
echo "128 KiB argument, list of one item: ${unparsed_time} us per run (the cost of the argument alone)"
echo "128 KiB list over the whole panel: ${spread_time} us per run"
echo "0,0r2147483647,2147483647: ${rect} us per run"
median() {  # NAME FIRST SECOND: the median of SECOND / FIRST over PAIRS paired runs
    ratios=""
    i=0
    while [ $i -lt "$pairs" ]; do
        a=$(measure "$2")
        b=$(measure "$3")
        ratios="$ratios $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", b / a }')"
        i=$((i + 1))
    done
    echo "$ratios" | tr ' ' '\n' | grep . | sort -n | awk -v name="$1" '{ r[NR] = $1 }
        END { m = r[int((NR + 1) / 2)]
              printf "ratio %s, median of %d pairs: %.3f (from %.3f to %.3f)\n", name, NR, m, r[1], r[NR] > "/dev/stderr"
              print m }'
}
median "128 KiB list / one-item list" "$short" "$long" >/dev/null
median "128 KiB argument, one item / one-item list" "$short" "$unparsed" >/dev/null
parse=$(median "128 KiB list / the same argument ending after one item" "$unparsed" "$long")
if ! awk -v m="$parse" 'BEGIN { exit !(m <= 1.1) }'; then
    echo "  ^ above its bound of 1.1" >&2
    exit 1
fi
echo "  within its bound of 1.1" >&2
