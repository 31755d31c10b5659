// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Reads the device set (device_set.h): devices.conf, then fb0.state, one
// setting a line, each handed to the device it is about.

namespace devemu {

void read_device_set();

}  // namespace devemu
