#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Whole-process time of a tool under devemu (isolation included) against the
# same tool with the device library preloaded by hand, on one prepared device
# set: mmcnotify sending a card event, and fbpoke with no arguments (its
# devices set up and released). Each figure is the mean of RUNS runs
# (spawn_time); the ratio is the median over PAIRS pairs taken one right
# after the other, so that a change in the machine's load counts once at most.
# With --check, exits 1 when a median ratio is above LIMIT (default 2).
# usage: bench/runner_overhead.sh [--check] BIN_DIR [RUNS [PAIRS [LIMIT]]]   (a host release build)
set -eu
check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
bin=$1 runs=${2:-100} pairs=${3:-15} limit=${4:-2}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$bin/devemu" --quiet --prepare --dir "$dir" --panel 64x48 --absent /dev/input/event2 > /dev/null
export ACTION=add DEVNAME=/dev/mmcblk0 DEVTYPE=disk

by_hand() { LD_PRELOAD="$bin/libdevemu.so" DEVEMU_DIR="$dir" "$bin/spawn_time" "$runs" "$@" 2> /dev/null; }
under_devemu() { "$bin/spawn_time" "$runs" "$bin/devemu" --quiet --no-png --reuse --dir "$dir" "$@" 2> /dev/null; }

status=0
for tool in mmcnotify fbpoke; do
    by_hand "$bin/$tool" > /dev/null  # the files into the page cache
    ratios=""
    i=0
    while [ $i -lt "$pairs" ]; do
        a=$(by_hand "$bin/$tool")
        b=$(under_devemu -- "$bin/$tool")
        ratios="$ratios $a:$b"
        i=$((i + 1))
    done
    line=$(echo "$ratios" | tr ' ' '\n' | grep . | awk -F: '{ printf "%.4f %s %s\n", $2 / $1, $1, $2 }' | sort -n |
        awk -v tool="$tool" -v limit="$limit" '{ r[NR] = $1; a[NR] = $2; b[NR] = $3 }
        END { m = int((NR + 1) / 2)
              printf "%s: devemu %d us, by hand %d us; ratio, median of %d pairs: %.2f (from %.2f to %.2f), bound %s\n",
                     tool, b[m], a[m], NR, r[m], r[1], r[NR], limit }')
    echo "$line"
    over=$(echo "$line" | awk -v limit="$limit" '{ for (i = 1; i <= NF; i++) if ($i == "pairs:") exit !($(i + 1) > limit) }' && echo yes || echo no)
    [ "$over" = yes ] && status=1
done
if $check; then
    exit $status
fi
