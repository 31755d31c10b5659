// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "device_log.h"

#include <cerrno>
#include <string_view>

// errno values by name, for device sets and touch scripts written by hand and
// for the log's results: the table of device_log.h.
struct errno_name {
    std::string_view name;
    int value;
};

inline constexpr errno_name errno_names[] = {
#define DEVEMU_ERRNO_ENTRY(name) {#name, name},
    DEVEMU_ERRNO_NAMES(DEVEMU_ERRNO_ENTRY)
#undef DEVEMU_ERRNO_ENTRY
};

// Parses "EIO" or a decimal number; returns 0 for anything else.
constexpr int parse_errno(std::string_view text)
{
    for (const auto& entry : errno_names)
        if (entry.name == text)
            return entry.value;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9' || value > 100000)
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

constexpr std::string_view errno_text_name(int value)
{
    for (const auto& entry : errno_names)
        if (entry.value == value)
            return entry.name;
    return {};
}
