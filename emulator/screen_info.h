// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The emulated framebuffer driver's screen information, as plain records:
// what it reports when the device set says nothing, the fields a device set
// sets by name, and what the driver makes of a new variable screen
// information (FBIOPUT_VSCREENINFO). No descriptor in sight: the library's
// /dev/fb0 keeps one of these, and the unit tests walk it.

#include "device_set.h"

#include <cstdint>
#include <cstring>
#include <linux/fb.h>

namespace screen_info {

struct screen {
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
};

// Fields given by name: what a depth change brings, or what the device set
// says of the screen at start.
struct after_change {
    std::uint64_t value[std::size(device_set::screen_fields)] = {};
    bool set[std::size(device_set::screen_fields)] = {};
};

// A field of 2, 4 or 8 bytes, in the ABI's own byte order.
inline std::uint64_t get_field(const screen& s, const device_set::screen_field& field)
{
    const auto* base =
        field.fixed ? reinterpret_cast<const unsigned char*>(&s.fix) : reinterpret_cast<const unsigned char*>(&s.var);
    switch (field.size) {
    case 2: {
        std::uint16_t v = 0;
        std::memcpy(&v, base + field.offset, sizeof v);
        return v;
    }
    case 8: {
        std::uint64_t v = 0;
        std::memcpy(&v, base + field.offset, sizeof v);
        return v;
    }
    default: {
        std::uint32_t v = 0;
        std::memcpy(&v, base + field.offset, sizeof v);
        return v;
    }
    }
}

inline void set_field(screen& s, const device_set::screen_field& field, std::uint64_t value)
{
    auto* base = field.fixed ? reinterpret_cast<unsigned char*>(&s.fix) : reinterpret_cast<unsigned char*>(&s.var);
    if (field.size == 2) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(base + field.offset, &v, sizeof v);
    } else if (field.size == 8) {
        std::memcpy(base + field.offset, &value, sizeof value);
    } else {
        const auto v = static_cast<std::uint32_t>(value);
        std::memcpy(base + field.offset, &v, sizeof v);
    }
}

// Sets every field that given names.
inline void apply(screen& s, const after_change& given, bool fixed)
{
    for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i)
        if (given.set[i] && device_set::screen_fields[i].fixed == fixed)
            set_field(s, device_set::screen_fields[i], given.value[i]);
}

// The colour layout that a driver reports for a depth: RGB 5-6-5 at 16 bits,
// one 8-bit channel at 8 (static pseudocolour when greyscale), 8-8-8 above.
inline void set_colour_fields(screen& s)
{
    auto& var = s.var;
    if (var.bits_per_pixel == 16) {
        var.red = {11, 5, 0};
        var.green = {5, 6, 0};
        var.blue = {0, 5, 0};
        s.fix.visual = FB_VISUAL_TRUECOLOR;
    } else if (var.bits_per_pixel == 8) {
        var.red = var.green = var.blue = {0, 8, 0};
        s.fix.visual = var.grayscale != 0 ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_PSEUDOCOLOR;
    } else {
        var.red = {16, 8, 0};
        var.green = {8, 8, 0};
        var.blue = {0, 8, 0};
        s.fix.visual = FB_VISUAL_TRUECOLOR;
    }
    var.transp = {0, 0, 0};
}

// The driver's screen when the device set says nothing: 800 x 600 at 16 bits
// per pixel, with the timings of a small panel.
inline screen defaults()
{
    screen s;
    auto& var = s.var;
    auto& fix = s.fix;
    var.xres = var.xres_virtual = device_set::default_xres;
    var.yres = var.yres_virtual = device_set::default_yres;
    var.bits_per_pixel = device_set::default_bits_per_pixel;
    var.height = 90;
    var.width = 120;
    var.pixclock = 40000;
    var.left_margin = 40;
    var.right_margin = 40;
    var.upper_margin = 10;
    var.lower_margin = 10;
    var.hsync_len = 20;
    var.vsync_len = 5;
    std::memcpy(fix.id, "devemu-fb", 9);
    fix.smem_start = 0x8f000000;
    fix.type = FB_TYPE_PACKED_PIXELS;
    fix.ypanstep = 1;
    fix.accel = FB_ACCEL_NONE;
    fix.line_length = device_set::default_xres * ((device_set::default_bits_per_pixel + 7) / 8);
    fix.smem_len = fix.line_length * device_set::default_yres;
    return s;
}

// The colour layout for the depth, then whatever the device set gives of
// it (a recorded driver's own layout).
inline void settle_colours(screen& s, const after_change& given)
{
    set_colour_fields(s);
    apply(s, given, false);
    apply(s, given, true);
}

// What the driver does with a new variable screen information: it takes it,
// applies the geometry that the device set says a change brings, computes the
// line length for the new depth (unless the device set gives one) and the
// colour layout (unless the device set gives that too). requested becomes
// what the kernel writes back.
inline void put_var(screen& s, const after_change& after, fb_var_screeninfo& requested)
{
    s.var = requested;
    apply(s, after, false);
    s.fix.line_length = s.var.xres_virtual * ((s.var.bits_per_pixel + 7) / 8);
    apply(s, after, true);
    settle_colours(s, after);
    requested = s.var;
}

}  // namespace screen_info
