// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// What the device set makes fail: absent nodes, and calls that fail with a
// chosen errno (the n-th matching call, or every one).

#include "record.h"

#include <string_view>

namespace devemu {

void set_absent(device dev);
bool is_absent(device dev);

// "<call> <device> <errno> [<n>]" of a fail line.
void add_failure_rule(std::string_view rule);

// Whether this call fails; sets error when it does. A rule for "ioctl"
// matches every request, "ioctl:NAME" the request named so in the log.
bool injected_failure(std::string_view call, std::string_view request, device dev, int& error);

}  // namespace devemu
