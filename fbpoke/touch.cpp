// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "touch.h"

#include "refresh.h"
#include "report.h"

#include <array>
#include <cerrno>
#include <sys/select.h>
#include <unistd.h>

namespace {

constexpr std::int64_t plus_arm = 2;  // pixels of the plus either side of its centre

struct plus_step {  // two bytes a step: the table is read once a point
    std::int8_t dx, dy;
};
static_assert(sizeof(plus_step) == 2);

// The row through the centre, then the column without it: 4 * plus_arm + 1 pixels.
constexpr std::array<plus_step, 4 * plus_arm + 1> plus_steps()
{
    std::array<plus_step, 4 * plus_arm + 1> steps{};
    std::size_t n = 0;
    for (std::int64_t d = -plus_arm; d <= plus_arm; ++d)
        steps[n++] = {static_cast<std::int8_t>(d), 0};
    for (std::int64_t d = -plus_arm; d <= plus_arm; ++d)
        if (d != 0)
            steps[n++] = {0, static_cast<std::int8_t>(d)};
    return steps;
}
constexpr auto plus = plus_steps();

}  // namespace

int decode_touch_event(const input_event& event, touch_point& point, std::FILE* messages)
{
    switch (event.type) {
    case EV_SYN: return event.code == SYN_MT_REPORT ? touch_point_complete : touch_event_taken;
    case EV_ABS:
        switch (event.code) {
        case ABS_X:
        case ABS_MT_POSITION_X: point.x = event.value; return touch_event_taken;
        case ABS_Y:
        case ABS_MT_POSITION_Y: point.y = event.value; return touch_event_taken;
        case ABS_MT_TOUCH_MAJOR:
        case ABS_MT_TRACKING_ID: return touch_event_taken;
        default:
            std::fprintf(messages, "Unable to handle absolute axis %d, value %d.\n", int{event.code}, int{event.value});
            return touch_event_dropped;
        }
    default:
        std::fprintf(messages, "Unable to handle event type %d, code %d, value %d.\n", int{event.type}, int{event.code},
                     int{event.value});
        return touch_event_dropped;
    }
}

// The device's 32-bit ABI reads 16-byte records.
#if defined(__arm__)
static_assert(sizeof(input_event) == 16);
#endif

int read_touch_event(int touch_fd, touch_point& point)
{
    input_event event;
    const ssize_t got = read(touch_fd, &event, sizeof event);
    const int error = errno;
    if (got == static_cast<ssize_t>(sizeof event))
        return decode_touch_event(event, point, stderr);
    std::fprintf(stderr, "Unable to read a full input event of %d bytes: only got %d bytes.\n",
                 static_cast<int>(sizeof event), static_cast<int>(got));
    // End of file, or an error that will not pass (the device was unplugged):
    // waiting again would only repeat this message for ever.
    if (got == 0 || (got < 0 && error != EINTR && error != EAGAIN))
        return touch_device_gone;
    return touch_event_dropped;
}

void mark_plus(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, touch_point point)
{
    // Pixel (x + dx, y + dy) of the plus lies at (x + dx) + (y + dy) * xres_virtual:
    // plus_arm pixels either side along the row and down the column. A sum
    // too large for 64 bits is far outside memory.
    const auto length = static_cast<std::int64_t>(memory.size());
    for (const plus_step& s : plus) {
        std::int64_t row_offset = 0;
        std::int64_t offset = 0;
        if (__builtin_mul_overflow(std::int64_t{point.y} + s.dy, std::int64_t{xres_virtual}, &row_offset) ||
            __builtin_add_overflow(row_offset, std::int64_t{point.x} + s.dx, &offset))
            continue;
        if (offset >= 0 && offset < length)
            memory[static_cast<std::size_t>(offset)] = 0x00;
    }
}

int mark_point(const framebuffer& fb, int control_fd, touch_point point)
{
    // Each point reaches a reader of standard output at once: this mode
    // normally ends by the process being killed.
    std::printf("Point: %d\u00D7%d\n", point.x, point.y);
    std::fflush(stdout);
    mark_plus(fb.memory, fb.var.xres_virtual, point);
    const std::int64_t x = point.x;
    const std::int64_t y = point.y;
    send_refresh(control_fd, refresh_mode_grey, x - plus_arm, x + plus_arm, y - plus_arm, y + plus_arm);
    return 0;
}

void run_touch_poke(const framebuffer& fb, int control_fd, int touch_fd)
{
    // select's descriptor set has room for FD_SETSIZE descriptors; a run
    // started with that many already open cannot wait on the touchscreen.
    if (touch_fd >= FD_SETSIZE) {
        errno = EINVAL;
        report_failure("wait for events");
        return;
    }
    touch_point point;
    for (;;) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(touch_fd, &readable);
        const int ready = select(touch_fd + 1, &readable, nullptr, nullptr, nullptr);
        if (ready < 0) {
            report_failure("wait for events");
            return;
        }
        if (ready == 0)
            continue;
        const int result = read_touch_event(touch_fd, point);
        if (result == touch_device_gone)
            return;
        if (result == touch_point_complete)
            mark_point(fb, control_fd, point);
    }
}
