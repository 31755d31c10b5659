#include "coordinates.h"

#include "refresh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int no_coordinates_status = 10;

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One "%d": white space, an optional sign, one or more digits.
bool read_integer(std::string_view text, std::size_t& pos, std::int32_t& out)
{
    while (pos < text.size() && is_space(text[pos]))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    if (pos >= text.size() || !is_digit(text[pos]))
        return false;
    constexpr std::int64_t limit = std::int64_t{INT32_MAX} + 1;
    std::int64_t magnitude = 0;
    for (; pos < text.size() && is_digit(text[pos]); ++pos)
        if (magnitude < limit)
            magnitude = magnitude * 10 + (text[pos] - '0');
    const std::int64_t value = negative ? -magnitude : magnitude;
    out = saturate_int32(value);
    return true;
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

void widen(bounding_box& box, std::int64_t left, std::int64_t right, std::int64_t top, std::int64_t bottom)
{
    box.left = std::min(box.left, saturate_int32(left));
    box.right = std::max(box.right, saturate_int32(right));
    box.top = std::min(box.top, saturate_int32(top));
    box.bottom = std::max(box.bottom, saturate_int32(bottom));
}

void draw_segment(const poke_canvas& canvas, bounding_box& box, std::int32_t x, std::int32_t y, std::int32_t x2,
                  std::int32_t y2)
{
    const std::int64_t lx = std::min(x, x2);
    const std::int64_t gx = std::max(x, x2);
    const std::int64_t ly = std::min(y, y2);
    const std::int64_t gy = std::max(y, y2);
    if (y == y2)
        fill_rows(canvas, lx, y, gx - lx, 1);
    else if (x == x2)
        fill_rows(canvas, x, ly, 1, gy - ly);
    else {
        // No line between them: the two end points the segment names.
        fill_rows(canvas, x, y, 1, 1);
        fill_rows(canvas, x2, y2, 1, 1);
    }
    widen(box, lx, gx, ly, gy);
}

}  // namespace

bool read_pair(std::string_view text, std::size_t& pos, std::int32_t& first, std::int32_t& second)
{
    if (!read_integer(text, pos, first))
        return false;
    if (pos >= text.size() || text[pos] != ',')
        return false;
    ++pos;
    return read_integer(text, pos, second);
}

void fill_rows(const poke_canvas& canvas, std::int64_t column, std::int64_t row, std::int64_t width, std::int64_t rows)
{
    if (width <= 0 || rows <= 0)
        return;
    const std::int64_t pitch = canvas.xres_virtual;
    const auto length = static_cast<std::int64_t>(canvas.memory.size());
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
    std::size_t pos = 0;
    for (;;) {
        std::int32_t x = 0;
        std::int32_t y = 0;
        if (!read_pair(list, pos, x, y))
            break;
        const char kind = pos < list.size() ? list[pos] : '\0';
        if (kind == '-' || kind == 'r') {
            ++pos;
            std::int32_t a = 0;
            std::int32_t b = 0;
            if (!read_pair(list, pos, a, b))
                break;
            if (kind == '-') {
                draw_segment(canvas, box, x, y, a, b);
            } else {
                fill_rows(canvas, x, y, a, b);
                widen(box, x, std::int64_t{x} + a, y, std::int64_t{y} + b);
            }
        } else {
            fill_rows(canvas, x, y, 1, 1);
            widen(box, x, x, y, y);
        }
        if (pos < list.size() && list[pos] == ':')
            ++pos;
        if (pos >= list.size())
            break;
    }
    return box;
}

int poke_coordinates(const char* list, const framebuffer& fb, int control_fd, std::uint32_t ink)
{
    if (list == nullptr) {
        std::fputs("No coordinates specified.\n", stderr);
        return no_coordinates_status;
    }
    const auto value = static_cast<std::uint8_t>(ink & 0xFF);
    const poke_canvas canvas{fb.memory, fb.var.xres_virtual, value};
    const bounding_box start{saturate_int32(fb.var.xres), 0, saturate_int32(fb.var.yres), 0};
    const bounding_box box = draw_coordinates(list, canvas, start);
    if (value == 0x00 || value == 0xFF)
        refresh_mono(control_fd, box.left, box.right, box.top, box.bottom);
    else
        refresh_grey(control_fd, box.left, box.right, box.top, box.bottom);
    return 0;
}
