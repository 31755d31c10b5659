// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "fill.h"
#include "pattern.h"
#include "pattern_model.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The fill as the pattern is defined, from memory that held `before`.
std::vector<std::uint8_t> model_fill(std::size_t length, std::uint32_t xv, std::uint32_t yv, std::uint32_t cs,
                                     std::uint32_t rs, std::uint32_t ink, bool random_ink, std::uint8_t before)
{
    std::vector<std::uint8_t> memory(length, before);
    model_pattern(memory, xv, yv, cs, rs, [&] { return random_ink ? static_cast<std::uint32_t>(random()) : ink; });
    return memory;
}

struct geometry_case {
    std::uint32_t xv, yv, cs, rs;
    std::size_t length;
};

constexpr geometry_case geometries[] = {
    {16, 8, 1, 1, 16 * 8 * 4},      // exactly the extent
    {16, 8, 1, 1, 16 * 8 * 4 + 9},  // memory past the pattern stays
    {16, 8, 2, 1, 600},
    {16, 8, 1, 2, 600},
    {16, 8, 4, 4, 600},
    {758, 4, 4, 1, 758 * 4 * 4},  // rows of 190 stores, 760 words apart
    {758, 3, 4, 4, 758 * 4 * 4 * 2},
    {7, 5, 2, 2, 200},
    {5, 7, 4, 2, 300},
    {3, 3, 4, 4, 100},
    {0, 8, 1, 1, 64},
    {8, 0, 1, 1, 64},
    {16, 8, 1, 1, 100},  // cut at a store boundary
    {16, 8, 1, 1, 101},  // cut one byte into a store
    {16, 8, 1, 1, 103},  // cut three bytes into a store
    {16, 8, 2, 1, 102},  // cut inside a store, column step 2
    {16, 8, 2, 1, 106},  // cut in the gap between two stores
    {16, 8, 4, 4, 300},  // cut in the rows skipped between stores
    {16, 8, 1, 1, 3},
    {16, 8, 1, 1, 0},
    {1, 1, 1, 1, 4},
    {4096, 2, 1, 1, 4096 * 4 * 2},  // longer runs than the fill's copy block
    {100000, 1, 1, 1, 100000 * 4 - 1},
    {2147418113, 2, 1, 2, 64},  // rows wider than memory: the first one ends the fill
    {2147418113, 1, 4, 4, 64},
    {4294967295, 4294967295, 4, 4, 64},
};

TEST(fill_pattern, places_every_store_as_the_pattern_defines)
{
    constexpr std::uint32_t ink = 0x44332211;
    for (const auto& g : geometries) {
        SCOPED_TRACE(testing::Message() << g.xv << "x" << g.yv << " steps " << g.cs << "," << g.rs << " length "
                                        << g.length);
        const auto expected = model_fill(g.length, g.xv, g.yv, g.cs, g.rs, ink, false, 0xEE);
        std::vector<std::uint8_t> memory(g.length, 0xEE);
        fill_pattern(memory, g.xv, g.yv, g.cs, g.rs, ink, nullptr);
        EXPECT_EQ(memory, expected);
    }
}

TEST(fill_pattern, random_ink_takes_one_value_per_store_in_store_order)
{
    for (const auto& g : geometries) {
        SCOPED_TRACE(testing::Message() << g.xv << "x" << g.yv << " steps " << g.cs << "," << g.rs << " length "
                                        << g.length);
        srandom(1700000000);
        const auto expected = model_fill(g.length, g.xv, g.yv, g.cs, g.rs, 0, true, 0xEE);
        random_state generator = seed_random(1700000000);
        std::vector<std::uint8_t> memory(g.length, 0xEE);
        fill_pattern(memory, g.xv, g.yv, g.cs, g.rs, 0, &generator);
        EXPECT_EQ(memory, expected);
    }
}

TEST(fill_pattern, stores_the_word_in_little_endian_order)
{
    std::vector<std::uint8_t> memory(16 * 4, 0);
    fill_pattern(memory, 4, 4, 1, 1, 0x000000FF, nullptr);  // letter b
    for (std::size_t i = 0; i < memory.size(); ++i)
        EXPECT_EQ(memory[i], i % 4 == 0 ? 0xFF : 0x00) << i;
}

TEST(fill_pattern, random_words_keep_the_top_byte_below_0x80)
{
    random_state generator = seed_random(42);
    std::vector<std::uint8_t> memory(4096 * 4, 0xFF);
    fill_pattern(memory, 4096, 1, 1, 1, 0, &generator);
    for (std::size_t i = 3; i < memory.size(); i += 4)
        ASSERT_LE(memory[i], 0x7F) << i;
}

// The fill's generator gives exactly what the C library's random() gives
// after srandom with the same seed, value for value.
TEST(random_state, gives_what_random_gives)
{
    constexpr std::uint32_t seeds[] = {0, 1, 2, 42, 1700000000, 2147483647, 2147483648u, 4294967295u};
    constexpr unsigned values = 1000000;
    for (const std::uint32_t seed : seeds) {
        SCOPED_TRACE(seed);
        srandom(seed);
        random_state state = seed_random(seed);
        unsigned differ = 0;
        for (unsigned i = 0; i < values && differ == 0; ++i)
            if (next_random(state) != static_cast<std::uint32_t>(random()))
                differ = i + 1;
        EXPECT_EQ(differ, 0u) << "value " << differ << " differs";
    }
}

// The clears set every byte of memory, at any alignment and length: the head
// before the first word, the single word before the first 8-byte store, whole
// rounds of stores, the pairs and the word after them, the tail; nothing
// outside.
TEST(fill_bytes, sets_every_byte_and_nothing_around_them)
{
    constexpr std::size_t guard = 16;
    for (std::size_t offset = 0; offset < 8; ++offset) {
        for (const std::size_t length :
             {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 31u, 127u, 128u, 129u, 131u, 260u, 4099u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset << " length " << length);
            std::vector<std::uint8_t> memory(guard + 8 + length + guard, 0x5A);
            // `offset` bytes past an 8-byte boundary.
            std::uint8_t* base = memory.data() + guard;
            base += (8 - reinterpret_cast<std::uintptr_t>(base) % 8) % 8;
            const std::span<std::uint8_t> inside(base + offset, length);
            fill_bytes(inside, 0xC3);
            for (std::size_t i = 0; i < memory.size(); ++i) {
                const bool in = memory.data() + i >= inside.data() && memory.data() + i < inside.data() + length;
                ASSERT_EQ(memory[i], in ? 0xC3 : 0x5A) << i;
            }
        }
    }
}

TEST(choose_steps, capital_letters_win)
{
    EXPECT_EQ(choose_steps(0).column_step, 1u);
    EXPECT_EQ(choose_steps(0).row_step, 1u);
    EXPECT_EQ(choose_steps(option_x | option_y).column_step, 2u);
    EXPECT_EQ(choose_steps(option_x | option_y).row_step, 2u);
    EXPECT_EQ(choose_steps(option_x | option_big_x).column_step, 4u);
    EXPECT_EQ(choose_steps(option_y | option_big_y).row_step, 4u);
    EXPECT_EQ(choose_steps(option_poke | option_random_ink).column_step, 1u);
}

}  // namespace
