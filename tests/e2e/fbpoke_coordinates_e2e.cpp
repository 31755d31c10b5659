// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// fbpoke's coordinate poke mode.
#include "fbpoke_log.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using fbpoke_coordinates = e2e_test;

using namespace fbpoke_log;

// 32 x 24 at 16 bits: 1536 bytes, rows of 32 pixels at 8 bits.
const lines panel = {"--panel=32x24", "--fill=0x11"};
// Memory keeps its 16-bit size, so at 8 bits it holds 48 rows of 32 pixels with only 24 on screen;
// a point below the screen, such as 31,47 at byte 1535, is still drawn.
constexpr unsigned smem = 1536;

struct poke_case {
    const char* ink;
    const char* list;  // null: no third argument
    // Byte offsets that must hold the ink, each y * 32 + x: "5,7" gives 7 * 32 + 5 = 229. Every
    // other byte must keep the fill.
    std::vector<int> offsets;
    // The ink as one byte: "0x100" keeps only its low eight bits and gives 0x00. The rows with
    // 0xFF or 0x00 refresh as mono, those with other values as grey.
    std::uint8_t value;
    // The box is left, right, top, bottom, with right and bottom one past the furthest coordinate.
    // It grows from 32, 1, 24, 1, which is what a list without a usable point leaves, and takes in
    // points that lie outside memory.
    std::string refresh_line;  // empty: none
    int status;
    std::string err;
};

// A level or upright line leaves out its far end, though the box includes it: "10,5-20,5" draws x
// 10 to 19 and refreshes up to 21. A slanted line draws just its two ends. Reading stops at the
// first item that does not parse and keeps what came before. In "1,2-3,4-5,6" the rest, "-5,6", is
// a point of its own: 6 * 32 - 5 = 187.
const poke_case pokes[] = {
    {"b", "5,7", {229}, 0xFF, refresh(mono, 5, 6, 7, 8), 0, ""},
    {"0x80", "5,7", {229}, 0x80, refresh(grey, 5, 6, 7, 8), 0, ""},
    {"0x100", "5,7", {229}, 0x00, refresh(mono, 5, 6, 7, 8), 0, ""},
    {"a", "5,7", {229}, 0x00, refresh(mono, 5, 6, 7, 8), 0, ""},
    {"g", "5,7", {229}, 0x00, refresh(mono, 5, 6, 7, 8), 0, ""},
    {"b", "10,5-20,5", {170, 171, 172, 173, 174, 175, 176, 177, 178, 179}, 0xFF, refresh(mono, 10, 21, 5, 6), 0, ""},
    {"b", "20,5-10,5", {170, 171, 172, 173, 174, 175, 176, 177, 178, 179}, 0xFF, refresh(mono, 10, 21, 5, 6), 0, ""},
    {"b", "4,2-4,6", {68, 100, 132, 164}, 0xFF, refresh(mono, 4, 5, 2, 7), 0, ""},
    {"b", "4,6-4,2", {68, 100, 132, 164}, 0xFF, refresh(mono, 4, 5, 2, 7), 0, ""},
    {"b", "7,7-7,7", {}, 0xFF, refresh(mono, 7, 8, 7, 8), 0, ""},
    {"b", "2,3-6,9", {98, 294}, 0xFF, refresh(mono, 2, 7, 3, 10), 0, ""},
    {"b", "6,3-2,9", {102, 290}, 0xFF, refresh(mono, 2, 7, 3, 10), 0, ""},
    {"b", "3,4r2,3", {131, 132, 163, 164, 195, 196}, 0xFF, refresh(mono, 3, 6, 4, 8), 0, ""},
    {"b", "3,4r0,5", {}, 0xFF, refresh(mono, 3, 4, 4, 10), 0, ""},
    {"b", "3,4r-2,3", {}, 0xFF, refresh(mono, 3, 2, 4, 8), 0, ""},
    {"b", "1,1:2,2", {33, 66}, 0xFF, refresh(mono, 1, 3, 1, 3), 0, ""},
    {"b", "1,1 2,2", {33, 66}, 0xFF, refresh(mono, 1, 3, 1, 3), 0, ""},
    {"b", "1,1::2,2", {33}, 0xFF, refresh(mono, 1, 2, 1, 2), 0, ""},
    {"b", "1,1,2,2", {33}, 0xFF, refresh(mono, 1, 2, 1, 2), 0, ""},
    {"b", "1,1;2,2", {33}, 0xFF, refresh(mono, 1, 2, 1, 2), 0, ""},
    {"b", "1,1+2,2", {33, 66}, 0xFF, refresh(mono, 1, 3, 1, 3), 0, ""},
    {"b", "1,1R2,2", {33}, 0xFF, refresh(mono, 1, 2, 1, 2), 0, ""},
    {"b", "1 ,1:2,2", {}, 0xFF, refresh(mono, 32, 1, 24, 1), 0, ""},
    {"b", "1,2-3,4-5,6", {65, 131, 187}, 0xFF, refresh(mono, -5, 4, 2, 7), 0, ""},
    {"b", "1,1-", {}, 0xFF, refresh(mono, 32, 1, 24, 1), 0, ""},
    {"b", "1,1r5", {}, 0xFF, refresh(mono, 32, 1, 24, 1), 0, ""},
    {"b", "2,2:1,1-", {66}, 0xFF, refresh(mono, 2, 3, 2, 3), 0, ""},
    {"b", "", {}, 0xFF, refresh(mono, 32, 1, 24, 1), 0, ""},
    {"0x42", "x", {}, 0x42, refresh(grey, 32, 1, 24, 1), 0, ""},
    {"b", "0,-1:31,47:40,100r5,5", {1535}, 0xFF, refresh(mono, 0, 46, -1, 106), 0, ""},
    {"b", "99999999999,5", {}, 0xFF, refresh(mono, 32, INT32_MAX, 5, 6), 0, ""},
    {"0xff", nullptr, {}, 0, "", 10, "No coordinates specified.\n"},
};

TEST_F(fbpoke_coordinates, draws_the_list_and_refreshes_its_box)
{
    for (const auto& c : pokes) {
        SCOPED_TRACE(testing::Message() << c.ink << " p " << (c.list ? c.list : "(none)"));
        lines args = {c.ink, "p"};
        if (c.list != nullptr)
            args.emplace_back(c.list);
        const auto r = run_tool({.tool = "fbpoke", .args = args, .devices = panel});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        lines expected = start_up(32, 24, smem);
        if (!c.refresh_line.empty())
            expected.push_back(c.refresh_line);
        // The whole log is compared, so a second refresh or a release out of order fails too.
        EXPECT_EQ(r.log, expected + teardown(smem));

        // The fill 0x11 differs from every ink in the table, so a stray write of any of them
        // shows.
        std::string memory(smem, '\x11');
        for (const int offset : c.offsets)
            memory[static_cast<std::size_t>(offset)] = static_cast<char>(c.value);
        const std::string fb = r.framebuffer();
        EXPECT_EQ(fb.substr(0, smem), memory);
        // Bytes past the end of memory must still hold 0xA5; anything else there is a write beyond
        // the mapping.
        EXPECT_EQ(fb.find_first_not_of('\xA5', smem), std::string::npos);
    }
}

TEST_F(fbpoke_coordinates, a_rectangle_past_every_limit_fills_memory_once)
{
    const auto r = run_tool({.tool = "fbpoke", .args = {"b", "p", "0,0r2147483647,2147483647"}, .devices = panel});
    EXPECT_EQ(r.status, 0);
    // One past the furthest coordinate would overflow an int, so right and bottom stay at
    // INT32_MAX.
    EXPECT_EQ(refreshes_of(r.log), lines{refresh(mono, 0, INT32_MAX, 0, INT32_MAX)});
    EXPECT_EQ(r.framebuffer().substr(0, smem), std::string(smem, '\xFF'));
    EXPECT_EQ(r.framebuffer().find_first_not_of('\xA5', smem), std::string::npos);
}

TEST_F(fbpoke_coordinates, poke_modes_address_rows_by_the_virtual_width)
{
    // Lines 40 bytes apart for the display; the poke modes still use 32.
    const auto r = run_tool(
        {.tool = "fbpoke", .args = {"b", "pp", "1,1"}, .devices = {"--panel=32x24", "--after-line-length=40"}});
    EXPECT_EQ(r.status, 0);
    // Point 1,1 is byte 32 + 1 = 33; counted by the line length it would be 40 + 1 = 41.
    EXPECT_EQ(r.framebuffer()[33], '\xFF');
    EXPECT_EQ(r.framebuffer()[41], '\0');
}

TEST_F(fbpoke_coordinates, missing_touchscreen_does_not_stop_it)
{
    const auto r = run_tool(
        {.tool = "fbpoke", .args = {"b", "p", "1,1"}, .devices = {"--panel=32x24", "--absent=/dev/input/event2"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, no_touchscreen);
    EXPECT_EQ(r.framebuffer()[33], '\xFF');
}

// A list as long as one argument can be, read in one pass.
TEST_F(fbpoke_coordinates, longest_argument)
{
    std::string list;
    // Linux limits one argument to 128 KiB with its terminating null, given 4 KiB pages. Items add
    // at most 6 characters, so the list ends at 131060, just below that.
    for (int i = 0; list.size() < 128 * 1024 - 16; ++i)
        list += i % 2 == 0 ? "0,0:" : "31,23:";
    const auto r = run_tool({.tool = "fbpoke", .args = {"b", "p", list}, .devices = panel});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(refreshes_of(r.log), lines{refresh(mono, 0, 32, 0, 24)});
}

}  // namespace
