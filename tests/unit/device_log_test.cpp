// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The device log's lines: what each writer writes, its reader reads back.

#include "device_log.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Copies the column into a std::string, so that the expectations compare characters and not
// pointers.
std::string view(devemu_text t) { return std::string(devemu_view(t)); }

struct line_case {
    const char* text;  // a whole line
    long pid;
    const char* call;
    const char* device;
    const char* details;
    const char* result;
};

// A line is the pid, the call, the device if there is one, the details, and the result after " =
// ". A column the line lacks is an empty string here. An equals sign without spaces round it, as
// in timeout=none or x=1, stays in the details.
constexpr line_case lines[] = {
    {"12 open /dev/fb0 O_RDWR = ok", 12, "open", "/dev/fb0", "O_RDWR", "ok"},
    {"7 open /dev/kelm O_RDWR = ok fd 0", 7, "open", "/dev/kelm", "O_RDWR", "ok fd 0"},
    {"7 close /dev/input/event2 = -1 EIO", 7, "close", "/dev/input/event2", "", "-1 EIO"},
    {"3 time = 1700000000", 3, "time", "", "", "1700000000"},
    {"3 sleep 2", 3, "sleep", "", "2", ""},
    {"0 ioctl /dev/disp 0x402 refresh reserved0=0 = 0", 0, "ioctl", "/dev/disp", "0x402 refresh reserved0=0", "0"},
    {"9 read /dev/input/event2 64 = 32 event 0003 0035 5 event 0000 0000 0", 9, "read", "/dev/input/event2", "64",
     "32 event 0003 0035 5 event 0000 0000 0"},
    {"9 select /dev/input/event2 timeout=none", 9, "select", "/dev/input/event2", "timeout=none", ""},
    // A path that is no emulated node is part of the details.
    {"4 cut /tmp/a.bmp to 10 bytes = 0", 4, "cut", "", "/tmp/a.bmp to 10 bytes", "0"},
    {"4 open /dev/fb1 O_RDWR = ok", 4, "open", "", "/dev/fb1 O_RDWR", "ok"},
    {"5 touch script line 3 not understood: x=1", 5, "touch", "", "script line 3 not understood: x=1", ""},
};

TEST(device_log, lines_are_read_as_written)
{
    for (const auto& c : lines) {
        SCOPED_TRACE(c.text);
        devemu_log_line line{};
        ASSERT_TRUE(devemu_read_log_line(c.text, std::strlen(c.text), &line));
        EXPECT_EQ(line.pid, c.pid);
        EXPECT_EQ(view(line.call), c.call);
        EXPECT_EQ(view(line.device), c.device);
        EXPECT_EQ(view(line.details), c.details);
        EXPECT_EQ(view(line.result), c.result);
        // The body is everything after the pid and its space; each line in the table has a space,
        // so strchr finds one.
        EXPECT_EQ(view(line.body), std::strchr(c.text, ' ') + 1);

        // The writer gives the same line back from its columns.
        char out[512];
        // The table's empty strings have to become null where the column is absent, or the writer
        // would be asked for an empty device or result. Looking for " = " in the text tells a line
        // with an empty result from one with no result at all. The last argument, 1, goes with the
        // newline expected below.
        const auto length =
            devemu_write_log_line(out, sizeof out, c.pid, c.call, c.device[0] != '\0' ? c.device : nullptr, c.details,
                                  c.result[0] != '\0' || std::strstr(c.text, " = ") != nullptr ? c.result : nullptr, 1);
        EXPECT_EQ(std::string(out, length), std::string(c.text) + "\n");
    }
}

TEST(device_log, what_is_no_line_is_refused)
{
    // A pid alone is not enough, even with a space after it: a call has to follow. The pid must
    // also be a number from its first character.
    for (const char* text : {"", "open /dev/fb0 O_RDWR = ok", "12", "12 ", "x12 open", "-"}) {
        SCOPED_TRACE(text);
        devemu_log_line line{};
        EXPECT_FALSE(devemu_read_log_line(text, std::strlen(text), &line));
    }
}

TEST(device_log, a_line_too_long_is_cut_and_still_ends)
{
    char out[16];
    const auto length = devemu_write_log_line(out, sizeof out, 1234, "ioctl", "/dev/disp", "0x402", "0", 1);
    // Of the 16 bytes, 15 are counted: 14 characters of the text, cut inside the device's path,
    // and the newline, which is kept so that the next line starts on its own.
    EXPECT_EQ(length, sizeof out - 1);
    EXPECT_EQ(std::string(out, length), "1234 ioctl /de\n");
}

TEST(device_log, results)
{
    struct result_case {
        long value;
        int error;
        const char* text;
    };
    // An error with a known name is written by that name after -1; 200 has none here and is
    // written as its number.
    constexpr result_case cases[] = {
        {0, 0, "0"}, {42, 0, "42"}, {-1, EIO, "-1 EIO"}, {-1, ESHUTDOWN, "-1 ESHUTDOWN"}, {-1, 200, "-1 200"},
    };
    for (const auto& c : cases) {
        char out[64];
        EXPECT_STREQ(devemu_write_result(out, sizeof out, c.value, c.error), c.text);
    }
}

// The refresh's details, and each record as its line reads it back.
TEST(device_log, refresh_requests_round_trip)
{
    // The last record takes the ends of the 32-bit ranges, so a reader that narrows a value or
    // mixes up signed and unsigned fields fails. Its eight-digit mode also shows that the four
    // digits of 0x0484 are a least width and not a limit.
    constexpr devemu_refresh_record records[] = {
        {0, 0, DEVEMU_REFRESH_MODE_GREY, 0, 0, 801, 0, 601},
        {1, 2, DEVEMU_REFRESH_MODE_FULL, 3, -2, 3, -2, 3},
        {UINT32_MAX, 0, 0x12345678, UINT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX},
    };
    char details[256];
    devemu_write_refresh(details, sizeof details, &records[0]);
    EXPECT_STREQ(details, "0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 x_start=0 x_end=801 "
                          "y_start=0 y_end=601");
    for (const auto& record : records) {
        devemu_write_refresh(details, sizeof details, &record);
        SCOPED_TRACE(details);
        char text[512];
        // With 0 as the last argument the line is read back just as written, by its length.
        const auto length = devemu_write_log_line(text, sizeof text, 5, "ioctl", "/dev/disp", details, "0", 0);
        devemu_log_line line{};
        ASSERT_TRUE(devemu_read_log_line(text, length, &line));
        devemu_refresh_record back{};
        ASSERT_TRUE(devemu_read_refresh(&line, &back));
        EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
    }
}

TEST(device_log, other_lines_are_no_refreshes)
{
    // Each body departs from a good refresh line in one way: another node, another call, another
    // request, no fields, y_end missing, y_end one above INT32_MAX (2147483647), a mode without
    // 0x, or a field too many. Each must be refused as a whole, not read in part.
    constexpr const char* others[] = {
        "ioctl /dev/fb0 0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 x_start=0 x_end=1 y_start=0 "
        "y_end=1 = 0",
        "close /dev/disp = 0",
        "ioctl /dev/disp 0x403 = -1 ENOTTY",
        "ioctl /dev/disp 0x402 = -1 EFAULT",
        "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 x_start=0 x_end=1 y_start=0",
        "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 x_start=0 x_end=1 y_start=0 "
        "y_end=2147483648 = 0",
        "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=484 reserved2=0 x_start=0 x_end=1 y_start=0 "
        "y_end=1 = 0",
        "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 x_start=0 x_end=1 y_start=0 "
        "y_end=1 extra=1 = 0",
    };
    for (const char* body : others) {
        SCOPED_TRACE(body);
        devemu_refresh_record record{};
        // These texts have no pid, so they go to the body reader and not to the one for whole
        // lines.
        const auto line = devemu_read_body(body);
        EXPECT_FALSE(devemu_read_refresh(&line, &record));
    }
}

TEST(device_log, card_events_round_trip)
{
    // The last byte is 0xff and not zero, so that a writer or reader that stops one byte short of
    // the 17 is noticed.
    const unsigned char record[DEVEMU_CARD_EVENT_SIZE] = {0x73, 0xa0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff};
    char details[128];
    devemu_write_card_event(details, sizeof details, record);
    EXPECT_STREQ(details, "0xc0114570 card_event 73 a0 00 00 00 00 00 00 00 00 00 00 00 00 00 00 ff");
    const std::string body = std::string("ioctl /dev/kelm ") + details + " = 0";
    unsigned char back[DEVEMU_CARD_EVENT_SIZE] = {};
    auto line = devemu_read_body(body);
    ASSERT_TRUE(devemu_read_card_event(&line, back));
    EXPECT_EQ(std::memcmp(back, record, sizeof record), 0);

    // Two bytes where 17 are due are refused; the missing ones are not taken as zero.
    line = devemu_read_body("ioctl /dev/kelm 0xc0114570 card_event 73 a0 = 0");
    EXPECT_FALSE(devemu_read_card_event(&line, back));
    // The same details on another node are no card event: the device counts as well as the
    // request.
    const std::string on_disp = std::string("ioctl /dev/disp ") + details + " = 0";
    line = devemu_read_body(on_disp);
    EXPECT_FALSE(devemu_read_card_event(&line, back));
}

TEST(device_log, every_node_is_found_by_its_path)
{
    for (int i = 0; i < devemu_device_count; ++i) {
        const char* path = devemu_device_paths[i];
        EXPECT_EQ(devemu_device_at(path, std::strlen(path)), i) << path;
        // The path is still whole in memory, but the length passed leaves out its last character.
        // The lookup must go by that length; devemu_device_count, one past the last index, is the
        // answer for no node.
        EXPECT_EQ(devemu_device_at(path, std::strlen(path) - 1), devemu_device_count) << path;
    }
    // Here the 9 characters begin with the 8 of /dev/fb0, so matching only a node's own length
    // would wrongly find it.
    EXPECT_EQ(devemu_device_at("/dev/fb00", 9), devemu_device_count);
}

}  // namespace
