// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The emulated framebuffer driver's answers: its screen when the device set
// says nothing, and what it makes of a new variable screen information.

#include "screen_info.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(screen_info, defaults_are_a_16_bit_panel_of_800_by_600)
{
    const auto s = screen_info::defaults();
    EXPECT_EQ(s.var.xres, 800u);
    EXPECT_EQ(s.var.yres_virtual, 600u);
    EXPECT_EQ(s.var.bits_per_pixel, 16u);
    EXPECT_EQ(s.fix.line_length, 1600u);
    EXPECT_EQ(s.fix.smem_len, 1600u * 600u);
    EXPECT_EQ(std::string(s.fix.id), "devemu-fb");
    EXPECT_EQ(s.fix.type, static_cast<std::uint32_t>(FB_TYPE_PACKED_PIXELS));
}

struct colour_case {
    std::uint32_t bits_per_pixel;
    std::uint32_t grayscale;
    std::uint32_t red_offset, red_length, green_offset, green_length, blue_length;
    std::uint32_t visual;
};

constexpr colour_case colour_cases[] = {
    {16, 0, 11, 5, 5, 6, 5, FB_VISUAL_TRUECOLOR}, {8, 1, 0, 8, 0, 8, 8, FB_VISUAL_STATIC_PSEUDOCOLOR},
    {8, 0, 0, 8, 0, 8, 8, FB_VISUAL_PSEUDOCOLOR}, {32, 0, 16, 8, 8, 8, 8, FB_VISUAL_TRUECOLOR},
    {24, 0, 16, 8, 8, 8, 8, FB_VISUAL_TRUECOLOR},
};

TEST(screen_info, each_depth_has_its_colour_layout)
{
    for (const auto& c : colour_cases) {
        SCOPED_TRACE(c.bits_per_pixel);
        auto s = screen_info::defaults();
        fb_var_screeninfo requested = s.var;
        requested.bits_per_pixel = c.bits_per_pixel;
        requested.grayscale = c.grayscale;
        requested.transp = {24, 8, 0};
        screen_info::put_var(s, {}, requested);
        EXPECT_EQ(requested.red.offset, c.red_offset);
        EXPECT_EQ(requested.red.length, c.red_length);
        EXPECT_EQ(requested.green.offset, c.green_offset);
        EXPECT_EQ(requested.green.length, c.green_length);
        EXPECT_EQ(requested.blue.length, c.blue_length);
        EXPECT_EQ(requested.transp.length, 0u);
        EXPECT_EQ(s.fix.visual, c.visual);
    }
}

// The after-change geometry, by the fields of an fb0.after line.
screen_info::after_change after(std::string_view fields)
{
    screen_info::after_change a;
    device_set::read_screen_fields(fields, [&a](std::size_t i, std::uint64_t value) {
        a.value[i] = value;
        a.set[i] = true;
    });
    return a;
}

struct put_case {
    const char* after;  // fields of the device set's fb0.after line
    std::uint32_t xres, yres, xres_virtual, bits_per_pixel;
    std::uint32_t line_length, smem_len;
};

constexpr put_case put_cases[] = {
    // Nothing said: the line follows the new depth, the memory stays.
    {"", 800, 600, 800, 8, 800, 960000},
    {"xres 600 yres 400", 600, 400, 800, 8, 800, 960000},
    {"xres_virtual 640 yres_virtual 480", 800, 600, 640, 8, 640, 960000},
    {"line_length 1024", 800, 600, 800, 8, 1024, 960000},
    {"smem_len 4096", 800, 600, 800, 8, 800, 4096},
    {"xres_virtual 10 line_length 7 smem_len 70", 800, 600, 10, 8, 7, 70},
    // A field the driver does not have is passed over; a value that is no
    // number stops the line there.
    {"xres 600 nonsense 1 yres 400", 600, 400, 800, 8, 800, 960000},
    {"xres 600 yres x400 smem_len 4096", 600, 600, 800, 8, 800, 960000},
    // A value too large for its field is passed over (xpanstep is 16 bits).
    {"xpanstep 65536 xres 600", 600, 600, 800, 8, 800, 960000},
};

TEST(screen_info, a_put_takes_the_record_and_what_the_change_brings)
{
    for (const auto& c : put_cases) {
        SCOPED_TRACE(c.after);
        auto s = screen_info::defaults();
        fb_var_screeninfo requested = s.var;
        requested.bits_per_pixel = 8;
        requested.grayscale = 1;
        screen_info::put_var(s, after(c.after), requested);
        EXPECT_EQ(s.var.xres, c.xres);
        EXPECT_EQ(s.var.yres, c.yres);
        EXPECT_EQ(s.var.xres_virtual, c.xres_virtual);
        EXPECT_EQ(s.var.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(s.fix.line_length, c.line_length);
        EXPECT_EQ(s.fix.smem_len, c.smem_len);
        // The kernel writes the adjusted record back.
        EXPECT_EQ(requested.xres, c.xres);
        EXPECT_EQ(requested.grayscale, 1u);
    }
}

TEST(screen_info, fields_are_set_and_read_by_name)
{
    auto s = screen_info::defaults();
    for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i) {
        const auto& field = device_set::screen_fields[i];
        SCOPED_TRACE(std::string(field.name));
        screen_info::set_field(s, field, 1000 + static_cast<std::uint32_t>(i));
        EXPECT_EQ(screen_info::get_field(s, field), 1000 + i);
    }
    EXPECT_EQ(s.var.xres, 1000u);
    EXPECT_EQ(s.var.grayscale, 1007u);
    EXPECT_EQ(s.fix.smem_len, 1009u);
}

// A recorded driver's own colour layout and visual, given with the fields of
// its fb0.after line, are what it reports after the change: the depth's
// usual layout gives way to them. Without them the depth's layout holds.
TEST(screen_info, a_recorded_colour_layout_outlasts_the_depths)
{
    auto s = screen_info::defaults();
    fb_var_screeninfo requested = s.var;
    requested.bits_per_pixel = 8;
    requested.grayscale = 1;
    screen_info::put_var(s, after("red_offset 3 red_length 5 visual 3 pixclock 25000"), requested);
    EXPECT_EQ(requested.red.offset, 3u);
    EXPECT_EQ(requested.red.length, 5u);
    EXPECT_EQ(requested.green.length, 8u);  // not given: as the depth has it
    EXPECT_EQ(requested.pixclock, 25000u);
    EXPECT_EQ(s.fix.visual, static_cast<std::uint32_t>(FB_VISUAL_PSEUDOCOLOR));
}

// The fixed record's id travels as 32 hexadecimal digits at the end of a line.
TEST(screen_info, the_id_is_read_from_its_hexadecimal_digits)
{
    unsigned char id[16] = {};
    ASSERT_TRUE(device_set::read_screen_id("xres 64 id 70616e656c666200000000000000000a", id));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id)), "panelfb");
    EXPECT_EQ(id[15], 0x0a);
    for (const char* bad : {"xres 64", "id 7061", "id 70616e656c6662000000000000000g0a", "id"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(device_set::read_screen_id(bad, id));
    }
}

}  // namespace
