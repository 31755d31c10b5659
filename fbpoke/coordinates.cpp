// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "coordinates.h"

#include "coordinate_list.h"
#include "quotient.h"
#include "refresh.h"
#include "report.h"
#include "status.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace coordinate_list {

// Takes decimal digits only, as each is used unchecked; an empty range gives 0. Accumulation stops
// once magnitude reaches 2^31, so it cannot wrap. For 2147483648 the first nine digits give
// 214748364, equal to tenth, and the last digit 8 is still allowed: the result is INT32_MIN when
// negative, INT32_MAX otherwise.
std::int32_t saturated_integer(const char* digits, const char* end, bool negative)
{
    constexpr std::uint32_t limit = std::uint32_t{1} << 31;
    constexpr std::uint32_t tenth = limit / 10;  // 214748364: one more digit may reach the limit
    std::uint32_t magnitude = 0;
    for (; digits != end && magnitude < limit; ++digits) {
        const auto digit = static_cast<std::uint32_t>(*digits - '0');
        if (magnitude < tenth || (magnitude == tenth && digit <= limit % 10))
            magnitude = magnitude * 10 + digit;
        else
            magnitude = limit;
    }
    if (negative)
        return magnitude >= limit ? INT32_MIN : -static_cast<std::int32_t>(magnitude);
    return magnitude >= limit ? INT32_MAX : static_cast<std::int32_t>(magnitude);
}

namespace {

// Offsets form a half-open range, clipped to memory but not to a row: a span that passes the end
// of its row goes on into the next. An empty or reversed range writes nothing.
void fill_span(const poke_canvas& canvas, std::int64_t start, std::int64_t end)
{
    start = std::max<std::int64_t>(start, 0);
    end = std::min(end, static_cast<std::int64_t>(canvas.memory.size()));
    if (start < end)
        std::memset(canvas.memory.data() + start, canvas.value, static_cast<std::size_t>(end - start));
}

}  // namespace

area area_of(const poke_canvas& canvas)
{
    // The cap keeps the length, and so the row count, within 32 bits.
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(canvas.memory.size(), UINT32_MAX));
    const std::uint32_t pitch = canvas.xres_virtual;
    const auto rows = pitch != 0 ? static_cast<std::uint32_t>(quotient(length, pitch)) : 0;
    // Only whole rows are counted, and a pitch of 0 gives none. The multiplication repeats the
    // value in all four bytes: 0x12 becomes 0x12121212.
    return {canvas.memory.data(), pitch, rows, canvas.value * 0x01010101u};
}

void set_point_clipped(const poke_canvas& canvas, std::int32_t x, std::int32_t y)
{
    // In 64 bits the product cannot wrap. A negative offset turns into a huge unsigned one, so the
    // single comparison rejects both sides.
    const std::int64_t at = std::int64_t{y} * canvas.xres_virtual + x;
    if (static_cast<std::uint64_t>(at) < canvas.memory.size())
        canvas.memory[static_cast<std::size_t>(at)] = canvas.value;
}

// Rows that lie wholly before memory are passed over as one count, found with
// one division; a row that starts past memory ends the loop.
void fill_rows_clipped(const poke_canvas& canvas, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t rows)
{
    const std::int64_t pitch = canvas.xres_virtual;
    if (pitch == 0) {  // every row is the same bytes
        fill_span(canvas, x, x + width);
        return;
    }
    // Row y + k ends at or before offset 0 while (y + k) * pitch + x + width <= 0.
    const std::int64_t end_of_first = y * pitch + x + width;
    std::int64_t skip = 0;
    // With pitch 100, x 0, width 10 and y -3, the first row ends at -290: 290 / 100 + 1 skips
    // three rows, and row 0 is the first drawn.
    if (end_of_first <= 0)
        skip = static_cast<std::int64_t>(quotient(static_cast<std::uint64_t>(-end_of_first), canvas.xres_virtual)) + 1;
    if (width >= pitch && skip < rows) {  // rows run into each other: one range
        fill_span(canvas, (y + skip) * pitch + x, (y + rows - 1) * pitch + x + width);
        return;
    }
    const auto length = static_cast<std::int64_t>(canvas.memory.size());
    for (std::int64_t r = y + skip, last = y + rows; r < last; ++r) {
        const std::int64_t start = r * pitch + x;
        // Starts grow with r, so no later row can reach memory either.
        if (start >= length)
            return;
        fill_span(canvas, start, start + width);
    }
}

}  // namespace coordinate_list

int poke_coordinates(const char* list, const framebuffer& fb, int control_fd, std::uint32_t ink)
{
    if (list == nullptr) {
        write_text(stderr, "No coordinates specified.\n");
        return status_missing_input;
    }
    const auto value = static_cast<std::uint8_t>(ink & 0xFF);
    const poke_canvas canvas{fb.memory, fb.var.xres_virtual, value};
    // The box starts inside out, left and top at the far edges, right and bottom at 0, so that the
    // items drawn set its edges.
    const bounding_box start{saturate_int32(fb.var.xres), 0, saturate_int32(fb.var.yres), 0};
    const bounding_box box = coordinate_list::draw(list, coordinate_list::argument_text{}, canvas, start);
    // Only the low byte decides: ink 0x1FF draws 0xFF and refreshes in mono mode.
    const std::uint32_t mode = value == 0x00 || value == 0xFF ? refresh_mode_mono : refresh_mode_grey;
    send_refresh(control_fd, mode, box.left, box.right, box.top, box.bottom);
    return status_done;
}
