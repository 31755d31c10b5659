#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# The preloaded device library exports exactly the C library's entry points it
# stands in for: any other name it exported would take the place of a
# program's own function of that name.
# usage: check_preload_symbols.sh NM LIBRARY
set -eu
nm=$1 library=$2
expected="__fxstat
__fxstat64
__open64_2
__open_2
__read_chk
close
fstat
fstat64
ioctl
mmap
mmap64
munmap
open
open64
openat
openat64
read
select
sleep
time"
exported=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | LC_ALL=C sort -u)
if [ "$exported" != "$expected" ]; then
    echo "$library exports other names than its entry points:"
    echo "$exported" | grep -vxF "$expected" || true
    echo "(and lacks:)"
    echo "$expected" | grep -vxF "$exported" || true
    exit 1
fi
echo "$library: exports its $(echo "$expected" | wc -l) entry points and nothing else"
