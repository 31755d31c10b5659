// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// /dev/kelm, the device-IO driver: one request, the card event (0xc0114570
// with its 17 bytes), logged byte by byte. The driver takes every event.

#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace devemu {

namespace {

void describe_card_event(const char* name, const void* argument, char* details, std::size_t size)
{
    if (argument == nullptr) {
        std::snprintf(details, size, "%s", name);
        return;
    }
    unsigned char record[DEVEMU_CARD_EVENT_SIZE];
    std::memcpy(record, argument, sizeof record);
    devemu_write_card_event(details, size, record);
}

// The driver takes the record as it is; the log line holds its bytes.
int card_event(void*, int&) { return 0; }

constexpr ioctl_row requests[] = {
    {DEVEMU_CARD_EVENT_REQUEST, describe_card_event, card_event},
};

}  // namespace

const device_record kelm_device = {
    .path = devemu_device_paths[devemu_kelm],
    .major = 10,
    .minor = 61,
    .backing_file = nullptr,
    .opened = nullptr,
    .ioctls = requests,
    .select = nullptr,
    .read = nullptr,
    .mmap = nullptr,
};

}  // namespace devemu
