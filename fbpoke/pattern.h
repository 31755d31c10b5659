// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "arguments.h"
#include "framebuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>

struct pattern_steps {
    std::uint32_t column_step;
    std::uint32_t row_step;
};

// x gives column step 2 and X step 4, y row step 2 and Y step 4; the capital
// letter wins whatever the order.
constexpr pattern_steps choose_steps(std::uint32_t option_flags)
{
    pattern_steps steps{1, 1};
    if ((option_flags & option_x) != 0)
        steps.column_step = 2;
    if ((option_flags & option_y) != 0)
        steps.row_step = 2;
    if ((option_flags & option_big_x) != 0)
        steps.column_step = 4;
    if ((option_flags & option_big_y) != 0)
        steps.row_step = 4;
    return steps;
}

// The C library's default random() generator, reproduced bit for bit: the
// additive feedback generator of degree 31 and separation 3 that srandom
// seeds, so that the fill takes one value per store, in store order, without
// a call and the lock that random() takes. seed_random(seed) is
// srandom(seed); each next_random() is the next random().
struct random_state {
    // The 31 words of the generator's table, rotated so that the next value
    // to make is at next; r[j] is then updated from r[j - 3], 31 apart.
    std::uint32_t r[31];
    std::uint32_t next;
};
static_assert(sizeof(random_state) == 32 * sizeof(std::uint32_t));
static_assert(offsetof(random_state, next) == 31 * sizeof(std::uint32_t));

random_state seed_random(std::uint32_t seed);
std::uint32_t next_random(random_state& state);

// Lays the test pattern into memory as 32-bit words in the machine's byte
// order: rows of xres_virtual words, one store every column_step words, one
// row in every row_step, each row starting where the column counter left the
// one before. Each store is ink, or with random a fresh value from it.
// Stores only go up in address; the fill ends at the first store that
// reaches the end of memory, after writing that store's bytes that lie
// inside it. Memory past 4 GiB (which no framebuffer has) is left alone.
void fill_pattern(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, std::uint32_t yres_virtual,
                  std::uint32_t column_step, std::uint32_t row_step, std::uint32_t ink, random_state* random);

// White and black flashes, the pattern for two seconds, white again, then
// touchscreen poke mode when the touchscreen is open (touch_fd not negative).
// Random ink continues the C library's generator from srandom(seed).
void run_pattern(const framebuffer& fb, int control_fd, int touch_fd, std::uint32_t ink, std::uint32_t option_flags,
                 std::uint32_t seed);
