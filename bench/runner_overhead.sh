#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Whole-process time of a tool under devemu (isolation included) against the
# same tool with the device library preloaded by hand, on one prepared device
# set: mmcnotify sending a card event, and fbpoke with no arguments (its
# devices set up and released). Beside them, the floor: the same tool under
# least_runner, the least a runner of two processes does (the runner's own
# isolation, exec and wait, nothing checked), so that what devemu adds above
# any such design shows. Each figure is the mean of RUNS runs (spawn_time);
# a ratio is the median over PAIRS rounds taken one right after the other,
# so that a change in the machine's load counts once at most.
# With --check, exits 1 when devemu's median ratio is above LIMIT (default 2).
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
under_least() { by_hand "$bin/least_runner" "$@"; }

status=0
for tool in mmcnotify fbpoke; do
    by_hand "$bin/$tool" > /dev/null  # the files into the page cache
    rounds=""
    i=0
    while [ $i -lt "$pairs" ]; do
        a=$(by_hand "$bin/$tool")
        b=$(under_devemu -- "$bin/$tool")
        c=$(under_least "$bin/$tool")
        rounds="$rounds $a:$b:$c"
        i=$((i + 1))
    done
    # The median of each ratio on its own: by hand, devemu, the floor, and
    # both ratios, each sorted apart.
    line=$(echo "$rounds" | tr ' ' '\n' | grep . | awk -F: -v tool="$tool" -v limit="$limit" '
        function median(list, n,    i, j, t) {
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && list[j - 1] > list[j]; j--) { t = list[j]; list[j] = list[j - 1]; list[j - 1] = t }
            return list[int((n + 1) / 2)]
        }
        { n++; a[n] = $1; b[n] = $2; c[n] = $3; r[n] = $2 / $1; f[n] = $3 / $1; lo = (n == 1 || r[n] < lo) ? r[n] : lo; hi = (n == 1 || r[n] > hi) ? r[n] : hi }
        END {
            printf "%s: devemu %d us, floor %d us, by hand %d us; ratio, median of %d pairs: %.2f (from %.2f to %.2f), bound %s; floor ratio %.2f\n",
                   tool, median(b, n), median(c, n), median(a, n), n, median(r, n), lo, hi, limit, median(f, n)
        }')
    echo "$line"
    over=$(echo "$line" | awk -v limit="$limit" '{ for (i = 1; i <= NF; i++) if ($i == "pairs:") exit !($(i + 1) > limit) }' && echo yes || echo no)
    [ "$over" = yes ] && status=1
done
if $check; then
    exit $status
fi
