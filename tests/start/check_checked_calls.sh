#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Runs checked_calls, built with _FORTIFY_SOURCE=2 and the start-up object,
# under qemu-user on the C library in ROOT: it must ask for nothing above
# GLIBC_2.4, FD_SET must set the bit of a descriptor in the set and stop the
# program on one past it, and siglongjmp must restore the signal mask.
# Exit 0 when all hold, 1 when not, 77 (skipped) when ROOT is not there
# outside CI.
# usage: check_checked_calls.sh QEMU ROOT NM PROGRAM
set -u
qemu=$1 root=$2 nm=$3 program=$4
if [ ! -d "$root/lib" ]; then
    echo "no C library at $root (scripts/install-deps unpacks it)"
    [ -n "${CI:-}" ] && exit 2
    exit 77
fi
references=$("$nm" -D --undefined-only "$program")
if ! echo "$references" | grep -q '__printf_chk@'; then
    echo "$program: not built with _FORTIFY_SOURCE"
    exit 1
fi
above=$(echo "$references" | grep '@GLIBC_' | grep -v '@GLIBC_2\.4$' || true)
if [ -n "$above" ]; then
    echo "$program: needs symbol versions above GLIBC_2.4:"
    echo "$above"
    exit 1
fi

got=$("$qemu" -L "$root" "$program" 5)
expected='descriptor 5 set: yes
jumped back with 7, SIGUSR1 unblocked'
echo "$got"
[ "$got" = "$expected" ] || { echo "$program on $root: FD_SET or siglongjmp did not do what they do"; exit 1; }

status=0
message=$("$qemu" -L "$root" "$program" 1024 2>&1 > /dev/null) || status=$?
echo "descriptor 1024: status $status, $message"
# qemu-user ends itself with the program's signal: 128 + SIGABRT.
if [ "$status" != 134 ] || ! echo "$message" | grep -q 'buffer overflow detected'; then
    echo "$program on $root: FD_SET of a descriptor past the set did not stop the program"
    exit 1
fi
