// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "requests.h"

#include "device_log.h"
#include "framebuffer.h"
#include "window_feed.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace devemu {

namespace {

using refresh_record = devemu_refresh_record;
// The record is copied straight from the program's memory, so its size and field offsets must
// match what the program passes. These checks stop the build if the layout shifts.
static_assert(sizeof(refresh_record) == 32);
static_assert(offsetof(refresh_record, x_start) == 16);

// What the log line holds after "ioctl /dev/disp 0x402" (device_log.h).
constexpr std::size_t refresh_prefix = sizeof "ioctl /dev/disp 0x402" - 1;

// The request is tested before the pointer, so an unknown request with a null argument gives
// ENOTTY, not EFAULT. On success error is left untouched.
int check(unsigned long request, unsigned long expected, const void* argument, int& error)
{
    if (request != expected) {
        error = ENOTTY;
        return -1;
    }
    if (argument == nullptr) {
        error = EFAULT;
        return -1;
    }
    return 0;
}

}  // namespace

void disp_describe(unsigned long request, const void* argument, char* details, std::size_t size)
{
    // Nothing is written to details here, so the caller must pass a buffer that already holds a
    // valid string.
    if (request != DEVEMU_REFRESH_REQUEST || argument == nullptr)
        return;
    refresh_record r;
    std::memcpy(&r, argument, sizeof r);
    char line[512];
    std::snprintf(line, sizeof line, DEVEMU_REFRESH_LOG, r.reserved0, r.reserved1, r.mode, r.reserved2, r.x_start,
                  r.x_end, r.y_start, r.y_end);
    // Skips the first 21 characters, the call, device and request, which the log line gets from
    // elsewhere.
    std::snprintf(details, size, "%s", line + refresh_prefix);
}

// A refresh the driver takes: the panel shows the memory as it is now.
int disp_answer(unsigned long request, const void* argument, int& error)
{
    if (check(request, DEVEMU_REFRESH_REQUEST, argument, error) < 0)
        return -1;
    // Runs only for a request that passed the check, and before the window is told of the refresh.
    snapshot_at_refresh();
    refresh_record r;
    std::memcpy(&r, argument, sizeof r);
    window_refresh(r);
    return 0;
}

void kelm_describe(unsigned long request, const void* argument, char* details, std::size_t size)
{
    if (request != DEVEMU_CARD_EVENT_REQUEST || argument == nullptr)
        return;
    unsigned char record[DEVEMU_CARD_EVENT_SIZE];
    std::memcpy(record, argument, sizeof record);
    // The buffer must hold these 11 characters, three more for each byte of the record and the
    // terminating zero, as size - n has no check of its own.
    int n = std::snprintf(details, size, " card_event");
    for (const unsigned char byte : record)
        n += std::snprintf(details + n, size - static_cast<std::size_t>(n), " %02x", byte);
}

int kelm_answer(unsigned long request, const void* argument, int& error)
{
    // The event's content is not examined: the right request with a non-null argument succeeds.
    return check(request, DEVEMU_CARD_EVENT_REQUEST, argument, error);
}

}  // namespace devemu
