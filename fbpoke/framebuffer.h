// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstdint>
#include <linux/fb.h>
#include <span>

// The framebuffer as the modes see it: /dev/fb0 switched to 8 bits per pixel
// greyscale, the screen information read back after the switch, and the
// mapping of its smem_len bytes, one byte per pixel from 0x00 (black) to
// 0xFF (white). No byte outside the mapping is ever written.
struct framebuffer {
    int fd = -1;
    fb_fix_screeninfo fix{};
    fb_var_screeninfo var{};
    std::span<std::uint8_t> memory;
};

// Opens /dev/fb0, switches it to 8 bits per pixel greyscale, reads the screen
// information again and maps the framebuffer. Returns 0, or -1 after printing
// the failed step's message, with the descriptor closed.
int set_up_framebuffer(framebuffer& fb);

// Unmaps the framebuffer and closes its descriptor. The depth stays changed.
void release_framebuffer(framebuffer& fb);

int clear_white(const framebuffer& fb);
int clear_black(const framebuffer& fb);
