#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Runs the start-up test program under qemu-user on the C library in ROOT and
# compares what it prints with the one right order. Exit 0 when it matches,
# 1 when it does not, 77 (skipped) when ROOT is not there outside CI.
# usage: check_start.sh QEMU ROOT PROGRAM
set -u
qemu=$1 root=$2 program=$3
if [ ! -d "$root/lib" ]; then
    echo "no C library at $root (scripts/install-deps unpacks it)"
    [ -n "${CI:-}" ] && exit 2
    exit 77
fi
expected='preinit
constructor 101
constructor
main
destructor
destructor 101'
got=$("$qemu" -L "$root" "$program")
echo "$got"
[ "$got" = "$expected" ] || { echo "$program on $root: constructors or destructors did not run once each, in order"; exit 1; }
