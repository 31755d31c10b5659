// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "bmp_model.h"

#include <cstdint>
#include <string>

// A BMP file as the format stores it: the 14-byte file header, the 40-byte
// information header, `gap` bytes (a colour table), then `height` rows of
// the stored stride, bottom row first. Pixel byte k of the file is
// (k * 7 + 3) % 256, so every copied byte tells where it came from.
inline std::string bmp_file(std::uint32_t width, std::uint32_t height, std::uint16_t bpp, std::uint32_t gap = 0,
                            std::uint32_t image_size = 0)
{
    std::string f = bmp::file(width, height, bpp, gap, image_size);
    for (std::size_t k = bmp::headers_length + gap; k < f.size(); ++k)
        f[k] = static_cast<char>((k * 7 + 3) % 256);
    return f;
}
