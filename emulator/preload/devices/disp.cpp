// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// /dev/disp, the display-control device: one request, the refresh of a
// rectangle (0x402 with its 32-byte record), logged field by field. A
// refresh the driver takes shows the memory as it is now: a snapshot when
// the device set keeps them, and the rectangle's pixels to the live window.

#include "framebuffer.h"
#include "record.h"
#include "window_feed.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace devemu {

namespace {

using refresh_record = devemu_refresh_record;
static_assert(sizeof(refresh_record) == 32);
static_assert(offsetof(refresh_record, x_start) == 16);

void describe_refresh(const char* name, const void* argument, char* details, std::size_t size)
{
    if (argument == nullptr) {
        std::snprintf(details, size, "%s", name);
        return;
    }
    refresh_record r;
    std::memcpy(&r, argument, sizeof r);
    devemu_write_refresh(details, size, &r);
}

int refresh(void* argument, int&)
{
    snapshot_at_refresh();
    refresh_record r;
    std::memcpy(&r, argument, sizeof r);
    window_refresh(r);
    return 0;
}

constexpr ioctl_row requests[] = {
    {DEVEMU_REFRESH_REQUEST, describe_refresh, refresh},
};

}  // namespace

const device_record disp_device = {
    .path = devemu_device_paths[devemu_disp],
    .major = 10,
    .minor = 60,
    .backing_file = nullptr,
    .opened = nullptr,
    .ioctls = requests,
    .select = nullptr,
    .read = nullptr,
    .mmap = nullptr,
};

}  // namespace devemu
