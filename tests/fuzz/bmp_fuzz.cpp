// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// File mode's examination of a mapped file: the signature tests, the BMP
// headers and the row copy, on random files and framebuffer geometry.
// Input: two bytes of line length, two of memory length, then the file. The
// file and the framebuffer memory each lie against a guard page (which end,
// chosen by the line length's top bit), so that a read past the file or a
// store past the memory faults.
#include "guarded_memory.h"
#include "image.h"

#include <cstdio>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reports go to standard output; the fuzzer's own output stays readable.
    return std::freopen("/dev/null", "w", stdout) == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const bool against_the_end = (data[1] & 0x80) != 0;
    fb_fix_screeninfo fix{};
    fix.line_length = data[0] | static_cast<std::uint32_t>(data[1] & 0x7F) << 8;
    fix.smem_len = data[2] | static_cast<std::uint32_t>(data[3]) << 8;
    guarded_memory file(size - 4, true);
    if (size > 4)
        std::memcpy(file.span().data(), data + 4, size - 4);
    guarded_memory memory(fix.smem_len, against_the_end);
    show_image(memory.span(), fix, file.span());
    return 0;
}
