// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Device log lines that fbpoke's runs share.
#include "device_log.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fbpoke_log {

using lines = std::vector<std::string>;

// The FBIOPUT_VSCREENINFO line for a panel that started at 16 bits per pixel.
inline std::string put_var(unsigned xres, unsigned yres, unsigned xv, unsigned yv)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "ioctl /dev/fb0 FBIOPUT_VSCREENINFO xres=%u yres=%u xres_virtual=%u yres_virtual=%u xoffset=0 "
                  "yoffset=0 bits_per_pixel=8 grayscale=1 red=11/5/0 green=5/6/0 blue=0/5/0 transp=0/0/0 "
                  "nonstd=0 activate=0 height=90 width=120 accel_flags=0 pixclock=40000 left_margin=40 "
                  "right_margin=40 upper_margin=10 lower_margin=10 hsync_len=20 vsync_len=5 sync=0 vmode=0 "
                  "rotate=0 colorspace=0 reserved=0,0,0,0 = 0",
                  xres, yres, xv, yv);
    return text;
}

inline std::string mmap_line(unsigned length, const char* result = "= ok")
{
    return "mmap /dev/fb0 len=" + std::to_string(length) + " prot=READ|WRITE flags=SHARED offset=0 hint=none " + result;
}

// Start-up up to the touchscreen, for a panel of xres x yres at 16 bits.
inline lines start_up(unsigned xres, unsigned yres, unsigned smem)
{
    return {
        "time = 1700000000",
        "open /dev/fb0 O_RDWR = ok",
        "ioctl /dev/fb0 FBIOGET_FSCREENINFO = 0",
        "ioctl /dev/fb0 FBIOGET_VSCREENINFO = 0",
        put_var(xres, yres, xres, yres),
        "ioctl /dev/fb0 FBIOGET_FSCREENINFO = 0",
        "ioctl /dev/fb0 FBIOGET_VSCREENINFO = 0",
        mmap_line(smem),
        "open /dev/disp O_RDWR = ok",
        "open /dev/input/event2 O_RDONLY = ok",
    };
}

inline lines teardown(unsigned smem, bool touchscreen = true)
{
    lines l;
    if (touchscreen)
        l.emplace_back("close /dev/input/event2 = 0");
    l.emplace_back("close /dev/disp = 0");
    l.push_back("munmap /dev/fb0 len=" + std::to_string(smem) + " = 0");
    l.emplace_back("close /dev/fb0 = 0");
    return l;
}

constexpr unsigned full = DEVEMU_REFRESH_MODE_FULL;
constexpr unsigned grey = DEVEMU_REFRESH_MODE_GREY;
constexpr unsigned mono = DEVEMU_REFRESH_MODE_MONO;

// A refresh as sent: the record's x_end and y_end, one past the last column and row.
inline std::string refresh(unsigned mode, long x_start, long x_end, long y_start, long y_end,
                           const char* result = "= 0")
{
    const devemu_refresh_record record{0,
                                       0,
                                       mode,
                                       0,
                                       static_cast<std::int32_t>(x_start),
                                       static_cast<std::int32_t>(x_end),
                                       static_cast<std::int32_t>(y_start),
                                       static_cast<std::int32_t>(y_end)};
    char details[256];
    devemu_write_refresh(details, sizeof details, &record);
    return "ioctl " + std::string(devemu_device_paths[devemu_disp]) + " " + details + " " + result;
}

// Whether the log holds this line (anywhere: a test about one request need
// not pin every call around it).
inline bool has_line(const lines& log, const std::string& line)
{
    for (const auto& l : log)
        if (l == line)
            return true;
    return false;
}

// The refresh requests of a log, in order.
inline lines refreshes_of(const lines& log)
{
    lines found;
    for (const auto& l : log)
        if (const auto line = devemu_read_body(l);
            devemu_text_is(line.call, "ioctl") && devemu_text_is(line.device, devemu_device_paths[devemu_disp]))
            found.push_back(l);
    return found;
}

inline lines operator+(lines a, const lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const std::string no_touchscreen = "Unable to open touchscreen\u2013No such file or directory.\n"
                                          "Touchscreen poke mode won\u2019t be available.\n";

}  // namespace fbpoke_log
