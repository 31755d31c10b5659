// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The test pattern as it is defined, store by store: the model that the
// fill, in memory and on the emulated device, must match. Rows of
// xres_virtual 32-bit words, a store every column_step words, a row in every
// row_step, each store's bytes little-endian and kept below the end of
// memory; the model stops at the first store that reaches it.

#include <cstdint>

// memory: a byte container of the memory's length (its bytes before the
// fill are the caller's); next(): each store's value, in store order.
template <typename Bytes, typename Next>
void model_pattern(Bytes& memory, std::uint32_t xres_virtual, std::uint32_t yres_virtual, std::uint32_t column_step,
                   std::uint32_t row_step, Next next)
{
    const std::uint64_t length = memory.size();
    std::uint64_t cursor = 0;  // in words
    for (std::uint32_t row = 0; row < yres_virtual; row += row_step) {
        for (std::uint32_t column = 0; column < xres_virtual; column += column_step, cursor += column_step) {
            if (cursor * 4 >= length)
                return;
            const std::uint32_t value = next();
            for (std::uint64_t b = 0; b < 4 && cursor * 4 + b < length; ++b)
                memory[static_cast<std::size_t>(cursor * 4 + b)] =
                    static_cast<typename Bytes::value_type>(value >> (8 * b));
        }
        cursor += std::uint64_t{row_step - 1u} * xres_virtual;
    }
}
