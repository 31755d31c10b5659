// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// As the program ends: its peak resident memory (VmHWM), into the runner's
// sign (peak_memory.h).

#include "peak_memory.h"
#include "device_set.h"
#include "real_calls.h"
#include "session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace devemu {

namespace {

[[gnu::destructor]] void record_peak_memory()
{
    // Only the process that left its sign: one forked without exec has its
    // parent's figure to start with, and no sign of its own.
    if (!current.active || current.sign_fd < 0 || current.pid != static_cast<int>(getpid()))
        return;
    char status[4096];
    const int in = real.open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    const ssize_t n = in < 0 ? -1 : real.read(in, status, sizeof status - 1);
    if (in >= 0)
        (void)real.close(in);
    if (n <= 0)
        return;
    status[n] = '\0';
    const char* line = std::strstr(status, "VmHWM:");
    if (line == nullptr)
        return;
    char* end = nullptr;
    const unsigned long kib = std::strtoul(line + 6, &end, 10);
    if (end == line + 6)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%s%lu", peak_memory_key, kib);
    leave_sign(text);
}

}  // namespace

}  // namespace devemu
