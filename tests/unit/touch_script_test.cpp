// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "touch_script.h"

#include <gtest/gtest.h>

namespace {

// Checks how one line of a touch script becomes an item: an event with its time, type, code and
// value, a directive with a number, a line to skip, or an invalid line. The first test compares
// the fields of well-formed event lines. The second runs a table of lines through the same parser,
// comparing the kind and, where a row gives one, the number, then checks how two of the end
// directives are told apart. Each line is parsed by itself, so the order of rows does not matter.
TEST(touch_script, reads_evemu_event_lines)
{
    // Type and code are hexadecimal without a prefix, while the value is decimal: 0035 gives 0x35,
    // but 205 stays 205. The six digits after the point are microseconds, so 090934 gives 90934.
    const auto item = parse_touch_line("E: 1357751027.090934 0003 0035 205");
    EXPECT_EQ(item.kind, touch_item_kind::event);
    EXPECT_EQ(item.sec, 1357751027);
    EXPECT_EQ(item.usec, 90934);
    EXPECT_EQ(item.type, 3);
    EXPECT_EQ(item.code, 0x35);
    EXPECT_EQ(item.value, 205);

    // A carriage return at the end of the line does not spoil the value before it.
    const auto key = parse_touch_line("E: 0.000001 0001 014d -1\r");
    EXPECT_EQ(key.kind, touch_item_kind::event);
    EXPECT_EQ(key.code, 0x14d);
    EXPECT_EQ(key.value, -1);

    const auto extreme = parse_touch_line("E: 0.0 ffff ffff -2147483648");
    EXPECT_EQ(extreme.kind, touch_item_kind::event);
    EXPECT_EQ(extreme.type, 0xFFFF);
    EXPECT_EQ(extreme.value, INT32_MIN);
}

struct line_case {
    const char* line;
    touch_item_kind kind;
    // A byte count for short, an errno value for the fail directives and a signal number for end
    // kill. 0 means that the number is not compared.
    int number;
};

// Several rows sit on either side of a limit: short takes 1023 but not 1024, a type of 10000 needs
// more than 16 bits, 2147483648 is one above INT32_MAX, and 1000000 microseconds would be a whole
// second. A directive with a word too many is invalid, as is an unknown word, whereas the N:, A:
// and B: lines are skipped. An end kill without a name means SIGTERM.
constexpr line_case lines[] = {
    {"", touch_item_kind::skip, 0},
    {"# comment", touch_item_kind::skip, 0},
    {"N: N-Trig MultiTouch", touch_item_kind::skip, 0},
    {"A: 00 0 9600 0 0", touch_item_kind::skip, 0},
    {"short 7", touch_item_kind::short_read, 7},
    {"readfail EIO", touch_item_kind::read_fail, EIO},
    {"readfail 19", touch_item_kind::read_fail, 19},
    {"selectfail EINTR", touch_item_kind::select_fail, EINTR},
    {"eof", touch_item_kind::read_eof, 0},
    {"select0", touch_item_kind::select_zero, 0},
    {"end kill", touch_item_kind::end, SIGTERM},
    {"end kill INT", touch_item_kind::end, SIGINT},
    {"end fail ENODEV", touch_item_kind::end, ENODEV},
    {"E: 1.2 0003 0035", touch_item_kind::invalid, 0},
    {"E: 1 0003 0035 5", touch_item_kind::invalid, 0},
    {"E: 1.2 10000 0035 5", touch_item_kind::invalid, 0},
    {"E: 1.2 0003 0035 2147483648", touch_item_kind::invalid, 0},
    {"E: 1.2 0003 0035 5 6", touch_item_kind::invalid, 0},
    {"E: -5.-5 0003 0035 5", touch_item_kind::invalid, 0},
    {"E: 5.-5 0003 0035 5", touch_item_kind::invalid, 0},
    {"E: +5.5 0003 0035 5", touch_item_kind::invalid, 0},
    {"E: 5.1000000 0003 0035 5", touch_item_kind::invalid, 0},
    {"readfail ENOSUCH", touch_item_kind::invalid, 0},
    {"end later", touch_item_kind::invalid, 0},
    {"short", touch_item_kind::invalid, 0},
    {"touch", touch_item_kind::invalid, 0},
    {"B: 03 00 00 00 00 00 00 00 00", touch_item_kind::skip, 0},
    {"E:\t1.000000\t0003\t0035\t5", touch_item_kind::event, 0},
    {"short 1023", touch_item_kind::short_read, 1023},
    {"short 1024", touch_item_kind::invalid, 0},
    {"short -1", touch_item_kind::invalid, 0},
    {"end kill TERM", touch_item_kind::end, SIGTERM},
    {"end kill KILL", touch_item_kind::end, SIGKILL},
    {"end kill HUP", touch_item_kind::invalid, 0},
    {"end fail", touch_item_kind::invalid, 0},
    {"end fail ENOSUCH", touch_item_kind::invalid, 0},
    {"end", touch_item_kind::invalid, 0},
    {"end eof now", touch_item_kind::invalid, 0},
    {"eof 1", touch_item_kind::invalid, 0},
    {"select0 now", touch_item_kind::invalid, 0},
    {"selectfail", touch_item_kind::invalid, 0},
    {"readfail EIO EIO", touch_item_kind::invalid, 0},
    {"E: .5 0003 0035 5", touch_item_kind::invalid, 0},
    {"E: 5. 0003 0035 5", touch_item_kind::invalid, 0},
    {"E: 1.2 -1 0035 5", touch_item_kind::invalid, 0},
    {"E: 1.2 0003 0035 -2147483649", touch_item_kind::invalid, 0},
    {"E: 1.2 0003 0035 0x5", touch_item_kind::invalid, 0},
    {"e: 1.2 0003 0035 5", touch_item_kind::invalid, 0},
};

TEST(touch_script, directives_and_refusals)
{
    for (const auto& c : lines) {
        SCOPED_TRACE(c.line);
        const auto item = parse_touch_line(c.line);
        EXPECT_EQ(item.kind, c.kind);
        if (c.number != 0) {
            EXPECT_EQ(item.number, c.number);
        }
    }
    // The table compares only kind and number, and the end directives share one kind, so the way
    // of ending is checked here.
    EXPECT_EQ(parse_touch_line("end eof").end, touch_end_kind::eof);
    EXPECT_EQ(parse_touch_line("end fail EIO").end, touch_end_kind::fail);
}

}  // namespace
