// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "bmp_model.h"
#include "image.h"

#include <array>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Builds small BMP files in memory, parses their headers with parse_bmp_headers and copies their
// rows with copy_bmp_rows. The copied memory is compared with that of a separate model which gets
// only the raw file. Fixed cases cover padding and the cuts at the end of file and memory, one
// example is checked byte by byte, and random headers search the rest. Memory starts as 0xEE, so a
// byte written outside the copied rows shows up in the comparison.
void put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

void put16(std::vector<std::uint8_t>& f, std::size_t at, std::uint16_t v)
{
    f[at] = static_cast<std::uint8_t>(v);
    f[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A BMP of `length` bytes whose pixel bytes are their own file offsets (mod 251).
std::vector<std::uint8_t> bmp(std::size_t length, std::uint32_t offset, std::uint32_t width, std::uint32_t height,
                              std::uint16_t bpp)
{
    std::vector<std::uint8_t> f(length);
    // The filler goes in before the header fields, which overwrite parts of it; the reserved
    // fields at 6 and 8 keep theirs. Since 251 is no multiple of a row's length, a row taken from
    // the wrong place shows different bytes.
    for (std::size_t i = 0; i < length; ++i)
        f[i] = static_cast<std::uint8_t>(i % 251);
    f[0] = 'B';
    f[1] = 'M';
    put32(f, 2, static_cast<std::uint32_t>(length));
    put32(f, 10, offset);
    put32(f, 14, 40);
    put32(f, 18, width);
    put32(f, 22, height);
    put16(f, 26, 1);
    put16(f, 28, bpp);
    put32(f, 30, 0);
    // This field ends at byte 37, so length must be at least 38.
    put32(f, 34, 1234);
    return f;
}

TEST(parse_bmp_headers, reads_little_endian_fields_at_their_offsets)
{
    // Fields get values whose bytes differ, so that a swapped byte order or a neighbouring offset
    // cannot pass. The height 0xFFFFFFFE must come back unsigned, not as -2.
    auto f = bmp(64, 0x01020304, 0xA0B0C0D0, 0xFFFFFFFE, 24);
    put16(f, 6, 0x1122);
    put16(f, 8, 0x3344);
    put32(f, 30, 0x55667788);
    put32(f, 50, 0x99AABBCC);
    bmp_file_header fh{};
    bmp_info_header ih{};
    parse_bmp_headers(f, fh, ih);
    EXPECT_EQ(fh.type[0], 'B');
    EXPECT_EQ(fh.type[1], 'M');
    EXPECT_EQ(fh.size, 64u);
    EXPECT_EQ(fh.reserved1, 0x1122u);
    EXPECT_EQ(fh.reserved2, 0x3344u);
    EXPECT_EQ(fh.offset, 0x01020304u);
    EXPECT_EQ(ih.length, 40u);
    EXPECT_EQ(ih.width, 0xA0B0C0D0u);
    EXPECT_EQ(ih.height, 0xFFFFFFFEu);
    EXPECT_EQ(ih.planes, 1u);
    EXPECT_EQ(ih.bits_per_pixel, 24u);
    EXPECT_EQ(ih.compression, 0x55667788u);
    EXPECT_EQ(ih.image_size, 1234u);
    EXPECT_EQ(ih.important_colours, 0x99AABBCCu);
}

// The copy as defined (bmp_model.h), into memory that held 0xEE.
std::vector<std::uint8_t> model_copy(std::size_t memory_length, std::uint32_t line_length,
                                     const std::vector<std::uint8_t>& file)
{
    std::vector<std::uint8_t> memory(memory_length, 0xEE);
    bmp::model_copy(memory, line_length, std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    return memory;
}

struct copy_case {
    const char* what;
    std::size_t file_length;
    std::uint32_t offset, width, height;
    std::uint16_t bpp;
    std::size_t memory_length;
    // Bytes from one line of memory to the next, independent of the row length in the file.
    std::uint32_t line_length;
};

// File rows are padded to a multiple of 4 bytes: 101 pixels of 24 bits are 303 bytes, stored as
// 304, and 33 pixels of 1 bit need 5 bytes, stored as 8. A width of 0x80000000 at 32 bits makes
// 2^36 bits, more than 32-bit arithmetic holds.
constexpr copy_case copies[] = {
    {"8-bit 10x2, padded rows", 100 + 24, 100, 10, 2, 8, 600 * 4, 600},
    {"wider than a line", 54 + 800 * 3, 54, 800, 3, 8, 600 * 4, 600},
    {"24-bit width 101", 54 + 304 * 4, 54, 101, 4, 24, 600 * 8, 600},
    {"1-bit width 33", 54 + 8 * 5, 54, 33, 5, 1, 600 * 8, 600},
    {"taller than memory", 54 + 12 * 50, 54, 10, 50, 8, 600 * 7 + 5, 600},
    {"last row cut by memory", 54 + 12 * 3, 54, 10, 3, 8, 600 * 2 + 9, 600},
    {"rows past the end of the file", 54 + 12 * 3, 54, 10, 9, 8, 600 * 20, 600},
    {"offset past the file", 200, 5000, 10, 2, 8, 600 * 4, 600},
    {"offset at the very end", 200, 200, 10, 2, 8, 600 * 4, 600},
    {"negative height", 54 + 12 * 3, 54, 10, 0xFFFFFFFE, 8, 600 * 4, 600},
    {"width overflowing 32 bits", 4096, 54, 0x80000000, 2, 32, 600 * 4, 600},
    {"zero width", 200, 54, 0, 5, 8, 600 * 4, 600},
    {"zero depth", 200, 54, 10, 5, 0, 600 * 4, 600},
    {"line length below the row", 54 + 12 * 4, 54, 10, 4, 8, 40, 7},
    {"line length 0", 54 + 12 * 4, 54, 10, 4, 8, 40, 0},
    {"line length beyond memory", 54 + 12 * 4, 54, 10, 4, 8, 40, 4096},
    {"32-bit stride", 54 + 16 * 3, 54, 4, 3, 32, 600 * 4, 600},
};

TEST(copy_bmp_rows, copies_rows_upright_within_file_and_memory)
{
    for (const auto& c : copies) {
        SCOPED_TRACE(c.what);
        const auto file = bmp(c.file_length, c.offset, c.width, c.height, c.bpp);
        bmp_file_header fh{};
        bmp_info_header ih{};
        // The copy works from these parsed headers, so parsing has to come first.
        parse_bmp_headers(file, fh, ih);
        std::vector<std::uint8_t> memory(c.memory_length, 0xEE);
        copy_bmp_rows(memory, c.line_length, file, fh, ih);
        EXPECT_EQ(memory, model_copy(c.memory_length, c.line_length, file));
    }
}

TEST(copy_bmp_rows, the_ten_by_two_example)
{
    // Ten bytes a row are padded to 12, so the two rows fill 100 to 123 and the second starts at
    // 112.
    const auto file = bmp(124, 100, 10, 2, 8);
    bmp_file_header fh{};
    bmp_info_header ih{};
    parse_bmp_headers(file, fh, ih);
    std::vector<std::uint8_t> memory(600 * 3, 0xEE);
    copy_bmp_rows(memory, 600, file, fh, ih);
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(memory[i], file[112 + i]);        // line 0: the top row, stored last
        EXPECT_EQ(memory[600 + i], file[100 + i]);  // line 1: the bottom row, stored first
    }
    EXPECT_EQ(memory[10], 0xEE);
    EXPECT_EQ(memory[610], 0xEE);
    EXPECT_EQ(memory[1200], 0xEE);
}

TEST(copy_bmp_rows, random_headers_match_the_model)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> small(0, 70);
    for (int round = 0; round < 5000; ++round) {
        // At least 54 bytes, so that both headers fit even when no pixel data follows.
        const std::size_t length = 54 + small(rng) * 7;
        const std::uint16_t bpp =
            static_cast<std::uint16_t>(std::array<int, 6>{0, 1, 4, 8, 24, 32}[static_cast<std::size_t>(round % 6)]);
        // Every 17th round takes a height from 0xFFFFFFF0 to 0xFFFFFFFF, which is -16 to -1 when
        // read as signed.
        const std::uint32_t height = round % 17 == 0 ? 0xFFFFFFF0u + small(rng) % 16 : small(rng);
        // The pixel offset runs from 0 to 210, so it can point into the headers or past the end of
        // the file.
        const auto file = bmp(length, small(rng) * 3, small(rng), height, bpp);
        const std::size_t memory_length = small(rng) * 5;
        const std::uint32_t line = small(rng);
        bmp_file_header fh{};
        bmp_info_header ih{};
        parse_bmp_headers(file, fh, ih);
        std::vector<std::uint8_t> memory(memory_length, 0xEE);
        copy_bmp_rows(memory, line, file, fh, ih);
        ASSERT_EQ(memory, model_copy(memory_length, line, file)) << round;
    }
}

}  // namespace
