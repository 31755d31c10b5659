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

// Formats device log lines and appends them to the log file in the session's directory.
// format_log_line and log_line share vformat_log_line, which expands the details and passes the
// columns, with the process id, to the writer of device_log.h. log_line opens the file when first
// needed and keeps its descriptor in log_fd, negative until then; format_log_line touches no file.
int log_fd = -1;

__attribute__((format(printf, 6, 0))) std::size_t vformat_log_line(char* out, std::size_t size, const char* call,
                                                                   const char* device, const char* result,
                                                                   const char* details, va_list args)
{
    char detail_text[4096];
    // Details over 4095 characters are cut. After a formatting error the buffer's content can't be
    // relied on, so the column is left empty and the line is still made.
    if (std::vsnprintf(detail_text, sizeof detail_text, details, args) < 0)
        detail_text[0] = '\0';
    return devemu_write_log_line(out, size, getpid(), call, device, detail_text, result, 1);
}

}  // namespace

std::size_t format_log_line(char* out, std::size_t size, const char* call, const char* device, const char* result,
                            const char* details, ...)
{
    va_list args;
    va_start(args, details);
    const std::size_t length = vformat_log_line(out, size, call, device, result, details, args);
    va_end(args);
    return length;
}

void log_line(const char* call, const char* device, const char* result, const char* details, ...)
{
    if (log_fd < 0) {
        char path[max_path];
        // Without a path this line is dropped; log_fd stays negative, so the next call tries
        // again.
        if (!path_in_dir(path, device_set::log_file))
            return;
        log_fd =
            private_fd(real.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644), "cannot keep the device log");
    }
    char line[8192];
    va_list args;
    va_start(args, details);
    const std::size_t length = vformat_log_line(line, sizeof line, call, device, result, details, args);
    va_end(args);
    // One write per line: with O_APPEND the line lands whole at the end. A
    // log that cannot be written has nowhere to report to.
    (void)!write(log_fd, line, length);
}

const char* result_text(char* out, std::size_t size, long result, int error)
{
    return devemu_write_result(out, size, result, error);
}

}  // namespace devemu
