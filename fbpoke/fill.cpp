// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "fill.h"

#include <cstring>
#include <memory>

void fill_words(std::uint8_t* at, std::size_t count, std::uint32_t word)
{
    // An 8-byte store needs an 8-byte aligned address on the older cores.
    if (count != 0 && reinterpret_cast<std::uintptr_t>(at) % 8 != 0) {
        std::memcpy(std::assume_aligned<4>(at), &word, 4);
        at += 4;
        --count;
    }
    const std::uint64_t pair = word | std::uint64_t{word} << 32;
    // Sixteen stores a round: the loop's own test costs a sixteenth of each.
    constexpr std::size_t unrolled = 16;
    for (std::size_t rounds = count / (2 * unrolled); rounds != 0; --rounds, at += unrolled * 8) {
#pragma GCC unroll 16
        for (std::size_t k = 0; k < unrolled; ++k)
            std::memcpy(std::assume_aligned<8>(at + k * 8), &pair, 8);
    }
    for (std::size_t words = count % (2 * unrolled); words != 0; --words, at += 4)
        std::memcpy(std::assume_aligned<4>(at), &word, 4);
}

void fill_bytes(std::span<std::uint8_t> memory, std::uint8_t value)
{
    std::uint8_t* at = memory.data();
    std::size_t n = memory.size();
    for (; n != 0 && reinterpret_cast<std::uintptr_t>(at) % 4 != 0; --n)
        *at++ = value;
    fill_words(at, n / 4, value * 0x01010101u);
    at += n / 4 * 4;
    for (n %= 4; n != 0; --n)
        *at++ = value;
}
