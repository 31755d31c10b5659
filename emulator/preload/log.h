// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The device log: one line per device call, "<pid> <call> <device> <details>
// = <result>" (device_log.h), written with one write() on an O_APPEND
// descriptor so that many processes can share one log without losing or
// mixing lines.

#include <cstddef>

namespace devemu {

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "= 0", "= -1 EIO": the result column of a log line, into out.
const char* result_text(char* out, std::size_t size, long result, int error);

}  // namespace devemu
