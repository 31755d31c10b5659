// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// After a run: a store past smem_len that the guard pages could not catch
// (the canary bytes), the refresh requests or the whole device log, and the
// pictures.

#include "options.h"

void report(const options& o);
