// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The stores of the pattern, every word of a fill, and the generator that
// feeds them (its seeding too: srandom's division by a constant is a
// multiply at this optimisation level, a library call when built for size).
#include "pattern_stores.h"

#include "fill.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr std::uint32_t word = 4;
constexpr std::uint32_t degree = random_degree;
constexpr std::uint32_t separation = random_separation;
constexpr std::uint32_t discarded = 10 * degree;  // srandom's warm-up

// A store of one word at a word-aligned address.
inline void store(std::uint8_t* at, std::uint32_t value) { std::memcpy(std::assume_aligned<word>(at), &value, word); }

// Stores `count` words of ink from a word-aligned address, Step words apart.
// The loop is unrolled so that each store costs one instruction and a
// sixteenth of the loop's test.
template <std::uint32_t Step> void store_constant(std::uint8_t* at, std::uint32_t count, std::uint32_t ink)
{
    constexpr std::size_t stride = std::size_t{Step} * word;
    constexpr std::uint32_t unrolled = 16;
    for (std::uint32_t blocks = count / unrolled; blocks != 0; --blocks, at += unrolled * stride) {
#pragma GCC unroll 16
        for (std::uint32_t k = 0; k < unrolled; ++k)
            store(at + std::size_t{k} * stride, ink);
    }
    for (std::uint32_t k = count % unrolled; k != 0; --k, at += stride)
        store(at, ink);
}

// Stores `count` values of the generator from a word-aligned address, one
// after the other, making them in place. Each word is the table's word at
// its place plus the word made three before it. The three made last are
// kept in registers, one for each place modulo 3, so that a value costs one
// load, one add and two stores; a round of 31 is ten steps of three and one
// more, after which the registers take their places one further on.
[[gnu::noinline]] void store_random_words(std::uint8_t* at, std::uint32_t count, random_state& state)
{
    for (; count != 0 && state.next != 0; --count, at += word)
        store(at, next_random(state));
    // At place j of a round, a holds the value made last at a place j mod 3
    // below, b at one above that, c at two above.
    std::uint32_t a = state.r[degree - 3];
    std::uint32_t b = state.r[degree - 2];
    std::uint32_t c = state.r[degree - 1];
    for (; count >= degree; count -= degree) {
        std::uint32_t* r = state.r;
        for (std::uint32_t k = 0; k < degree / 3; ++k, r += 3, at += std::size_t{3} * word) {
            a += r[0];
            r[0] = a;
            store(at, a >> 1);
            b += r[1];
            r[1] = b;
            store(at + word, b >> 1);
            c += r[2];
            r[2] = c;
            store(at + std::size_t{2} * word, c >> 1);
        }
        a += r[0];  // place 30, from place 27
        r[0] = a;
        store(at, a >> 1);
        at += word;
        // Places 28, 29 and 30 are the three last made, for places 0, 1 and 2.
        const std::uint32_t last = a;
        a = b;
        b = c;
        c = last;
    }
    for (; count != 0; --count, at += word)
        store(at, next_random(state));
}

// The same Step words apart (0: stride bytes apart): r[j] += r[j - 3] for j
// from 3 to 30 in one loop, with no index to wrap; the first three of each
// round take r[j + 28].
template <std::uint32_t Step>
[[gnu::noinline]] void store_random_strided(std::uint8_t* at, std::uint32_t count, std::uint32_t stride,
                                            random_state& state)
{
    if constexpr (Step != 0)
        stride = Step * word;
    std::uint32_t* const r = state.r;
    std::uint32_t j = state.next;
    while (count != 0) {
        if (j < separation) {
            r[j] += r[j + degree - separation];
            store(at, r[j] >> 1);
            at += stride;
            ++j;
            --count;
            continue;
        }
        std::uint32_t n = std::min(count, degree - j);
        count -= n;
        for (; n != 0; --n, ++j, at += stride) {
            const std::uint32_t value = r[j] + r[j - separation];
            r[j] = value;
            store(at, value >> 1);
        }
        if (j == degree)
            j = 0;
    }
    state.next = j;
}

}  // namespace

void store_run(std::uint8_t* at, std::uint32_t count, std::uint32_t column_step, std::uint32_t ink,
               random_state* random)
{
    // Exact whenever count is 2 or more (see fill_pattern); one store needs none.
    const std::uint32_t stride = column_step * word;
    if (random != nullptr) {
        switch (column_step) {
        case 1: store_random_words(at, count, *random); return;
        case 2: store_random_strided<2>(at, count, stride, *random); return;
        case 4: store_random_strided<4>(at, count, stride, *random); return;
        default: store_random_strided<0>(at, count, stride, *random); return;
        }
    }
    switch (column_step) {
    case 1: fill_words(at, count, ink); return;
    case 2: store_constant<2>(at, count, ink); return;
    case 4: store_constant<4>(at, count, ink); return;
    default:
        for (; count != 0; --count, at += stride)
            store(at, ink);
        return;
    }
}

random_state seed_random(std::uint32_t seed)
{
    // srandom: the first word is the seed (1 for 0), each next one 16807
    // times the one before modulo 2^31 - 1, computed without overflowing 31
    // bits. The C library's next word is its fourth, updated from its first:
    // the table is rotated so that the next word is r[0], updated from r[28].
    random_state state{};
    std::int32_t value = static_cast<std::int32_t>(seed == 0 ? 1 : seed);
    state.r[degree - separation] = static_cast<std::uint32_t>(value);
    for (std::uint32_t j = degree - separation + 1; j != degree - separation; j = j + 1 == degree ? 0 : j + 1) {
        const std::int32_t hi = value / 127773;
        const std::int32_t lo = value % 127773;
        value = 16807 * lo - 2836 * hi;
        if (value < 0)
            value += 2147483647;
        state.r[j] = static_cast<std::uint32_t>(value);
    }
    for (std::uint32_t i = 0; i < discarded; ++i)
        next_random(state);
    return state;
}

std::uint32_t next_random(random_state& state)
{
    const std::uint32_t j = state.next;
    const std::uint32_t from = j < separation ? j + degree - separation : j - separation;
    state.r[j] += state.r[from];
    state.next = j + 1 == degree ? 0 : j + 1;
    return state.r[j] >> 1;
}
