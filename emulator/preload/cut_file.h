// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Regular files are the C library's, with one exception the device set may
// ask for: a file cut short once the program has mapped it, as if another
// program truncated it while it is shown.

#include <string_view>
#include <sys/types.h>

namespace devemu {

void set_cut(std::string_view path, off_t length);

// The program opened path as fd (a regular file's open, successful or not).
int note_opened_file(const char* path, int fd);
void note_closed_file(int fd);
// The program mapped fd; mapped is what mmap returned.
void* note_mapped_file(int fd, void* mapped);

}  // namespace devemu
