// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "cut_file.h"

#include "log.h"
#include "session.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace devemu {

namespace {
char cut_path[max_path] = {};
off_t cut_length = 0;
// The open descriptor waiting to be mapped; -1 when no cut is pending.
int cut_fd = -1;
}  // namespace

void set_cut(std::string_view path, off_t length)
{
    if (path.empty() || path.size() >= sizeof cut_path)
        return;
    std::memcpy(cut_path, path.data(), path.size());
    cut_length = length;
}

int note_opened_file(const char* path, int fd)
{
    if (fd >= 0 && current.active && cut_path[0] != '\0' && std::strcmp(path, cut_path) == 0)
        cut_fd = fd;
    return fd;
}

void note_closed_file(int fd)
{
    if (fd == cut_fd)
        cut_fd = -1;
}

void* note_mapped_file(int fd, void* mapped)
{
    // An anonymous mapping may pass -1, which would equal an idle cut_fd without the sign test.
    if (mapped == MAP_FAILED || fd < 0 || fd != cut_fd)
        return mapped;
    // One cut per open; opening the path again arms it.
    cut_fd = -1;
    // The mapping already exists, so file pages wholly past the new end fault: with 4096-byte
    // pages, a cut to 5000 leaves two readable.
    const int result = truncate(cut_path, cut_length);
    char text[64];
    log_line("cut", nullptr, result_text(text, sizeof text, result, errno), "%s to %lld bytes", cut_path,
             static_cast<long long>(cut_length));
    return mapped;
}

}  // namespace devemu
