// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "log.h"

#include "device_log.h"
#include "device_set.h"
#include "real_calls.h"
#include "session.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace devemu {

namespace {
int log_fd = -1;
}  // namespace

void log_line(const char* call, const char* device, const char* result, const char* details, ...)
{
    if (log_fd < 0) {
        char path[max_path];
        if (!path_in_dir(path, device_set::log_file))
            return;
        log_fd =
            private_fd(real.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644), "cannot keep the device log");
    }
    char detail_text[4096];
    va_list args;
    va_start(args, details);
    if (std::vsnprintf(detail_text, sizeof detail_text, details, args) < 0)
        detail_text[0] = '\0';
    va_end(args);
    char line[8192];
    const std::size_t length = devemu_write_log_line(line, sizeof line, getpid(), call, device, detail_text, result, 1);
    // One write per line: with O_APPEND the line lands whole at the end. A
    // log that cannot be written has nowhere to report to.
    (void)!write(log_fd, line, length);
}

const char* result_text(char* out, std::size_t size, long result, int error)
{
    return devemu_write_result(out, size, result, error);
}

}  // namespace devemu
