// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The pattern's rows: what a fill does once, or once a row. The stores
// themselves and the generator are in pattern_stores.cpp.
#include "pattern.h"

#include "pattern_stores.h"
#include "quotient.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t word = 4;

// Up to `count` stores from at, stride bytes apart, at any alignment, ending
// with memory: a store that reaches its end writes the bytes that lie inside.
// `room` (not 0) is what memory holds from at; no more stores than its bytes
// can start in it, and a stride past it leaves room for one.
void store_to_end(std::uint8_t* at, std::uint32_t room, std::uint64_t count, std::uint64_t stride, std::uint32_t ink,
                  random_state* random)
{
    auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
    const auto step = static_cast<std::uint32_t>(std::min<std::uint64_t>(stride, room));
    for (; n != 0; --n, at += step, room -= step) {
        const std::uint32_t value = random != nullptr ? next_random(*random) : ink;
        std::memcpy(at, &value, std::min(room, word));
        if (room <= step)
            return;
    }
}

}  // namespace

void fill_pattern(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, std::uint32_t yres_virtual,
                  std::uint32_t column_step, std::uint32_t row_step, std::uint32_t ink, random_state* random)
{
    if (xres_virtual == 0 || yres_virtual == 0 || column_step == 0 || row_step == 0)
        return;
    // Per store everything is 32 bits wide; per row, 64 bits, so that no
    // input can wrap a cursor.
    const std::uint64_t length = std::min<std::uint64_t>(memory.size(), UINT32_MAX);
    const std::uint64_t stores_per_row = quotient(std::uint64_t{xres_virtual} + column_step - 1, column_step);
    std::uint64_t rows = quotient(std::uint64_t{yres_virtual} + row_step - 1, row_step);
    // The column counter ends a row at stores_per_row * column_step; the
    // cursor then skips row_step - 1 rows of xres_virtual words.
    const std::uint64_t row_bytes = (stores_per_row * column_step + std::uint64_t{row_step - 1u} * xres_virtual) * word;
    std::uint64_t stores = stores_per_row;
    // With steps 1 and 1 the rows follow one another: one run of words.
    if (column_step == 1 && row_step == 1) {
        stores *= rows;
        rows = 1;
    }
    const std::uint64_t stride = std::uint64_t{column_step} * word;
    const bool aligned = reinterpret_cast<std::uintptr_t>(memory.data()) % word == 0;
    std::uint64_t start = 0;
    for (std::uint64_t i = 0; i < rows && start < length; ++i, start += row_bytes) {
        const std::uint64_t room = length - start;
        // A row wholly inside memory (stores <= room keeps the product small).
        if (aligned && stores <= room && (stores - 1) * stride + word <= room)
            store_run(memory.data() + start, static_cast<std::uint32_t>(stores), column_step, ink, random);
        else
            store_to_end(memory.data() + start, static_cast<std::uint32_t>(room), stores, stride, ink, random);
    }
}
