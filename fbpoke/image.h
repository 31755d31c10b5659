// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "framebuffer.h"

#include <cstddef>
#include <cstdint>
#include <span>

// The two BMP headers as stored: little-endian, packed, read byte by byte
// into these records (which need not share the file's layout).
struct bmp_file_header {
    std::uint8_t type[2];
    std::uint32_t size;
    std::uint16_t reserved1;
    std::uint16_t reserved2;
    std::uint32_t offset;  // of the pixel rows, from the start of the file
};

struct bmp_info_header {
    std::uint32_t length;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t planes;
    std::uint16_t bits_per_pixel;
    std::uint32_t compression;
    std::uint32_t image_size;
    std::uint32_t x_resolution;
    std::uint32_t y_resolution;
    std::uint32_t colours_used;
    std::uint32_t important_colours;
};

// Offsets of the fields in the file.
namespace bmp_layout {
constexpr std::size_t type = 0;
constexpr std::size_t size = 2;
constexpr std::size_t reserved1 = 6;
constexpr std::size_t reserved2 = 8;
constexpr std::size_t offset = 10;
constexpr std::size_t file_header_length = 14;
constexpr std::size_t info = file_header_length;
constexpr std::size_t length = info + 0;
constexpr std::size_t width = info + 4;
constexpr std::size_t height = info + 8;
constexpr std::size_t planes = info + 12;
constexpr std::size_t bits_per_pixel = info + 14;
constexpr std::size_t compression = info + 16;
constexpr std::size_t image_size = info + 20;
constexpr std::size_t x_resolution = info + 24;
constexpr std::size_t y_resolution = info + 28;
constexpr std::size_t colours_used = info + 32;
constexpr std::size_t important_colours = info + 36;
constexpr std::size_t info_header_length = 40;
constexpr std::size_t headers_length = file_header_length + info_header_length;
static_assert(offset + 4 == file_header_length);
static_assert(important_colours + 4 == headers_length);
static_assert(headers_length == 54);
}  // namespace bmp_layout

// Fills both headers from the first 54 bytes of file (which holds at least
// that many).
void parse_bmp_headers(std::span<const std::uint8_t> file, bmp_file_header& file_header, bmp_info_header& info_header);

// Copies the stored rows of a BMP upright to the top-left of the framebuffer:
// line i gets picture row i from the top, cut to line_length bytes. A row is
// copied only if every byte it reads lies in the file and every byte it
// writes lies in memory.
void copy_bmp_rows(std::span<std::uint8_t> memory, std::uint32_t line_length, std::span<const std::uint8_t> file,
                   const bmp_file_header& file_header, const bmp_info_header& info_header);

// Reports a mapped file (its first bytes, and for a BMP its headers) and
// copies a BMP's rows; PNG files are recognised, not drawn.
int show_image(std::span<std::uint8_t> memory, const fb_fix_screeninfo& fix, std::span<const std::uint8_t> file);

// File mode: maps the file, reports it, copies a BMP's rows, releases the file
// and refreshes the whole screen. Returns the exit status: 0; 10 without a
// path or when the file cannot be opened; 11 when its size cannot be read;
// 12 when it cannot be mapped; 13 when it was cut short while it was read
// (what was copied is refreshed all the same).
int show_file(const char* path, const framebuffer& fb, int control_fd);
