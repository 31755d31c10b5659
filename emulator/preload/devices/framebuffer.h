// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// /dev/fb0: screen information (set by the device set, changed by
// FBIOPUT_VSCREENINFO and kept for the next process in fb0.state), and the
// memory, a shared mapping of fb0.raw with a guard page on either side.

#include "screen_info.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <sys/types.h>

namespace devemu {

// Set-up, in this order: the driver's defaults, the device set's fb0 and
// fb0.after lines (after: what a depth change brings), then finish.
void framebuffer_defaults();
void framebuffer_screen_line(std::string_view fields, bool after);
void framebuffer_finish_setup();
void framebuffer_keep_snapshots();

// The screen as one device set line under key (fb0 for fb0.state), every
// field and the id; the line's length, 0 when it does not fit.
std::size_t framebuffer_screen_text(char* out, std::size_t size, std::string_view key, const screen_info::screen& s);

// Maps length bytes of the memory for the descriptor fd (of fb0.raw); returns
// MAP_FAILED with error set as the driver would refuse.
void* map_framebuffer(std::size_t length, int prot, int flags, int fd, off_t offset, int& error);
bool is_framebuffer_mapping(void* address);
int unmap_framebuffer(void* address, std::size_t length, int& error);

// frame-<n>.raw: the memory when the n-th refresh request came, when the
// device set asks for snapshots.
void snapshot_at_refresh();

// The visible screen as the program's mapping holds it now (memory null
// while nothing is mapped).
struct screen_view {
    const unsigned char* memory;
    std::size_t length;
    std::uint32_t xres, yres, line_length, bits_per_pixel;
};
screen_view current_screen_view();

}  // namespace devemu
