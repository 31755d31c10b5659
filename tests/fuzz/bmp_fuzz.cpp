// File mode's examination of a mapped file: the signature tests, the BMP
// headers and the row copy, on random files and random framebuffer geometry.
// Input: four bytes of geometry (line length, memory length), then the file,
// copied to a heap block of exactly its length so that a read past its end,
// like a store past the framebuffer memory, is reported by AddressSanitizer.
#include "image.h"

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reports go to standard output; the fuzzer's own output stays readable.
    return std::freopen("/dev/null", "w", stdout) == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    fb_fix_screeninfo fix{};
    fix.line_length = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    fix.smem_len = data[2] | static_cast<std::uint32_t>(data[3]) << 8;
    std::vector<std::uint8_t> file(data + 4, data + size);
    std::vector<std::uint8_t> memory(fix.smem_len, 0x5A);
    show_image(memory, fix, file);
    return 0;
}
