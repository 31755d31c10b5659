// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The device log: one line per call, "<pid> <call> <device> <details> =
// <result>" (written by device_log.h's writer), with one write() on an
// O_APPEND descriptor so that many processes can share one log without
// losing or mixing lines.

#include <cstddef>

namespace devemu {

// device and result may be nullptr (a call on no node, a call that did not
// return); the details are formatted as by printf.
void log_line(const char* call, const char* device, const char* result, const char* details, ...)
    __attribute__((format(printf, 4, 5)));

// The same line into out (size bytes), not written; its length.
std::size_t format_log_line(char* out, std::size_t size, const char* call, const char* device, const char* result,
                            const char* details, ...) __attribute__((format(printf, 6, 7)));

// "0", "-1 EIO": the result column of a log line, into out.
const char* result_text(char* out, std::size_t size, long result, int error);

}  // namespace devemu
