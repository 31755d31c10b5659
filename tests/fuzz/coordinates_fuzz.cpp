// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// Coordinate poke mode on random geometry. Input: two bytes choosing the row
// width (0, small, or near the 32-bit limit), two bytes of memory length (0 to
// 65535, a multiple of nothing in particular), one byte each for the visible
// width and height, one byte of ink whose top bit also chooses which end of
// the memory lies against a guard page, then the list, cut at its first NUL
// as an argument would be.
#include "coordinates.h"
#include "guarded_memory.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 7)
        return 0;
    const std::uint32_t low = data[0] | static_cast<std::uint32_t>(data[1] & 0x3F) << 8;
    const std::size_t length = data[2] | static_cast<std::size_t>(data[3]) << 8;
    guarded_memory memory(length, (data[6] & 0x80) != 0);

    framebuffer fb;
    fb.var.xres_virtual = (data[1] & 0x80) != 0 ? 0xFFFFFFFFu - low : low;
    fb.var.xres = data[4];
    fb.var.yres = (data[1] & 0x40) != 0 ? 0xFFFFFFFFu - data[5] : data[5];
    fb.fix.smem_len = static_cast<std::uint32_t>(length);
    fb.memory = memory.span();
    const char* list = reinterpret_cast<const char*>(data + 7);
    const std::size_t list_length = strnlen(list, size - 7);
    std::string text(list, list_length);  // NUL-terminated, as argv is

    // The refresh goes to no device: the ioctl fails on descriptor -1.
    poke_coordinates(text.c_str(), fb, -1, data[6]);
    return 0;
}
