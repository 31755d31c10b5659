// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "framebuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Reads "x,y" at pos as the C library's "%d,%d%n" would: optional white space
// and sign before each decimal integer, the comma right after the first, pos
// moved to just after the second. Numbers beyond the 32-bit range stop at its
// limits. Returns false, pos unspecified, when two integers are not read.
bool read_pair(std::string_view text, std::size_t& pos, std::int32_t& first, std::int32_t& second);

struct bounding_box {
    std::int32_t left;
    std::int32_t right;
    std::int32_t top;
    std::int32_t bottom;
};

// Where the pixels go: byte y * xres_virtual + x of memory; a pixel outside
// memory is not written.
struct poke_canvas {
    std::span<std::uint8_t> memory;
    std::uint32_t xres_virtual;
    std::uint8_t value;
};

// Draws every item of a coordinate list, widening box by each; returns the box.
//   x,y          a point
//   x,y-x2,y2    a horizontal or vertical run (the far end not set), else the two end points
//   x,yrW,H      a rectangle of W columns and H rows
// Items are separated by one ":", by white space, or by nothing before a sign;
// anything else ends the list after the item before it.
bounding_box draw_coordinates(std::string_view list, const poke_canvas& canvas, bounding_box box);
// The same for a list that ends in a NUL, as an argument does.
bounding_box draw_coordinates(const char* list, const poke_canvas& canvas, bounding_box box);

// Coordinate poke mode: draws the list (argument 3, null when absent) with the
// low byte of ink and refreshes its bounding box. Returns the exit status:
// 0, or 10 when there is no list.
int poke_coordinates(const char* list, const framebuffer& fb, int control_fd, std::uint32_t ink);
