// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The device set's failure rules: which lines are rules, which calls they
// are about, and which of those calls fail.

#include "fault_rule.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct parse_case {
    const char* line;  // after "fail"
    bool kept;
    int device;
    int error;
    unsigned nth;
};

constexpr parse_case parse_cases[] = {
    {"open /dev/fb0 EIO", true, devemu_fb0, EIO, 0},
    {"open /dev/fb0 EIO 0", true, devemu_fb0, EIO, 0},
    {"ioctl:0x402 /dev/disp 5 3", true, devemu_disp, 5, 3},
    {"read /dev/input/event2 ENODEV 4294967295", true, devemu_touch, ENODEV, 4294967295u},
    {"close /dev/kelm EBADF x", true, devemu_kelm, EBADF, 0},  // a count that is no number: every call
    {"read /dev/input/event2 ENODEV 4294967296", false, 0, 0, 0},
    {"open /dev/fb1 EIO", false, 0, 0, 0},
    {"open /dev/fb0 ENOSUCH", false, 0, 0, 0},
    {"open /dev/fb0", false, 0, 0, 0},
    {"open", false, 0, 0, 0},
    {"", false, 0, 0, 0},
    {"ioctl:a_request_name_longer_than_a_rule_keeps /dev/fb0 EIO", false, 0, 0, 0},
};

TEST(fault_rule, which_lines_are_rules)
{
    for (const auto& c : parse_cases) {
        SCOPED_TRACE(c.line);
        fault_rule::rule r;
        ASSERT_EQ(fault_rule::parse(c.line, r), c.kept);
        if (!c.kept)
            continue;
        EXPECT_EQ(r.device, c.device);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.nth, c.nth);
    }
}

struct match_case {
    const char* rule;
    const char* call;
    const char* request;  // as the log names it; "" for calls without one
    int device;
    bool matches;
};

constexpr match_case match_cases[] = {
    {"ioctl /dev/fb0 EIO", "ioctl", "FBIOPUT_VSCREENINFO", devemu_fb0, true},
    {"ioctl /dev/fb0 EIO", "ioctl", "0x4602", devemu_fb0, true},
    {"ioctl:FBIOPUT_VSCREENINFO /dev/fb0 EIO", "ioctl", "FBIOPUT_VSCREENINFO", devemu_fb0, true},
    {"ioctl:FBIOPUT_VSCREENINFO /dev/fb0 EIO", "ioctl", "FBIOGET_VSCREENINFO", devemu_fb0, false},
    {"ioctl:FBIOPUT_VSCREENINFO /dev/fb0 EIO", "ioctl", "FBIOPUT_VSCREENINFOX", devemu_fb0, false},
    {"ioctl:0x402 /dev/disp EIO", "ioctl", "0x402", devemu_disp, true},
    {"ioctl:0x402 /dev/disp EIO", "ioctl", "0x4020", devemu_disp, false},
    {"ioctl:0x402 /dev/disp EIO", "ioctl", "0x402", devemu_kelm, false},
    {"ioctl:0x402 /dev/disp EIO", "ioctlx", "", devemu_disp, false},
    {"ioctl: /dev/disp EIO", "ioctl", "", devemu_disp, false},
    {"open /dev/kelm EIO", "open", "", devemu_kelm, true},
    {"open /dev/kelm EIO", "close", "", devemu_kelm, false},
    {"open /dev/kelm EIO", "open", "", devemu_disp, false},
    {"mmap /dev/fb0 ENOMEM", "munmap", "", devemu_fb0, false},
    {"select /dev/input/event2 EINTR", "select", "", devemu_touch, true},
};

TEST(fault_rule, which_calls_a_rule_is_about)
{
    for (const auto& c : match_cases) {
        SCOPED_TRACE(std::string(c.rule) + " / " + c.call + " " + c.request);
        fault_rule::rule r;
        ASSERT_TRUE(fault_rule::parse(c.rule, r));
        EXPECT_EQ(fault_rule::matches(r, c.call, c.request, c.device), c.matches);
    }
}

// Of the calls a rule is about, the n-th fails, or every one without n.
TEST(fault_rule, which_of_its_calls_fail)
{
    struct count_case {
        const char* rule;
        const char* fails;  // of six matching calls, 'x' where the call fails
    };
    constexpr count_case cases[] = {
        {"read /dev/input/event2 EIO", "xxxxxx"},
        {"read /dev/input/event2 EIO 1", "x....."},
        {"read /dev/input/event2 EIO 3", "..x..."},
        {"read /dev/input/event2 EIO 7", "......"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        fault_rule::rule r;
        ASSERT_TRUE(fault_rule::parse(c.rule, r));
        std::string fails;
        for (int call = 0; call < 6; ++call)
            fails += fault_rule::take(r) ? 'x' : '.';
        EXPECT_EQ(fails, c.fails);
    }
}

}  // namespace
