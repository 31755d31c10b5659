#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: The panel tools authors
# Writes the seed corpora: coordinate lists of every kind of item and
# separator, and BMP files of 1, 8 and 24 bits with a few framebuffer shapes.
# usage: seeds.sh MAKE_BMP OUT_DIR
set -eu
make_bmp=$1 out=$2
mkdir -p "$out/coordinates" "$out/bmp" "$out/touch" "$out/pattern"

n=0
# Geometry: rows of 32 (0x20 0x00), 1536 bytes of memory (0x00 0x06), a
# visible 32 x 24 screen, ink 0x7f (the memory against its lower guard page).
for list in "5,7" "10,5-20,5" "4,2-4,6" "2,3-6,9" "3,4r2,3" "3,4r-2,3" "1,1:2,2" "1,1 2,2" \
        "1,1::2,2" "1,2-3,4-5,6" "1,1-" "1,1r5" "-3,-2-40,-2:+1,+1" "0,0r2147483647,2147483647" \
        "99999999999,-99999999999" " 1, 2"; do
    n=$((n + 1))
    printf '\040\000\000\006\040\030\177%s' "$list" > "$out/coordinates/seed-$n"
done

# Geometry: lines of 600 (0x58 0x02), 4800 bytes of memory (0xc0 0x12).
n=0
for shape in "10 2 8" "33 3 1" "101 2 24" "800 3 8" "16 40 8"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    "$make_bmp" "$out/bmp/picture" $shape
    { printf '\130\002\300\022'; cat "$out/bmp/picture"; } > "$out/bmp/seed-$n"
done
rm "$out/bmp/picture"
printf '\130\002\300\022\211PNG\r\n\032\n' > "$out/bmp/seed-png"
printf '\130\002\300\022hello' > "$out/bmp/seed-text"
printf '\130\002\300\022B' > "$out/bmp/seed-one-byte"

# Touch streams: rows of 16, 256 bytes of memory; chunks of 16-byte events
# (whole on the device, short on a 64-bit host) and of 24-byte ones: x 5,
# y 3, SYN_MT_REPORT, a key, a slot, then a short read.
event16() {  # type code value: a chunk of one 16-byte event, as on the device
    printf '\017\000\000\000\000\000\000\000\000'
    printf "\\$(printf %03o "$1")\\000\\$(printf %03o "$2")\\000\\$(printf %03o "$3")\\000\\000\\000"
}
{
    printf '\020\000\000\001'
    event16 3 53 5; event16 3 54 3; event16 0 2 0; event16 1 74 1; event16 3 47 1
    printf '\007abcdefg'
} > "$out/touch/seed-16"
{
    printf '\020\000\000\001'
    for v in 5 3; do
        printf '\027'; printf '\000%.0s' 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
        printf "\\003\\000\\$(printf %03o $((53 + (v == 3))))\\000\\$(printf %03o "$v")\\000\\000\\000"
    done
} > "$out/touch/seed-24"

# Patterns: 16 x 8, 758 x 4 with X, 1872 x 1404; memory lengths around them.
printf '\020\000\010\000\000\000\002\000\000\021\042\063\104\001' > "$out/pattern/seed-16x8"
printf '\366\002\004\000\004\200\057\000\002\377\000\000\000\002' > "$out/pattern/seed-758x4"
printf '\120\007\174\005\000\000\000\050\000\021\042\063\104\003' > "$out/pattern/seed-1872x1404"
printf '\007\000\005\000\003\310\000\000\001\000\000\000\000\007' > "$out/pattern/seed-random"
