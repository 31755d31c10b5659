// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// As the program ends: its peak resident memory (VmHWM), into its
// loaded.<pid> sign (peak_memory.h).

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
    if (!current.active)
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
    char name[64];
    char path[max_path];
    std::snprintf(name, sizeof name, "%s%d", device_set::loaded_prefix, static_cast<int>(getpid()));
    // Only where the sign is: a process forked without exec has none.
    const int out = path_in_dir(path, name) ? real.open(path, O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (out < 0)
        return;
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s%lu\n", peak_memory_key, kib);
    (void)!write(out, text, static_cast<std::size_t>(length));
    (void)real.close(out);
}

}  // namespace

}  // namespace devemu
