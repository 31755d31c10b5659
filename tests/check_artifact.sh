#!/bin/sh
# A tool must need nothing at run time but the C library, must carry no C++
# runtime (no exception machinery, no type information), and must start no
# other program.
# A static build (fourth argument "static") must need nothing at all.
# usage: check_artifact.sh READELF NM BINARY [static]
set -eu
readelf=$1 nm=$2 binary=$3 kind=${4:-dynamic}

needed=$("$readelf" -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$kind" = static ]; then
    if [ -n "$needed" ] || "$readelf" -l "$binary" | grep -q INTERP; then
        echo "$binary: not a static program:" $needed
        exit 1
    fi
    echo "$binary: static, needs nothing"
    exit 0
fi
if [ "$needed" != "libc.so.6" ]; then
    echo "$binary: NEEDED entries are not libc.so.6 alone:" $needed
    exit 1
fi
# __cxa_finalize comes with the C library's own start-up files, C programs included.
runtime=$("$nm" -D -C "$binary" | grep -v '__cxa_finalize' | grep -E '__cxa_|__gxx_|typeinfo|operator new|operator delete' || true)
if [ -n "$runtime" ]; then
    echo "$binary: uses the C++ runtime:"
    echo "$runtime"
    exit 1
fi
# The tools start nothing and load nothing: no descriptor of theirs can leak
# into another program.
starts=$("$nm" -D --undefined-only "$binary" | grep -E ' (exec[lv]p?e?|fexecve|system|popen|fork|vfork|clone|posix_spawnp?|dlopen)(@|$)' || true)
if [ -n "$starts" ]; then
    echo "$binary: can start or load other code:"
    echo "$starts"
    exit 1
fi
echo "$binary: needs $needed only, starts nothing"
