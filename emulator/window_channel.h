// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The live channel from the device library to the runner's window
// (devemu --window): the FIFO window.fifo in the device set. At every refresh
// request the driver takes, the library writes one update: this header, then
// the rectangle's pixels as the memory held them, row after row. The write
// blocks while the window is behind, as a panel's driver holds a request
// while it refreshes. A refused request sends nothing: the panel does not
// change.

#include <cstddef>
#include <cstdint>

struct window_update {
    std::uint32_t magic;  // window_update_magic
    std::uint32_t mode;   // the request's mode word
    // The rectangle, clipped to the visible screen; x_end and y_end one past.
    std::uint32_t x_start, x_end, y_start, y_end;
    std::uint32_t bytes_per_pixel;
    std::uint32_t payload;  // bytes that follow: (x_end - x_start) * bytes_per_pixel * (y_end - y_start)
    // The visible screen as the driver reports it now: after a depth change
    // it may differ from the one the window opened with, and the window follows.
    std::uint32_t xres, yres;
};
static_assert(sizeof(window_update) == 40);
static_assert(offsetof(window_update, payload) == 28 && offsetof(window_update, xres) == 32);

inline constexpr std::uint32_t window_update_magic = 0x70616e6c;  // "lnap"
