// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "pattern.h"

#include "arguments.h"
#include "refresh.h"
#include "touch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::uint32_t word = 4;
constexpr unsigned pattern_pause_seconds = 2;

// The generator's table: 31 words, each new one the sum of the words 31 and
// 3 places back.
constexpr std::uint32_t degree = 31;
constexpr std::uint32_t separation = 3;
constexpr std::uint32_t discarded = 10 * degree;  // srandom's warm-up

// A store of one word at any alignment (a test's memory need not be aligned;
// the device's mapping is).
inline void store(std::uint8_t* at, std::uint32_t value) { std::memcpy(at, &value, word); }

// Stores `count` words of ink, Step words apart. The loop is unrolled so that
// each store costs one instruction and a sixteenth of the loop's test.
template <std::uint32_t Step> void store_constant(std::uint8_t* at, std::uint32_t count, std::uint32_t ink)
{
    constexpr std::size_t stride = std::size_t{Step} * word;
    constexpr std::uint32_t unrolled = 16;
    constexpr std::size_t block = unrolled * stride;
    for (std::uint32_t blocks = count / unrolled; blocks != 0; --blocks, at += block) {
#pragma GCC unroll 16
        for (std::uint32_t k = 0; k < unrolled; ++k)
            store(at + std::size_t{k} * stride, ink);
    }
    for (std::uint32_t k = count % unrolled; k != 0; --k, at += stride)
        store(at, ink);
}

void store_constant_any(std::uint8_t* at, std::uint32_t count, std::uint32_t stride, std::uint32_t ink)
{
    for (; count != 0; --count, at += stride)
        store(at, ink);
}

// Stores `count` values of the generator, Step words apart (0: stride words
// apart), making them in place: r[j] += r[j - 3] for j from 3 to 30, with no
// index to wrap; the first three of each round take r[j + 28].
template <std::uint32_t Step>
void store_random(std::uint8_t* at, std::uint32_t count, std::uint32_t stride, random_state& state)
{
    if constexpr (Step != 0)
        stride = Step * word;
    std::uint32_t* r = state.r;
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

// `count` stores from `at`, column_step words apart.
void store_run(std::uint8_t* at, std::uint32_t count, std::uint32_t column_step, std::uint32_t ink,
               random_state* random)
{
    // Exact whenever count is 2 or more (see fill_pattern); one store needs none.
    const std::uint32_t stride = column_step * word;
    if (random != nullptr) {
        switch (column_step) {
        case 1: store_random<1>(at, count, stride, *random); return;
        case 2: store_random<2>(at, count, stride, *random); return;
        case 4: store_random<4>(at, count, stride, *random); return;
        default: store_random<0>(at, count, stride, *random); return;
        }
    }
    switch (column_step) {
    case 1: store_constant<1>(at, count, ink); return;
    case 2: store_constant<2>(at, count, ink); return;
    case 4: store_constant<4>(at, count, ink); return;
    default: store_constant_any(at, count, stride, ink); return;
    }
}

// The bytes of one more store that still lie in memory (fewer than four).
void store_cut(std::uint8_t* at, std::uint32_t bytes, std::uint32_t ink, random_state* random)
{
    const std::uint32_t value = random != nullptr ? next_random(*random) : ink;
    std::memcpy(at, &value, bytes);
}

}  // namespace

random_state seed_random(std::uint32_t seed)
{
    // srandom: r[0] is the seed (1 for 0), each next word 16807 times the one
    // before modulo 2^31 - 1, computed without overflowing 31 bits.
    std::int32_t table[degree];
    std::int32_t value = static_cast<std::int32_t>(seed == 0 ? 1 : seed);
    table[0] = value;
    for (std::uint32_t i = 1; i < degree; ++i) {
        const std::int32_t hi = value / 127773;
        const std::int32_t lo = value % 127773;
        value = 16807 * lo - 2836 * hi;
        if (value < 0)
            value += 2147483647;
        table[i] = value;
    }
    // The C library's next word is at index 3, updated from index 0: rotate
    // so that it is at 0, updated from 31 - 3.
    random_state state{};
    for (std::uint32_t j = 0; j < degree; ++j)
        state.r[j] = static_cast<std::uint32_t>(table[(j + separation) % degree]);
    state.next = 0;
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

void fill_pattern(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, std::uint32_t yres_virtual,
                  std::uint32_t column_step, std::uint32_t row_step, std::uint32_t ink, random_state* random)
{
    if (xres_virtual == 0 || yres_virtual == 0 || column_step == 0 || row_step == 0)
        return;
    // Everything per store is 32 bits wide; per row, the cursor is 64 bits,
    // so no input can wrap it.
    const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(memory.size(), UINT32_MAX));
    const std::uint64_t stores_per_row = (std::uint64_t{xres_virtual} + column_step - 1) / column_step;
    const std::uint64_t rows = (std::uint64_t{yres_virtual} + row_step - 1) / row_step;
    // The column counter ends a row at stores_per_row * column_step; the
    // cursor then skips row_step - 1 rows of xres_virtual words.
    std::uint64_t row_bytes = (stores_per_row * column_step + std::uint64_t{row_step - 1u} * xres_virtual) * word;
    std::uint64_t row_count = rows;
    std::uint64_t stores = stores_per_row;
    // With steps 1 and 1 the rows follow one another: one run of words.
    if (column_step == 1 && row_step == 1) {
        stores = stores_per_row * rows;
        row_count = 1;
        row_bytes = 0;
    }
    // Past one store, two stores of a row lie in memory only when the stride
    // fits in 32 bits.
    const std::uint64_t stride = std::uint64_t{column_step} * word;
    std::uint64_t row_start = 0;
    for (std::uint64_t i = 0; i < row_count && row_start < length; ++i, row_start += row_bytes) {
        // The last whole store of the row inside memory, found once per row.
        const std::uint32_t room = length - static_cast<std::uint32_t>(row_start);
        std::uint32_t fit = 0;
        if (room >= word)
            fit = stride > room ? 1 : (room - word) / static_cast<std::uint32_t>(stride) + 1;
        std::uint8_t* at = memory.data() + row_start;
        if (fit >= stores) {
            store_run(at, static_cast<std::uint32_t>(stores), column_step, ink, random);
            continue;
        }
        // The row reaches the end of memory: its whole stores, then the
        // bytes of the next one that still lie inside.
        store_run(at, fit, column_step, ink, random);
        const std::uint64_t cut = fit * stride;
        if (cut < room)
            store_cut(at + cut, static_cast<std::uint32_t>(room - cut), ink, random);
        return;
    }
}

void run_pattern(const framebuffer& fb, int control_fd, int touch_fd, std::uint32_t ink, std::uint32_t option_flags,
                 std::uint32_t seed)
{
    const std::int64_t width = fb.var.xres_virtual;
    const std::int64_t height = fb.var.yres_virtual;

    clear_white(fb);
    refresh_full(control_fd, 0, width, 0, height);
    clear_black(fb);
    refresh_full(control_fd, 0, width, 0, height);

    const pattern_steps steps = choose_steps(option_flags);
    random_state random = seed_random(seed);
    fill_pattern(fb.memory, fb.var.xres_virtual, fb.var.yres_virtual, steps.column_step, steps.row_step, ink,
                 (option_flags & option_random_ink) != 0 ? &random : nullptr);
    refresh_grey(control_fd, 0, width, 0, height);
    sleep(pattern_pause_seconds);

    clear_white(fb);
    refresh_grey(control_fd, 0, width, 0, height);
    if (touch_fd >= 0)
        run_touch_poke(fb, control_fd, touch_fd);
}
