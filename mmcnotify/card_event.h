// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstddef>
#include <cstdint>
#include <linux/ioctl.h>

// The record that tells the device-IO driver behind /dev/kelm about a card:
// 17 bytes, no alignment, passed by address with card_event_request.
struct card_event {
    std::uint8_t tag;
    std::uint8_t event_code;
    std::uint8_t reserved[15];
};
static_assert(sizeof(card_event) == 17);
static_assert(alignof(card_event) == 1);
static_assert(offsetof(card_event, tag) == 0);
static_assert(offsetof(card_event, event_code) == 1);
static_assert(offsetof(card_event, reserved) == 2);

constexpr std::uint8_t card_tag = 0x73;           // 's'
constexpr std::uint8_t card_other_action = 0x80;  // set in every record
constexpr std::uint8_t card_added = 0xA0;         // card_other_action | 0x20

// Read and write, type 'E', number 0x70, argument size 17.
constexpr unsigned long card_event_request = _IOWR('E', 0x70, card_event);
static_assert(card_event_request == 0xc0114570);

constexpr bool same_text(const char* text, const char* expected)
{
    for (;; ++text, ++expected) {
        if (*text != *expected)
            return false;
        if (*text == '\0')
            return true;
    }
}

// A whole-disk MMC device: "/dev/mmcblk" or the bare "mmcblk" of the kernel's
// own uevents, then one or more decimal digits and nothing else. Partitions
// (mmcblk0p1), boot and RPMB areas (mmcblk0boot0, mmcblk0rpmb) do not pass.
constexpr bool is_card_disk_name(const char* name)
{
    constexpr const char dev_prefix[] = "/dev/";
    constexpr const char disk_prefix[] = "mmcblk";
    std::size_t i = 0;
    while (dev_prefix[i] != '\0' && name[i] == dev_prefix[i])
        ++i;
    if (dev_prefix[i] != '\0')
        i = 0;  // no "/dev/": the bare kernel name
    for (std::size_t j = 0; disk_prefix[j] != '\0'; ++i, ++j)
        if (name[i] != disk_prefix[j])
            return false;
    if (name[i] < '0' || name[i] > '9')
        return false;
    while (name[i] >= '0' && name[i] <= '9')
        ++i;
    return name[i] == '\0';
}

// Decides what one hot-plug event asks of the driver. Returns -1 when ACTION,
// DEVNAME or DEVTYPE is not set, 0 when the event is not for a whole card disk
// (nothing is to be sent), and 1 with event filled in when it is to be sent.
constexpr int prepare_card_event(const char* action, const char* devname, const char* devtype, card_event& event)
{
    if (action == nullptr || devname == nullptr)
        return -1;
    if (devtype == nullptr)
        return -1;
    if (!same_text(devtype, "disk"))
        return 0;
    if (!is_card_disk_name(devname))
        return 0;
    event = card_event{};
    event.tag = card_tag;
    event.event_code = same_text(action, "add") ? card_added : card_other_action;
    return 1;
}
