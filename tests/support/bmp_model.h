// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// BMP files for tests and pictures, and the copy of their rows as file mode
// defines it, written here independently of fbpoke's own code.

#include <cstdint>
#include <string>
#include <string_view>

namespace bmp {

constexpr std::uint32_t headers_length = 54;

inline void put(std::string& f, std::size_t at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        f[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

inline std::uint32_t get(std::string_view f, std::size_t at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t{static_cast<unsigned char>(f[at + static_cast<std::size_t>(i)])} << (8 * i);
    return value;
}

constexpr std::uint64_t stride(std::uint32_t width, std::uint16_t bits_per_pixel)
{
    return (std::uint64_t{width} * bits_per_pixel + 31) / 32 * 4;
}

// A whole file, pixel bytes zero: the 14-byte file header, the 40-byte
// information header, gap bytes (a colour table), then height rows of the
// stored stride, bottom row first.
inline std::string file(std::uint32_t width, std::uint32_t height, std::uint16_t bits_per_pixel, std::uint32_t gap,
                        std::uint32_t image_size, std::uint32_t colours = 0)
{
    const std::uint32_t offset = headers_length + gap;
    std::string f(static_cast<std::size_t>(offset + stride(width, bits_per_pixel) * height), '\0');
    f[0] = 'B';
    f[1] = 'M';
    put(f, 2, static_cast<std::uint32_t>(f.size()), 4);
    put(f, 10, offset, 4);
    put(f, 14, 40, 4);
    put(f, 18, width, 4);
    put(f, 22, height, 4);
    put(f, 26, 1, 2);
    put(f, 28, bits_per_pixel, 2);
    put(f, 34, image_size, 4);
    put(f, 46, colours, 4);
    return f;
}

// What file mode leaves in memory (of memory.size() bytes, lines
// line_length apart): line i gets stored row height - 1 - i, cut to a line,
// where the whole row lies in the file and the whole line in memory.
template <typename Bytes> void model_copy(Bytes& memory, std::uint32_t line_length, std::string_view f)
{
    if (f.size() < headers_length)
        return;
    const std::uint32_t offset = get(f, 10, 4);
    const std::uint32_t width = get(f, 18, 4);
    const std::uint32_t height = get(f, 22, 4);
    const auto bits = static_cast<std::uint16_t>(get(f, 28, 2));
    const std::uint64_t row = std::uint64_t{width} * bits / 8;
    const std::uint64_t copy = row < line_length ? row : line_length;
    for (std::uint64_t i = 0; i < height && i < 100000; ++i) {
        const std::uint64_t source = offset + (std::uint64_t{height} - 1 - i) * stride(width, bits);
        const std::uint64_t target = i * line_length;
        if (copy != 0 && source + copy <= f.size() && target + copy <= memory.size())
            for (std::uint64_t k = 0; k < copy; ++k)
                memory[static_cast<std::size_t>(target + k)] =
                    static_cast<typename Bytes::value_type>(f[static_cast<std::size_t>(source + k)]);
    }
}

}  // namespace bmp
