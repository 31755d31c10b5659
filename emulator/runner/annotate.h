// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The annotated picture of a run: the screen, scaled up when the panel is
// small, with each refresh request's rectangle outlined in the colour of its
// kind and numbered in the order the requests came, and a legend beneath.

#include <cstdint>
#include <string>
#include <vector>

struct refresh_box {
    std::uint32_t mode;
    std::int32_t x_start, x_end, y_start, y_end;  // as sent: ends one past the last column and row
};

struct rgb_image {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<unsigned char> pixels;  // 3 bytes a pixel, rows top to bottom
};

struct colour {
    unsigned char r, g, b;
};

// The colour of a refresh request's kind: red full, green grey, blue mono.
colour kind_colour(std::uint32_t mode);

// "full", "grey", "mono" or the mode word in hexadecimal.
std::string refresh_kind(std::uint32_t mode);

// Reads the refresh requests out of the lines of a device log.
std::vector<refresh_box> refresh_boxes(const std::string& log);

rgb_image annotate(const rgb_image& screen, const std::vector<refresh_box>& boxes);
