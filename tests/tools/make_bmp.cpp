// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// make_bmp: writes a BMP picture for trying file mode on the emulated panel.
//   make_bmp FILE WIDTH HEIGHT [BITS]
// 8 bits (the default) with a grey colour table: rings round the centre over
// a left-to-right ramp, so that the orientation on the screen is plain to see
// (the darkest corner is at the top left). 1 and 24 bits are also written.
#include "bmp_model.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void put(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint8_t grey(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    const double dx = x - width / 2.0;
    const double dy = y - height / 2.0;
    const double ring = std::cos(std::sqrt(dx * dx + dy * dy) / 6.0) * 0.5 + 0.5;
    const double ramp = (x + y) / static_cast<double>(width + height);
    return static_cast<std::uint8_t>(255.0 * (0.25 * ring + 0.75 * ramp));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: make_bmp FILE WIDTH HEIGHT [1|8|24]\n", stderr);
        return 2;
    }
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const auto bits = static_cast<std::uint16_t>(argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 8);
    if (width == 0 || height == 0 || width > 20000 || height > 20000 || (bits != 1 && bits != 8 && bits != 24)) {
        std::fputs("make_bmp: width and height 1 to 20000, bits 1, 8 or 24\n", stderr);
        return 2;
    }
    const std::uint32_t colours = bits == 24 ? 0 : 1u << bits;
    const auto stride = static_cast<std::uint32_t>(bmp::stride(width, bits));
    const std::uint32_t offset = bmp::headers_length + 4 * colours;
    std::string header = bmp::file(width, height, bits, 4 * colours, stride * height, colours);
    std::vector<std::uint8_t> f(header.begin(), header.end());
    for (std::uint32_t i = 0; i < colours; ++i) {
        const auto level = static_cast<std::uint8_t>(bits == 1 ? i * 255 : i);
        put(f, 54 + 4 * i, level | level << 8 | static_cast<std::uint32_t>(level) << 16, 4);
    }
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint32_t y = height - 1 - row;  // stored bottom row first
        std::uint8_t* line = f.data() + offset + std::size_t{row} * stride;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t g = grey(x, y, width, height);
            if (bits == 8)
                line[x] = g;
            else if (bits == 24)
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = g;
            else if (g >= 128)
                line[x / 8] = static_cast<std::uint8_t>(line[x / 8] | (0x80 >> (x % 8)));
        }
    }
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(f.data(), 1, f.size(), out) != f.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
