#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# The preloaded device library exports exactly the C library's entry points it
# stands in for: any other name it exported would take the place of a
# program's own function of that name. And it needs the C library alone:
# libc.so.6, and on ARM libdl.so.2 too, where dlsym lives before glibc 2.34
# (the library loads on 2.31 as the tools do).
# usage: check_preload_symbols.sh READELF NM LIBRARY
set -eu
readelf=$1 nm=$2 library=$3
needed=$("$readelf" -d "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | LC_ALL=C sort | tr '\n' ' ')
case "$needed" in
"libc.so.6 " | "libc.so.6 libdl.so.2 ") ;;
*)
    echo "$library needs more than the C library: $needed"
    exit 1
    ;;
esac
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
echo "$library: needs $needed only, exports its $(echo "$expected" | wc -l) entry points and nothing else"
