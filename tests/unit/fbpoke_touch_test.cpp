// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "touch.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks how touch events change a point and which bytes a plus darkens in a memory of one byte
// per pixel. Each row of the decode table becomes an input_event, is decoded once into a fresh
// point, and has its result, point and message compared together. The drawing tests go through
// marked(), which draws one plus into a memory filled with 0xFF and returns the changed offsets in
// rising order. No state passes from one case to the next.
input_event event(std::uint16_t type, std::uint16_t code, std::int32_t value)
{
    input_event e{};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

struct decode_case {
    std::uint16_t type, code;
    std::int32_t value;
    // 1 for SYN_MT_REPORT, 0 for other events that are accepted, whether or not they move the
    // point, and -1 for a refused event, which also writes a message.
    int result;
    touch_point after;  // from 7, 9
    const char* message;
};

const decode_case decodes[] = {
    {EV_SYN, SYN_MT_REPORT, 0, 1, {7, 9}, ""},
    {EV_SYN, SYN_REPORT, 0, 0, {7, 9}, ""},
    {EV_SYN, SYN_DROPPED, 0, 0, {7, 9}, ""},
    {EV_ABS, ABS_X, 100, 0, {100, 9}, ""},
    {EV_ABS, ABS_MT_POSITION_X, -5, 0, {-5, 9}, ""},
    {EV_ABS, ABS_Y, 200, 0, {7, 200}, ""},
    {EV_ABS, ABS_MT_POSITION_Y, INT32_MIN, 0, {7, INT32_MIN}, ""},
    {EV_ABS, ABS_MT_TOUCH_MAJOR, 3, 0, {7, 9}, ""},
    {EV_ABS, ABS_MT_TRACKING_ID, -1, 0, {7, 9}, ""},
    {EV_ABS, ABS_PRESSURE, 50, -1, {7, 9}, "Unable to handle absolute axis 24, value 50.\n"},
    {EV_ABS, ABS_MT_SLOT, 1, -1, {7, 9}, "Unable to handle absolute axis 47, value 1.\n"},
    {EV_ABS, ABS_MT_TOUCH_MINOR, 1, -1, {7, 9}, "Unable to handle absolute axis 49, value 1.\n"},
    {EV_ABS, 0xFFFF, -7, -1, {7, 9}, "Unable to handle absolute axis 65535, value -7.\n"},
    {EV_KEY, BTN_TOUCH, 1, -1, {7, 9}, "Unable to handle event type 1, code 330, value 1.\n"},
    {0xFFFF, 0xFFFF, INT32_MIN, -1, {7, 9}, "Unable to handle event type 65535, code 65535, value -2147483648.\n"},
};

TEST(decode_touch_event, follows_multi_touch_type_a)
{
    for (const auto& c : decodes) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.code << " " << c.value);
        char text[256] = {};
        std::FILE* messages = fmemopen(text, sizeof text, "w");
        ASSERT_NE(messages, nullptr);
        touch_point point{7, 9};
        EXPECT_EQ(decode_touch_event(event(c.type, c.code, c.value), point, messages), c.result);
        // Closing flushes the buffered stream into text, so this must come before text is
        // compared. The zeroed array gives an empty string when nothing was written.
        std::fclose(messages);
        EXPECT_EQ(point.x, c.after.x);
        EXPECT_EQ(point.y, c.after.y);
        EXPECT_EQ(std::string(text), c.message);
    }
}

// The offsets that the plus covers, in a memory of `length` bytes.
std::vector<std::size_t> marked(std::size_t length, std::uint32_t xres_virtual, touch_point p)
{
    // 0xFF is the background, so a pixel counts as marked only if it ends with another value.
    std::vector<std::uint8_t> memory(length, 0xFF);
    mark_plus(memory, xres_virtual, p);
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < length; ++i)
        if (memory[i] != 0xFF)
            offsets.push_back(i);
    return offsets;
}

using offsets = std::vector<std::size_t>;

TEST(mark_plus, blackens_nine_pixels_and_nothing_outside_memory)
{
    // 10 pixels a row, 10 rows.
    EXPECT_EQ(marked(100, 10, {5, 5}), (offsets{35, 45, 53, 54, 55, 56, 57, 65, 75}));
    // An offset is y * xres_virtual + x. Here the left and upper arms would fall at -1, -2, -10
    // and -20 and are dropped.
    EXPECT_EQ(marked(100, 10, {0, 0}), (offsets{0, 1, 2, 10, 20}));
    // At x = 0 the left arm ends the row above.
    EXPECT_EQ(marked(100, 10, {0, 3}), (offsets{10, 20, 28, 29, 30, 31, 32, 40, 50}));
    EXPECT_EQ(marked(100, 10, {9, 9}), (offsets{79, 89, 97, 98, 99}));
    // The centre is 89, so the right arm runs on into the next row at 90 and 91, while the lowest
    // pixel, 109, is past the end.
    EXPECT_EQ(marked(100, 10, {9, 8}), (offsets{69, 79, 87, 88, 89, 90, 91, 99}));
    // The memory ends inside the last row: the centre is 92 and the right arm just reaches 94, the
    // last valid offset.
    EXPECT_EQ(marked(95, 10, {2, 9}), (offsets{72, 82, 90, 91, 92, 93, 94}));
    EXPECT_EQ(marked(100, 10, {-3, 0}), (offsets{7, 17}));  // the arm below reaches the screen
    EXPECT_EQ(marked(100, 10, {-3, -3}), (offsets{}));
    EXPECT_EQ(marked(100, 10, {1000, 1000}), (offsets{}));
    // With a width of 0 the vertical arms fall on the centre, 50, which leaves only the five
    // horizontal pixels.
    EXPECT_EQ(marked(100, 0, {50, 3}), (offsets{48, 49, 50, 51, 52}));
}

TEST(mark_plus, hostile_coordinates_write_nothing)
{
    for (const touch_point p : {touch_point{INT32_MIN, INT32_MIN}, touch_point{INT32_MAX, INT32_MAX},
                                touch_point{INT32_MAX, INT32_MIN}, touch_point{INT32_MIN, INT32_MAX}}) {
        // At this width the point with both coordinates INT32_MIN has its centre at exactly -2^63,
        // so its left and upper arms lie below the range of a signed 64-bit integer.
        EXPECT_EQ(marked(64, 0xFFFFFFFF, p), (offsets{}));
        EXPECT_EQ(marked(64, 8, p), (offsets{}));
    }
}

}  // namespace
