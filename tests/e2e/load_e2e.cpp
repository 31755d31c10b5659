// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// Long and large runs: a touch stream of 100,000 events, the longest
// coordinate list, a 64 MiB BMP; every one under the emulator's guard pages.
#include "bmp_file.h"
#include "fbpoke_log.h"
#include "harness.h"

#include <gtest/gtest.h>

namespace {

using load = e2e_test;

using namespace fbpoke_log;

std::string touch_stream(int points)
{
    std::string script;
    for (int i = 0; i < points; ++i) {
        char frame[160];
        std::snprintf(frame, sizeof frame,
                      "E: %d.%06d 0003 0035 %d\nE: %d.%06d 0003 0036 %d\nE: %d.%06d 0000 0002 0\n"
                      "E: %d.%06d 0000 0000 0\n",
                      i / 100, i % 100, i % 64, i / 100, i % 100, (i / 64) % 64, i / 100, i % 100, i / 100, i % 100);
        script += frame;
    }
    return script + "end fail EIO\n";
}

// Every point reported and marked in order, the memory of the process the
// same for 25,000 points as for 25.
TEST_F(load, touch_stream_of_100000_events)
{
    const lines panel = {"--panel=64x64"};
    const auto few = run_tool({.tool = "fbpoke", .args = {"b"}, .devices = panel, .touch = touch_stream(25)});
    const auto many = run_tool({.tool = "fbpoke", .args = {"b"}, .devices = panel, .touch = touch_stream(25000)});
    EXPECT_EQ(many.status, 0);
    EXPECT_EQ(many.err, "Unable to wait for events\u2013Input/output error.\n");
    std::string expected;
    std::string screen(64 * 64 * 2, '\xFF');
    for (int i = 0; i < 25000; ++i) {
        const int x = i % 64, y = (i / 64) % 64;
        expected += "Point: " + std::to_string(x) + "\u00D7" + std::to_string(y) + "\n";
        for (const int offset : {y * 64 + x - 2, y * 64 + x - 1, y * 64 + x, y * 64 + x + 1, y * 64 + x + 2,
                                 (y - 2) * 64 + x, (y - 1) * 64 + x, (y + 1) * 64 + x, (y + 2) * 64 + x})
            if (offset >= 0 && offset < static_cast<int>(screen.size()))
                screen[static_cast<std::size_t>(offset)] = '\0';
    }
    EXPECT_EQ(many.out, expected);
    EXPECT_EQ(many.framebuffer().substr(0, screen.size()), screen);
    EXPECT_EQ(many.log.size(), few.log.size() + (25000 - 25) * 9);  // four waits and reads and one refresh a point
    EXPECT_GT(few.max_rss_kib(), 0);
    EXPECT_LT(many.max_rss_kib(), few.max_rss_kib() + 1024) << "memory grew with the stream";
}

TEST_F(load, longest_list_over_the_whole_panel)
{
    std::string list;
    for (int i = 0; list.size() < 128 * 1024 - 32; ++i)
        list += std::to_string(i * 7 % 1872) + "," + std::to_string(i * 13 % 1404) + (i % 3 == 0 ? "r9,9:" : ":");
    const auto r = run_tool({.tool = "fbpoke", .args = {"b", "p", list}, .devices = {"--panel=1872x1404", "--bpp=8"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const std::string fb = r.framebuffer();
    EXPECT_EQ(fb.find_first_not_of('\xA5', 1872 * 1404), std::string::npos);
}

TEST_F(load, bmp_of_64_mib)
{
    const std::string file = bmp_file(8192, 8192, 8);
    const std::string path = scratch_file("large.bmp", file);
    const auto r = run_tool({.tool = "fbpoke", .args = {"d", path}, .devices = {"--panel=1872x1404"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 16 bits per pixel before the switch: room for 2808 lines of 1872 bytes.
    const std::string fb = r.framebuffer();
    constexpr std::size_t smem = 1872 * 1404 * 2;
    for (const std::size_t line : {std::size_t{0}, std::size_t{1}, std::size_t{1403}, std::size_t{2807}}) {
        const std::size_t source = 54 + (8191 - line) * 8192;
        EXPECT_EQ(fb.substr(line * 1872, 1872), file.substr(source, 1872)) << line;
    }
    EXPECT_EQ(fb.find_first_not_of('\xA5', smem), std::string::npos);
}

}  // namespace
