// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstdint>
#include <string>

// A BMP file as the format stores it: the 14-byte file header, the 40-byte
// information header, `gap` bytes (a colour table), then `height` rows of
// the stored stride, bottom row first. Pixel byte k of the file is
// (k * 7 + 3) % 256, so every copied byte tells where it came from.
inline std::string bmp_file(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, std::uint32_t gap = 0,
                            std::uint32_t image_size = 0)
{
    const std::uint64_t stride = (std::uint64_t{width} * bpp + 31) / 32 * 4;
    const std::uint32_t offset = 54 + gap;
    const std::uint64_t length = offset + stride * height;
    std::string f(length, '\0');
    for (std::uint64_t k = offset; k < length; ++k)
        f[k] = static_cast<char>((k * 7 + 3) % 256);
    const auto put = [&](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            f[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put(2, static_cast<std::uint32_t>(length), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, width, 4);
    put(22, height, 4);
    put(26, 1, 2);
    put(28, bpp, 2);
    put(34, image_size, 4);
    return f;
}
