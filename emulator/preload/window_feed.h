// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The live window's channel (window_channel.h): open when the device set has
// a window.fifo that the runner reads.

#include "device_log.h"

namespace devemu {

void window_setup();

// A refresh the driver took: its rectangle, with the pixels as they are now.
void window_refresh(const devemu_refresh_record& request);

}  // namespace devemu
