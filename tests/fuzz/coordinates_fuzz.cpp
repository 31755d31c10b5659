// The coordinate list reader and drawer on random geometry. Input: two bytes
// choosing the row width (0, small, or near the 32-bit limit), two bytes of
// memory length (0 to 65535, not a multiple of anything in particular), one
// byte of ink, then the list, cut at its first NUL as an argument would be.
// The memory is a heap block of exactly that length: a store outside it is
// reported by AddressSanitizer.
#include "coordinates.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5)
        return 0;
    const std::uint32_t low = data[0] | static_cast<std::uint32_t>(data[1] & 0x3F) << 8;
    const std::uint32_t xres_virtual = (data[1] & 0x80) != 0 ? 0xFFFFFFFFu - low : low;
    const std::size_t length = data[2] | static_cast<std::size_t>(data[3]) << 8;
    const std::uint8_t value = data[4];
    const char* text = reinterpret_cast<const char*>(data + 5);
    const std::size_t text_length = strnlen(text, size - 5);

    std::vector<std::uint8_t> memory(length, 0x5A);
    const bounding_box box = draw_coordinates({text, text_length}, {memory, xres_virtual, value},
                                              {static_cast<std::int32_t>(low), 0, 24, 0});
    (void)box;
    return 0;
}
