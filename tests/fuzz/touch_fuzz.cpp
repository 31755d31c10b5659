// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// Touchscreen poke mode's reading, decoding and marking, on a random stream.
// Input: two bytes of row width, two of memory length, then chunks: one byte
// of length (1 to the size of an event) and that many bytes, each chunk
// written to a pipe and read back by read_touch_event, so that short reads
// and whole events arrive as they would from the device. Every completed
// point is marked on guarded framebuffer memory. (Run with -close_fd_mask=2:
// the messages go to standard error.)
#include "guarded_memory.h"
#include "touch.h"

#include <algorithm>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const std::uint32_t low = data[0] | static_cast<std::uint32_t>(data[1] & 0x3F) << 8;
    const std::uint32_t xres_virtual = (data[1] & 0x80) != 0 ? 0xFFFFFFFFu - low : low;
    const std::size_t length = data[2] | static_cast<std::size_t>(data[3]) << 8;
    guarded_memory memory(length, (data[1] & 0x40) != 0);

    int ends[2];
    if (pipe(ends) != 0)
        return 0;
    touch_point point;
    std::size_t at = 4;
    while (at < size) {
        const std::size_t chunk = std::min<std::size_t>(1 + data[at] % sizeof(input_event), size - at - 1);
        ++at;
        if (chunk == 0 || write(ends[1], data + at, chunk) != static_cast<ssize_t>(chunk))
            break;
        at += chunk;
        if (read_touch_event(ends[0], point) == touch_point_complete)
            mark_plus(memory.span(), xres_virtual, point);
    }
    close(ends[0]);
    close(ends[1]);
    return 0;
}
