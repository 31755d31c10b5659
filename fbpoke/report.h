// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>

// "Unable to open framebuffer device–No such file or directory.\n": what
// failed, an en dash, the C library's text for errno and a full stop. errno
// is taken first, before any other call can change it.
inline void report_failure(const char* what)
{
    const int error = errno;
    std::fprintf(stderr, "%s\u2013%s.\n", what, std::strerror(error));
}
