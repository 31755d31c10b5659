// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

// "Unable to open framebuffer device–No such file or directory.\n": "Unable
// to ", what failed ("open framebuffer device"), an en dash, the C library's
// text for errno and a full stop. Every failure is worded so, and the words
// they share are stored once. errno is taken first, before any other call
// can change it.
inline void report_failure(const char* what)
{
    const int error = errno;
    std::fprintf(stderr, "Unable to %s\u2013%s.\n", what, std::strerror(error));
}

// A fixed text, its bytes without the NUL, on a stream: always fwrite, where
// the compiler would make fputs of some and fwrite of others depending on
// how a file is optimised (two functions of the C library for one job).
template <std::size_t N> inline void write_text(std::FILE* stream, const char (&text)[N])
{
    std::fwrite(text, 1, N - 1, stream);
}
