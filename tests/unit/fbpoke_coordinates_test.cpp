// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "coordinates.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- the reader of a pair, against the C library's own "%d,%d%n" ----

std::string random_list(std::mt19937& rng, std::size_t items)
{
    // Pieces are joined with nothing between them, so "7" and "00" become 700 and "1,2" followed
    // by "12" becomes 1,212. The empty piece lets a text come out shorter than its item count, or
    // empty.
    static const char* const pieces[] = {
        " ", "\t", "\n", "+",  "-",   ",",          ":",           "::",    "r",   "R",  "x",  "",   ";",  "0", "00",
        "7", "-3", "12", "+4", " -9", "2147483647", "-2147483648", "99999", "1,2", ",3", " ,", "\v", "\f", "\r"};
    std::string text;
    // Both bounds of the distribution are inclusive, hence the minus one.
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (std::size_t i = 0; i < items; ++i)
        text += pieces[pick(rng)];
    return text;
}

TEST(read_pair, accepts_exactly_what_sscanf_accepts)
{
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string text = random_list(rng, static_cast<std::size_t>(1 + round % 9));
        // Numbers in the 32-bit range only: beyond it the C library of a
        // 64-bit host wraps where the device's saturates.
        std::size_t digits = 0;
        bool too_long = false;
        for (const char c : text) {
            // Length of the run of digits that ends at this character; any other character resets
            // it. Ten digits in a row mark the text as too long, which includes the piece
            // "2147483647" on its own.
            digits = c >= '0' && c <= '9' ? digits + 1 : 0;
            too_long = too_long || digits > 9;
        }
        // The replacements put the exact 32-bit limits back into the test, with a sign, leading
        // white space and a following separator that must stay unread.
        if (too_long)
            text = round % 2 == 0 ? " -2147483648,+2147483647:" : "2147483647,\t-2147483647r";
        int sx = 0, sy = 0, used = 0;
        // %n is not counted in the result, so 2 means that both numbers were read and that used
        // holds the length consumed.
        const int matched = std::sscanf(text.c_str(), "%d,%d%n", &sx, &sy, &used);
        std::size_t pos = 0;
        std::int32_t x = 0, y = 0;
        const bool ok = read_pair(text, pos, x, y);
        SCOPED_TRACE("\"" + text + "\"");
        ASSERT_EQ(ok, matched == 2);
        // Values are compared only on success: sscanf may already have stored the first number
        // when the comma or the second one fails.
        if (ok) {
            ASSERT_EQ(x, sx);
            ASSERT_EQ(y, sy);
            ASSERT_EQ(pos, static_cast<std::size_t>(used));
        }
    }
}

TEST(read_pair, numbers_beyond_32_bits_stop_at_the_limits)
{
    struct overflow_case {
        const char* text;
        std::int32_t x, y;
    };
    // 2147483648 is one above INT32_MAX and must stop there. The long run of zeros before 42 shows
    // that the limit depends on the value and not on the number of digits.
    constexpr overflow_case cases[] = {
        {"2147483648,-2147483649", INT32_MAX, INT32_MIN},
        {"99999999999999999999999999,1", INT32_MAX, 1},
        {"-99999999999999999999999999,+0000000000000000000000000042", INT32_MIN, 42},
    };
    for (const auto& c : cases) {
        std::size_t pos = 0;
        std::int32_t x = 0, y = 0;
        ASSERT_TRUE(read_pair(c.text, pos, x, y)) << c.text;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        // Digits after the limit is reached must still be consumed, or the next item would start
        // in the middle of a number.
        EXPECT_EQ(pos, std::string_view(c.text).size());
    }
}

// ---- drawing, against a model that sets pixel by pixel ----

struct canvas_memory {
    std::vector<std::uint8_t> bytes;
    // Bytes from one row to the next; a pixel is one byte at y * xv + x.
    std::uint32_t xv;
};

void model_set(canvas_memory& m, std::int64_t x, std::int64_t y, std::uint8_t value)
{
    // Only the final offset is checked, not x against the row. With rows of 32, the point 40,0
    // lands on row 1, column 8, and -1,5 lands on offset 159, the last byte of row 4.
    const std::int64_t offset = y * m.xv + x;
    if (offset >= 0 && offset < static_cast<std::int64_t>(m.bytes.size()))
        m.bytes[static_cast<std::size_t>(offset)] = value;
}

// The list read with sscanf itself, items drawn one pixel at a time.
bounding_box model_draw(const std::string& list, canvas_memory& m, std::uint8_t value, bounding_box box)
{
    const char* p = list.c_str();
    for (;;) {
        int x = 0, y = 0, n = 0;
        if (std::sscanf(p, "%d,%d%n", &x, &y, &n) < 2)
            break;
        p += n;
        if (*p == '-' || *p == 'r') {
            const char kind = *p++;
            int a = 0, b = 0;
            // A broken second pair ends the list before anything is drawn, so "1,1-" leaves both
            // memory and box as they were.
            if (std::sscanf(p, "%d,%d%n", &a, &b, &n) < 2)
                break;
            p += n;
            if (kind == 'r') {
                // A zero or negative width or height draws nothing, yet the box below is still
                // widened: "3,4r0,5" takes bottom to 9.
                for (std::int64_t j = 0; j < b; ++j)
                    for (std::int64_t i = 0; i < a; ++i)
                        model_set(m, x + i, y + j, value);
                box = {std::min(box.left, x), std::max<std::int32_t>(box.right, x + a), std::min(box.top, y),
                       std::max<std::int32_t>(box.bottom, y + b)};
            } else {
                // Sorting the ends makes direction irrelevant: "20,5-10,5" sets the same columns
                // as "10,5-20,5". The greater end is not drawn, so both set 10 to 19, while the
                // box reaches 20.
                const int lx = std::min(x, a), gx = std::max(x, a), ly = std::min(y, b), gy = std::max(y, b);
                // Two equal ends, as in "7,7-7,7", come through here with an empty range: no pixel
                // is set, but the box still takes in the point.
                if (y == b)
                    for (std::int64_t i = lx; i < gx; ++i)
                        model_set(m, i, y, value);
                else if (x == a)
                    for (std::int64_t j = ly; j < gy; ++j)
                        model_set(m, x, j, value);
                else {
                    // A slanted line is not traced; only its two end points are set, here
                    // including the second one.
                    model_set(m, x, y, value);
                    model_set(m, a, b, value);
                }
                box = {std::min(box.left, lx), std::max(box.right, gx), std::min(box.top, ly),
                       std::max(box.bottom, gy)};
            }
        } else {
            model_set(m, x, y, value);
            box = {std::min(box.left, x), std::max(box.right, x), std::min(box.top, y), std::max(box.bottom, y)};
        }
        // The colon is optional because %d skips white space, so "1,1 2,2" is two points as well.
        // Only one colon is skipped: in "1,1::2,2" the second makes the next read fail and ends
        // the list.
        if (*p == ':')
            ++p;
        if (*p == '\0')
            break;
    }
    return box;
}

void expect_same_as_model(const std::string& list, std::uint32_t xv, std::size_t length)
{
    SCOPED_TRACE("\"" + list + "\" on rows of " + std::to_string(xv) + ", " + std::to_string(length) + " bytes");
    canvas_memory expected{std::vector<std::uint8_t>(length, 0x11), xv};
    // The box starts inside out, left at 32 and right at 0, so that min and max can pull each edge
    // to the items. An edge may keep its start value: the point 40,0 leaves left at 32.
    const bounding_box start{32, 0, 24, 0};
    const bounding_box want = model_draw(list, expected, 0xC3, start);
    std::vector<std::uint8_t> memory(length, 0x11);
    const bounding_box got = draw_coordinates(list, {memory, xv, 0xC3}, start);
    EXPECT_EQ(memory, expected.bytes);
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.bottom, want.bottom);
}

const char* const lists[] = {
    "5,7",         "10,5-20,5",   "20,5-10,5",   "4,2-4,6",     "4,6-4,2",  "7,7-7,7",    "2,3-6,9",
    "6,9-2,3",     "2,9-6,3",     "3,4r2,3",     "3,4r0,5",     "3,4r-2,3", "1,1:2,2",    "1,1 2,2",
    "1,1::2,2",    "1,1,2,2",     "1,1;2,2",     "1,2-3,4-5,6", "1,1-",     "1,1r5",      "",
    "x",           ":1,1",        "1 ,2",        "1, 2",        " 1,2",     "1,2R3,4",    "1,2+3,4",
    "1,2r3,4-5,6", "-3,-2-40,-2", "30,1r10,3",   "-5,0r10,2",   "0,-1r4,3", "31,0-31,30", "-1,5",
    "40,0",        "0,100r3,3",   "+1,+1:+2,+2", "1,1:",        "1,1: 2,2",
};

TEST(draw_coordinates, matches_the_pixel_by_pixel_model)
{
    for (const char* list : lists) {
        expect_same_as_model(list, 32, 32 * 24);
        expect_same_as_model(list, 32, 100);  // memory shorter than the screen
        expect_same_as_model(list, 7, 32 * 24);
        // With a row length of 0 the row no longer matters, and each pixel falls on the offset x.
        expect_same_as_model(list, 0, 64);
    }
}

TEST(draw_coordinates, random_lists_match_the_model)
{
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> number(-40, 40);
    std::uniform_int_distribution<int> kind(0, 5);
    for (int round = 0; round < 3000; ++round) {
        std::string list;
        const int items = 1 + round % 6;
        for (int i = 0; i < items; ++i) {
            list += std::to_string(number(rng)) + "," + std::to_string(number(rng));
            switch (kind(rng)) {
            // One suffix in six is a line and one in six a rectangle; the rest leave a single
            // point. Numbers from -40 to 40 give positions before memory and negative sizes too.
            case 0: list += "-" + std::to_string(number(rng)) + "," + std::to_string(number(rng)); break;
            case 1: list += "r" + std::to_string(number(rng)) + "," + std::to_string(number(rng)); break;
            default: break;
            }
            list += kind(rng) == 0 ? " " : ":";
        }
        expect_same_as_model(list, static_cast<std::uint32_t>(1 + round % 40), static_cast<std::size_t>(round % 900));
        // The helper's EXPECT failures do not stop this loop by themselves; without this check one
        // mistake could be reported for thousands of lists.
        if (testing::Test::HasFailure())
            return;
    }
}

// The program reads its argument up to its NUL, where a view (checked
// against the model above) is read up to its end: both readers must draw and
// widen alike, through the numbers of ten digits and more, the signs and the
// white space that they take out of line.
TEST(draw_coordinates, an_argument_draws_as_its_view_does)
{
    std::vector<std::string> texts(std::begin(lists), std::end(lists));
    for (const char* more : {"0000000005,7", "99999999999,1r2,2", " -0000000000003,+4-2,4", "\t+7,\n-1r3,3",
                             "2147483648,1:-2147483649,2", "1,1-0000000000001,9", "3,3r 2,+2:4,4"})
        texts.emplace_back(more);
    struct geometry {
        std::uint32_t xv;
        std::size_t length;
    };
    for (const auto& text : texts) {
        for (const geometry g : {geometry{32, 32 * 24}, geometry{32, 100}, geometry{7, 32 * 24}, geometry{0, 64}}) {
            SCOPED_TRACE("\"" + text + "\" on rows of " + std::to_string(g.xv));
            std::vector<std::uint8_t> expected(g.length, 0x11);
            const bounding_box want = draw_coordinates(std::string_view(text), {expected, g.xv, 0xC3}, {32, 0, 24, 0});
            std::vector<std::uint8_t> memory(g.length, 0x11);
            const bounding_box got = draw_coordinates(text.c_str(), {memory, g.xv, 0xC3}, {32, 0, 24, 0});
            EXPECT_EQ(memory, expected);
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.right, want.right);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.bottom, want.bottom);
        }
    }
}

// A NUL inside a view ends the list there, as the end of an argument does.
TEST(draw_coordinates, a_nul_in_a_view_ends_the_list)
{
    std::vector<std::uint8_t> memory(32 * 24, 0);
    // The literal is split so that \0 is not read together with the 2 after it as the octal escape
    // \02. The length of 7 is given because the view would otherwise stop at the NUL: three
    // characters, the NUL, three more.
    const bounding_box box = draw_coordinates(std::string_view("1,1\0"
                                                               "2,2",
                                                               7),
                                              {memory, 32, 0xFF}, {32, 0, 24, 0});
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xFF), 1);
    // Row 1, column 1 on rows of 32 is offset 33; 2,2 would have been a second byte.
    EXPECT_EQ(memory[32 + 1], 0xFF);
    EXPECT_EQ(box.right, 1);
    EXPECT_EQ(box.bottom, 1);
}

TEST(draw_coordinates, huge_items_stay_inside_memory_and_saturate_the_box)
{
    std::vector<std::uint8_t> memory(1872 * 1404, 0);
    const bounding_box box = draw_coordinates("0,0r2147483647,2147483647", {memory, 1872, 0xFF}, {1872, 0, 1404, 0});
    EXPECT_EQ(std::count(memory.begin(), memory.end(), 0xFF), static_cast<long>(memory.size()));
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, INT32_MAX);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.bottom, INT32_MAX);

    // Nothing is compared for these lists; the calls have to get through the extreme offsets and
    // return. On rows of 0xFFFFFFFF bytes the point -2147483648,-2147483648 lies at exactly -2^63,
    // the lowest 64-bit value.
    for (const char* list :
         {"2147483647,2147483647r2147483647,2147483647", "-2147483648,-2147483648-2147483647,-2147483648",
          "-2147483648,-2147483648-2147483647,2147483647", "5,-2147483648-5,2147483647",
          "-2147483648,2147483647r2147483647,1", "2147483647,-2147483648"}) {
        std::vector<std::uint8_t> small(4096, 0);
        draw_coordinates(list, {small, 0xFFFFFFFF, 0xFF}, {0, 0, 0, 0});
        draw_coordinates(list, {small, 1, 0xFF}, {0, 0, 0, 0});
        draw_coordinates(list, {small, 0, 0xFF}, {0, 0, 0, 0});
    }
}

}  // namespace
