// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cerrno>
#include <string_view>

// errno values by name, for device sets and touch scripts written by hand.
struct errno_name {
    std::string_view name;
    int value;
};

inline constexpr errno_name errno_names[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT},       {"EINTR", EINTR},   {"EIO", EIO},       {"ENXIO", ENXIO},
    {"EBADF", EBADF},   {"EAGAIN", EAGAIN},       {"ENOMEM", ENOMEM}, {"EACCES", EACCES}, {"EFAULT", EFAULT},
    {"EBUSY", EBUSY},   {"ENODEV", ENODEV},       {"EINVAL", EINVAL}, {"ENFILE", ENFILE}, {"EMFILE", EMFILE},
    {"ENOTTY", ENOTTY}, {"ENOSPC", ENOSPC},       {"EPIPE", EPIPE},   {"ENOSYS", ENOSYS}, {"ETIMEDOUT", ETIMEDOUT},
    {"EROFS", EROFS},   {"ESHUTDOWN", ESHUTDOWN},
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
