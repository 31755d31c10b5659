// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "coordinates.h"

#include "refresh.h"
#include "status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One "%d": white space, an optional sign, one or more digits, from p up to
// end; p is left after the digits. The magnitude is kept in 32 bits: past
// 2^31 it stops there, which is as far as either limit needs. (A local
// cursor: through a reference, every character read could change it.)
inline bool read_integer(const char*& cursor, const char* end, std::int32_t& out)
{
    const char* p = cursor;
    if (p >= end)
        return false;
    char c = *p;
    bool negative = false;
    if (!is_digit(c)) {  // most numbers begin at once; else white space, then a sign
        while (is_space(c)) {
            if (++p >= end) {
                cursor = p;
                return false;
            }
            c = *p;
        }
        if (c == '+' || c == '-') {
            negative = c == '-';
            if (++p >= end) {
                cursor = p;
                return false;
            }
            c = *p;
        }
        if (!is_digit(c)) {
            cursor = p;
            return false;
        }
    }
    constexpr std::uint32_t limit = std::uint32_t{1} << 31;
    constexpr std::uint32_t tenth = limit / 10;  // 214748364: one more digit may reach the limit
    auto magnitude = static_cast<std::uint32_t>(c - '0');
    for (++p; p < end && is_digit(*p); ++p) {
        const auto digit = static_cast<std::uint32_t>(*p - '0');
        if (magnitude < tenth)
            magnitude = magnitude * 10 + digit;
        else
            magnitude = magnitude == tenth && digit <= limit % 10 ? magnitude * 10 + digit : limit;
    }
    cursor = p;
    if (negative)
        out = magnitude >= limit ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
    else
        out = magnitude >= limit ? INT32_MAX : static_cast<std::int32_t>(magnitude);
    return true;
}

inline bool read_pair_at(const char*& p, const char* end, std::int32_t& first, std::int32_t& second)
{
    if (!read_integer(p, end, first) || p >= end || *p != ',')
        return false;
    ++p;
    return read_integer(p, end, second);
}

std::int64_t floor_div(std::int64_t a, std::int64_t b)  // b > 0
{
    const std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

std::int64_t ceil_div(std::int64_t a, std::int64_t b)  // b > 0
{
    return -floor_div(-a, b);
}

void fill_span(const poke_canvas& canvas, std::int64_t start, std::int64_t end)
{
    const auto length = static_cast<std::int64_t>(canvas.memory.size());
    start = std::max<std::int64_t>(start, 0);
    end = std::min(end, length);
    if (start < end)
        std::memset(canvas.memory.data() + start, canvas.value, static_cast<std::size_t>(end - start));
}

void widen_point(bounding_box& box, std::int32_t x, std::int32_t y)
{
    box.left = std::min(box.left, x);
    box.right = std::max(box.right, x);
    box.top = std::min(box.top, y);
    box.bottom = std::max(box.bottom, y);
}

// One pixel: its byte offset is exact in 64 bits (one multiply), and the one
// test keeps it inside memory.
void set_point(const poke_canvas& canvas, std::int32_t x, std::int32_t y)
{
    const std::int64_t at = std::int64_t{y} * canvas.xres_virtual + x;
    if (static_cast<std::uint64_t>(at) < canvas.memory.size())
        canvas.memory[static_cast<std::size_t>(at)] = canvas.value;
}

void widen(bounding_box& box, std::int64_t left, std::int64_t right, std::int64_t top, std::int64_t bottom)
{
    box.left = std::min(box.left, saturate_int32(left));
    box.right = std::max(box.right, saturate_int32(right));
    box.top = std::min(box.top, saturate_int32(top));
    box.bottom = std::max(box.bottom, saturate_int32(bottom));
}

// Sets n bytes: short ranges (most items) four bytes a store, with no call;
// long ones with the C library's memset.
inline void set_bytes(std::uint8_t* at, std::uint8_t value, std::uint32_t n)
{
    if (n >= 64) {
        std::memset(at, value, n);
        return;
    }
    const std::uint32_t four = value * 0x01010101u;
    if (n >= 4 && n <= 8) {  // two stores, overlapping for fewer than 8
        std::memcpy(at, &four, 4);
        std::memcpy(at + n - 4, &four, 4);
        return;
    }
    for (; n >= 4; n -= 4, at += 4)
        std::memcpy(at, &four, 4);
    for (; n != 0; --n)
        *at++ = value;
}

// A run of width pixels in row y from column x, when it lies inside one line
// and inside memory (most runs do): one range, found with one multiply.
// Returns false, writing nothing, for any other run.
inline bool fill_run_inside(const poke_canvas& canvas, std::int32_t x, std::int32_t y, std::uint32_t width)
{
    const std::uint32_t pitch = canvas.xres_virtual;
    if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) > pitch || width > pitch - static_cast<std::uint32_t>(x))
        return false;
    const std::uint64_t start = std::uint64_t{static_cast<std::uint32_t>(y)} * pitch + static_cast<std::uint32_t>(x);
    if (start + width > canvas.memory.size())
        return false;
    set_bytes(canvas.memory.data() + start, canvas.value, width);
    return true;
}

void draw_segment(const poke_canvas& canvas, bounding_box& box, std::int32_t x, std::int32_t y, std::int32_t x2,
                  std::int32_t y2)
{
    const std::int32_t lx = std::min(x, x2);
    const std::int32_t gx = std::max(x, x2);
    const std::int32_t ly = std::min(y, y2);
    const std::int32_t gy = std::max(y, y2);
    if (y == y2) {
        const std::int64_t width = std::int64_t{gx} - lx;
        if (!fill_run_inside(canvas, lx, y, static_cast<std::uint32_t>(width)))
            fill_rows(canvas, lx, y, width, 1);
    } else if (x == x2)
        fill_rows(canvas, x, ly, 1, std::int64_t{gy} - ly);
    else {
        // No line between them: the two end points the segment names.
        set_point(canvas, x, y);
        set_point(canvas, x2, y2);
    }
    // Its ends are 32-bit values already: nothing to saturate.
    box.left = std::min(box.left, lx);
    box.right = std::max(box.right, gx);
    box.top = std::min(box.top, ly);
    box.bottom = std::max(box.bottom, gy);
}

}  // namespace

bool read_pair(std::string_view text, std::size_t& pos, std::int32_t& first, std::int32_t& second)
{
    const char* p = text.data() + pos;
    const bool read = read_pair_at(p, text.data() + text.size(), first, second);
    pos = static_cast<std::size_t>(p - text.data());
    return read;
}

void fill_rows(const poke_canvas& canvas, std::int64_t column, std::int64_t row, std::int64_t width, std::int64_t rows)
{
    if (width <= 0 || rows <= 0)
        return;
    const std::int64_t pitch = canvas.xres_virtual;
    const auto length = static_cast<std::int64_t>(canvas.memory.size());
    // Most items lie inside one line's width and inside memory: each row is
    // then one range, with no clipping to compute.
    if (column >= 0 && row >= 0 && column + width <= pitch &&
        static_cast<std::uint64_t>(row + rows) * static_cast<std::uint64_t>(pitch) <=
            static_cast<std::uint64_t>(length)) {
        std::uint8_t* at = canvas.memory.data() + row * pitch + column;
        for (std::int64_t r = 0; r < rows; ++r, at += pitch)
            set_bytes(at, canvas.value, static_cast<std::uint32_t>(width));
        return;
    }
    std::int64_t last = row + rows - 1;
    if (pitch == 0) {  // every row is the same bytes
        fill_span(canvas, column, column + width);
        return;
    }
    // Only rows whose range [r * pitch + column, r * pitch + column + width)
    // meets memory: the products below then stay within a few times its length.
    row = std::max(row, floor_div(-(column + width), pitch) + 1);
    last = std::min(last, ceil_div(length - column, pitch) - 1);
    if (row > last)
        return;
    if (width >= pitch) {  // rows run into each other: one range
        fill_span(canvas, row * pitch + column, last * pitch + column + width);
        return;
    }
    for (std::int64_t r = row; r <= last; ++r)
        fill_span(canvas, r * pitch + column, r * pitch + column + width);
}

bounding_box draw_coordinates(std::string_view list, const poke_canvas& canvas, bounding_box box)
{
    const char* p = list.data();
    const char* const end = p + list.size();
    for (;;) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (!read_pair_at(p, end, x, y))
            break;
        const char kind = p < end ? *p : '\0';
        if (kind == '-' || kind == 'r') {
            ++p;
            std::int32_t a = 0;
            std::int32_t b = 0;
            if (!read_pair_at(p, end, a, b))
                break;
            if (kind == '-') {
                draw_segment(canvas, box, x, y, a, b);
            } else {
                fill_rows(canvas, x, y, a, b);
                widen(box, x, std::int64_t{x} + a, y, std::int64_t{y} + b);
            }
        } else {
            set_point(canvas, x, y);
            widen_point(box, x, y);
        }
        if (p < end && *p == ':')
            ++p;
        if (p >= end)
            break;
    }
    return box;
}

int poke_coordinates(const char* list, const framebuffer& fb, int control_fd, std::uint32_t ink)
{
    if (list == nullptr) {
        std::fputs("No coordinates specified.\n", stderr);
        return status_missing_input;
    }
    const auto value = static_cast<std::uint8_t>(ink & 0xFF);
    const poke_canvas canvas{fb.memory, fb.var.xres_virtual, value};
    const bounding_box start{saturate_int32(fb.var.xres), 0, saturate_int32(fb.var.yres), 0};
    const bounding_box box = draw_coordinates(list, canvas, start);
    if (value == 0x00 || value == 0xFF)
        refresh_mono(control_fd, box.left, box.right, box.top, box.bottom);
    else
        refresh_grey(control_fd, box.left, box.right, box.top, box.bottom);
    return status_done;
}
