#!/bin/sh
# Writes the seed corpora: coordinate lists of every kind of item and
# separator, and BMP files of 1, 8 and 24 bits with a few framebuffer shapes.
# usage: seeds.sh MAKE_BMP OUT_DIR
set -eu
make_bmp=$1 out=$2
mkdir -p "$out/coordinates" "$out/bmp"

n=0
# Geometry: rows of 32 (0x20 0x00), 1536 bytes of memory (0x00 0x06), ink 0xff.
for list in "5,7" "10,5-20,5" "4,2-4,6" "2,3-6,9" "3,4r2,3" "3,4r-2,3" "1,1:2,2" "1,1 2,2" \
        "1,1::2,2" "1,2-3,4-5,6" "1,1-" "1,1r5" "-3,-2-40,-2:+1,+1" "0,0r2147483647,2147483647" \
        "99999999999,-99999999999" " 1, 2"; do
    n=$((n + 1))
    printf '\040\000\000\006\377%s' "$list" > "$out/coordinates/seed-$n"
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
