// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The runner's pictures: what the screen shows (DIR/screen.png or --png),
// the same with every refresh request outlined (-refreshes.png), and with
// --frames what the panel showed at each refresh (DIR/frame-N.png).

#include "options.h"

#include <cstdint>
#include <string>

// The screen information as the last run left it.
struct screen_state {
    std::uint32_t xres = 0, yres = 0, bits_per_pixel = 0, line_length = 0, smem_len = 0;
};
screen_state current_screen(const options& o);

void write_pictures(const options& o, const std::string& memory, const std::string& log);
