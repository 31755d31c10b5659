// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "log.h"

#include "device_set.h"
#include "errno_names.h"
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

void log_line(const char* format, ...)
{
    if (log_fd < 0) {
        char path[max_path];
        if (!path_in_dir(path, device_set::log_file))
            return;
        log_fd =
            private_fd(real.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644), "cannot keep the device log");
    }
    char line[8192];
    int n = std::snprintf(line, sizeof line, "%d ", static_cast<int>(getpid()));
    va_list args;
    va_start(args, format);
    n += std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n) - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::size_t length = static_cast<std::size_t>(n);
    if (length > sizeof line - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    // One write per line: with O_APPEND the line lands whole at the end. A
    // log that cannot be written has nowhere to report to.
    (void)!write(log_fd, line, length);
}

const char* result_text(char* out, std::size_t size, long result, int error)
{
    if (result >= 0) {
        std::snprintf(out, size, "= %ld", result);
    } else {
        const auto name = errno_text_name(error);
        std::snprintf(out, size, "= %ld %.*s", result, static_cast<int>(name.size()), name.data());
    }
    return out;
}

}  // namespace devemu
