#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# A tool must need nothing at run time but the C library, must carry no C++
# runtime (no exception machinery, no type information), and must start no
# other program.
# It must be a position-independent executable without text relocations,
# linked with RELRO and BIND_NOW, and,
# given a FLOOR (the ARM builds: 2.4), ask the C library for no symbol version
# above GLIBC_FLOOR and for no version of the C++ runtime or libgcc_s at all.
# A static build (fourth argument "static") must need nothing at all.
# usage: check_artifact.sh READELF NM BINARY [static | FLOOR]
set -eu
readelf=$1 nm=$2 binary=$3 kind=${4:-dynamic}
floor=
case $kind in
    static | dynamic) ;;
    *) floor=$kind kind=dynamic ;;
esac

needed=$("$readelf" -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ "$kind" = static ]; then
    if [ -n "$needed" ] || "$readelf" -l "$binary" | grep -q INTERP; then
        echo "$binary: not a static program:" $needed
        exit 1
    fi
    # Nothing is bound at run time, so BIND_NOW has nothing to say; the
    # tables the start-up code relocates are still made read-only.
    if ! "$readelf" -lW "$binary" | grep -q GNU_RELRO; then
        echo "$binary: not linked with -z relro"
        exit 1
    fi
    echo "$binary: static, needs nothing, RELRO"
    exit 0
fi
# On ARM the stack protector's canary, __stack_chk_guard, is the loader's:
# the program's own interpreter may be needed beside the C library.
loader=$("$readelf" -lW "$binary" | sed -n 's|.*Requesting program interpreter: .*/\([^/]*\)\]$|\1|p')
libraries=$(echo "$needed" | grep -vx -e libc.so.6 -e "$loader" || true)
if ! echo "$needed" | grep -qx libc.so.6 || [ -n "$libraries" ]; then
    echo "$binary: NEEDED entries are not libc.so.6 and its loader alone:" $needed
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
if ! "$readelf" -h "$binary" | grep -q 'Type: *DYN' || ! "$readelf" -d "$binary" | grep -q 'Flags:.* PIE'; then
    echo "$binary: not a position-independent executable"
    exit 1
fi
if "$readelf" -d "$binary" | grep -q TEXTREL; then
    echo "$binary: has text relocations"
    exit 1
fi
# Hardened: every relocation done before main (BIND_NOW) and its tables then
# read-only (GNU_RELRO).
if ! "$readelf" -d "$binary" | grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' ||
    ! "$readelf" -lW "$binary" | grep -q GNU_RELRO; then
    echo "$binary: not linked with -z relro -z now"
    exit 1
fi
versions=""
if [ -n "$floor" ]; then
    # nm -D names each undefined symbol with the version it binds: fstat@GLIBC_2.33.
    refs=$("$nm" -D --undefined-only "$binary" | sed -n 's/.* \([^ @]*\)@@*\([A-Z_]*\)_\([0-9][0-9.]*\)$/\1 \2 \3/p')
    above=$(echo "$refs" | while read -r symbol space version; do
        [ -n "$symbol" ] || continue
        if [ "$space" != GLIBC ]; then
            echo "$symbol@${space}_$version"
        elif [ "$(printf '%s\n%s\n' "$floor" "$version" | sort -V | tail -n 1)" != "$floor" ]; then
            echo "$symbol@GLIBC_$version"
        fi
    done)
    if [ -n "$above" ]; then
        echo "$binary: needs symbol versions above GLIBC_$floor:"
        echo "$above"
        exit 1
    fi
    if ! "$readelf" -d "$binary" | grep -q '(HASH)'; then
        echo "$binary: no SysV hash table, which loaders before GLIBC_2.5 need"
        exit 1
    fi
    highest=$(echo "$refs" | awk '$2 == "GLIBC" { print $3 }' | sort -uV | tail -n 1)
    versions=", highest symbol version GLIBC_$highest (floor GLIBC_$floor)"
fi
echo "$binary: needs" $needed "only, starts nothing, PIE without text relocations, RELRO, BIND_NOW$versions"
