// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Starts the command with the device library preloaded (through qemu-user's
// -E for a dynamic qemu), waits for it, and checks that the library was in
// it. Returns the command's exit status, 128 plus the signal that ended it,
// or 125 when the library did not load.

#include "options.h"

int launch(const options& o, char** command);
