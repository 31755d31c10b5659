// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Writes the device set a run starts from: devices.conf (device_set.h), the
// framebuffer file with its canary bytes, the touch script, and clears what
// an earlier run left.

#include "options.h"

void prepare(options& o);
