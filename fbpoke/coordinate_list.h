// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The coordinate list's reader and drawer, written once for the two kinds of
// text it is given: the program's argument, and a view (in the unit tests).

#include "coordinates.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace coordinate_list {

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The text of a list: an argument, which ends in a NUL, or a view, which ends
// where it ends. Either way the reader sees a NUL at the end: it ends every
// number and every item, so that an argument is read with no test of where it
// ends. (A NUL inside a view ends the list there, as it would an argument.)
struct argument_text {
    static char at(const char* p) { return *p; }
};
struct view_text {
    const char* end;
    char at(const char* p) const { return p < end ? *p : '\0'; }
};

// The value of ten or more digits, from `digits` to `end`, stopped at the
// limits of 32 bits.
[[gnu::cold]] std::int32_t saturated_integer(const char* digits, const char* end, bool negative);

// What stands before the digits of a number that does not begin at once:
// white space, then an optional sign. Returns where the digits begin (the
// sign, if any, just before them), or null when no digit follows. Out of
// line, once for the four numbers of an item: few numbers need it.
template <class Text> [[gnu::cold, gnu::noinline]] const char* skip_to_digits(const char* p, Text text)
{
    while (is_space(text.at(p)))
        ++p;
    const char sign = text.at(p);
    if (sign == '+' || sign == '-')
        ++p;
    return static_cast<std::uint32_t>(text.at(p) - '0') <= 9 ? p : nullptr;
}

// One "%d": white space, an optional sign, one or more digits; p is left
// after the digits. Nine digits or fewer (all but the rarest numbers) cannot
// pass 32 bits; more are read again with the limits in view.
template <class Text> inline bool read_integer(const char*& p, Text text, std::int32_t& out)
{
    bool negative = false;
    auto digit = static_cast<std::uint32_t>(text.at(p) - '0');
    if (digit > 9) {  // most numbers begin at once
        const char* const first = skip_to_digits(p, text);
        if (first == nullptr)
            return false;
        p = first;  // past something that is not a digit, so p - 1 is in the text
        negative = text.at(p - 1) == '-';
        digit = static_cast<std::uint32_t>(text.at(p) - '0');
    }
    const char* const digits = p;
    std::uint32_t magnitude = digit;
    while ((digit = static_cast<std::uint32_t>(text.at(++p) - '0')) <= 9)
        magnitude = magnitude * 10 + digit;
    if (p - digits > 9)
        out = saturated_integer(digits, p, negative);
    else
        out = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    return true;
}

// "%d,%d%n": the comma right after the first number.
template <class Text> inline bool read_pair(const char*& p, Text text, std::int32_t& first, std::int32_t& second)
{
    if (!read_integer(p, text, first) || text.at(p) != ',')
        return false;
    ++p;
    return read_integer(p, text, second);
}

// Where the list draws, copied out of the canvas into values of its own: a
// byte stored into memory could be any object reached through a pointer, but
// never one of these. `rows` is how many whole lines of pitch bytes memory
// holds (memory past 4 GiB, which no framebuffer has, is not counted): an
// item inside them needs no other test.
struct area {
    std::uint8_t* memory;
    std::uint32_t pitch;
    std::uint32_t rows;
    std::uint32_t four;  // the pixel value in each byte
};

// Counted once a list.
area area_of(const poke_canvas& canvas);

// A pixel or a rectangle that is not inside the whole lines: exact in 64
// bits, clipped to memory.
[[gnu::cold]] void set_point_clipped(const poke_canvas& canvas, std::int32_t x, std::int32_t y);
[[gnu::cold]] void fill_rows_clipped(const poke_canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width,
                                     std::int64_t rows);

// One pixel, at offset y * pitch + x.
inline void set_point(const area& a, const poke_canvas& canvas, std::int32_t x, std::int32_t y)
{
    const auto column = static_cast<std::uint32_t>(x);
    const auto row = static_cast<std::uint32_t>(y);
    if (column < a.pitch && row < a.rows)
        a.memory[std::size_t{row} * a.pitch + column] = static_cast<std::uint8_t>(a.four);
    else
        set_point_clipped(canvas, x, y);
}

// Sets n bytes: short ranges (most items) with one or two word stores,
// overlapping for fewer than 8; long ones with the C library's memset.
inline void set_bytes(std::uint8_t* at, std::uint32_t four, std::uint32_t n)
{
    if (n >= 4 && n <= 8) {
        std::memcpy(at, &four, 4);
        std::memcpy(at + n - 4, &four, 4);
    } else if (n < 4) {
        for (; n != 0; --n)
            *at++ = static_cast<std::uint8_t>(four);
    } else {
        std::memset(at, static_cast<int>(four & 0xFF), n);
    }
}

// Sets `height` rows of `width` pixels from (x, y). Most items lie inside
// one line and inside the whole lines: each row is then one range.
inline void fill_rows(const area& a, const poke_canvas& canvas, std::int32_t x, std::int32_t y, std::int64_t width,
                      std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return;
    const auto column = static_cast<std::uint32_t>(x);
    const auto row = static_cast<std::uint32_t>(y);
    if (column <= a.pitch && static_cast<std::uint64_t>(width) <= a.pitch - column && row <= a.rows &&
        static_cast<std::uint64_t>(height) <= a.rows - row) {
        std::uint8_t* at = a.memory + std::size_t{row} * a.pitch + column;
        for (auto r = static_cast<std::uint32_t>(height); r != 0; --r, at += a.pitch)
            set_bytes(at, a.four, static_cast<std::uint32_t>(width));
        return;
    }
    fill_rows_clipped(canvas, x, y, width, height);
}

// x + n without wrapping: the box records one past a rectangle's last
// column and row, which may lie past the 32-bit range.
inline std::int32_t saturating_add(std::int32_t x, std::int32_t n)
{
    std::int32_t sum = 0;
    if (__builtin_add_overflow(x, n, &sum))
        return n > 0 ? INT32_MAX : INT32_MIN;
    return sum;
}

// Draws each item and widens the box to the one it names (for a rectangle,
// one past its last column and row); returns the box.
template <class Text> bounding_box draw(const char* p, Text text, const poke_canvas& canvas, bounding_box box)
{
    const area a = area_of(canvas);
    std::int32_t left = box.left;
    std::int32_t right = box.right;
    std::int32_t top = box.top;
    std::int32_t bottom = box.bottom;
    for (;;) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (!read_pair(p, text, x, y))
            break;
        bounding_box item{x, x, y, y};
        const char kind = text.at(p);
        if (kind == '-' || kind == 'r') {
            ++p;
            std::int32_t x2 = 0;
            std::int32_t y2 = 0;
            if (!read_pair(p, text, x2, y2))
                break;
            // What the item fills: a rectangle, or a run along a row or
            // down a column (its far end not set).
            std::int64_t width = x2;
            std::int64_t height = y2;
            if (kind == 'r') {
                item = {x, saturating_add(x, x2), y, saturating_add(y, y2)};
            } else {
                item = {std::min(x, x2), std::max(x, x2), std::min(y, y2), std::max(y, y2)};
                if (y == y2) {
                    width = std::int64_t{item.right} - item.left;
                    height = 1;
                } else if (x == x2) {
                    width = 1;
                    height = std::int64_t{item.bottom} - item.top;
                } else {  // slanted: no line, the two end points the segment names
                    set_point(a, canvas, x, y);
                    set_point(a, canvas, x2, y2);
                    width = 0;
                }
                x = item.left;
                y = item.top;
            }
            fill_rows(a, canvas, x, y, width, height);
        } else {
            set_point(a, canvas, x, y);
        }
        left = std::min(left, item.left);
        right = std::max(right, item.right);
        top = std::min(top, item.top);
        bottom = std::max(bottom, item.bottom);
        if (text.at(p) == ':')
            ++p;
        if (text.at(p) == '\0')
            break;
    }
    return {left, right, top, bottom};
}

}  // namespace coordinate_list
