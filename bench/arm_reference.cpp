// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// arm_reference: the C library's own memset and memcpy over the bytes that
// fbpoke's clears and BMP copy handle, so that bench/arm-limits can set
// fbpoke's instruction counts against theirs on the same machine.
//   arm_reference memset BYTES        one memset of BYTES
//   arm_reference memcpy WIDTH ROWS [OFFSET]
//                                     ROWS copies of WIDTH bytes, last row first,
//                                     from a source OFFSET bytes into its buffer
//                                     (the pixel data's offset in a BMP file, so
//                                     that the C library takes the same path)
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::size_t a = std::strtoul(argv[2], nullptr, 10);
    const std::size_t b = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
    const std::size_t offset = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 0;
    auto* buffer = static_cast<unsigned char*>(std::calloc(a * b + offset + 64, 1));
    auto* to = static_cast<unsigned char*>(std::calloc(a * b + 64, 1));
    if (buffer == nullptr || to == nullptr)
        return 1;
    const unsigned char* from = buffer + offset;
    if (std::strcmp(argv[1], "memset") == 0)
        std::memset(to, 0xFF, a);
    else
        for (std::size_t row = 0; row < b; ++row)
            std::memcpy(to + row * a, from + (b - 1 - row) * a, a);
    // The result is used, so that no call is left out.
    return to[a / 2] == 0x11 ? 3 : 0;
}
