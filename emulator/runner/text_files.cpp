// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "text_files.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads and writes whole files for the runner; a failure is returned as false and the message is
// left to the caller. write_file empties the file first and writes through a buffered stream,
// while rewrite_file overwrites the bytes in place and corrects the length last.
bool write_file(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It is called
    // first so that the file is closed even when ok is false.
    return std::fclose(f) == 0 && ok;
}

bool rewrite_file(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < text.size();) {
        const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    struct stat info {};
    // A shorter text would leave the old tail behind it: 5 bytes written over 8 are cut to 5.
    if (ok && fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) != text.size())
        ok = ftruncate(fd, static_cast<off_t>(text.size())) == 0;
    return close(fd) == 0 && ok;
}

bool read_file(const std::string& path, std::string& out)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return false;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out.append(chunk, n);
    std::fclose(f);
    return true;
}
