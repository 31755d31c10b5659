// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The runner's pictures: what the screen shows (DIR/screen.png or --png),
// the same with every refresh request outlined (-refreshes.png), and with
// --frames what the panel showed at each refresh (DIR/frame-N.png).

#include "annotate.h"
#include "options.h"

#include <cstdint>
#include <string>

// The screen information as the last run left it.
struct screen_state {
    std::uint32_t xres = 0, yres = 0, bits_per_pixel = 0, line_length = 0, smem_len = 0;
};
screen_state current_screen(const options& o);

// A pixel of 1, 2 (RGB 5-6-5) or 4 bytes as RGB, into p[0..2].
void pixel_to_rgb(std::uint32_t pixel, unsigned bytes, unsigned char* p);

// The visible picture of framebuffer memory, rows line_length bytes apart;
// false for a screen with no pixels.
bool render(const std::string& memory, const screen_state& s, rgb_image& image);

void write_pictures(const options& o, const std::string& memory, const std::string& log);
