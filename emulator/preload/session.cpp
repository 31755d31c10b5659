// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "session.h"

#include "device_set.h"
#include "real_calls.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace devemu {

namespace {
constexpr int first_private_fd = 512;
constexpr rlim_t top_room = 16;
}  // namespace

session current;

bool path_in_dir(char* out, const char* name)
{
    const int n = std::snprintf(out, max_path, "%s/%s", current.dir, name);
    return n > 0 && static_cast<std::size_t>(n) < max_path;
}

void take_sign(const char* named)
{
    // The runner's descriptor, inherited through exec: its first line holds
    // the token, so that a descriptor of the program's own that happens to
    // bear the number (a child started with files of its parent's) is
    // never written to.
    char* end = nullptr;
    const long fd = std::strtol(named, &end, 10);
    if (end == named || *end != ':' || fd < 0 || fd > 1048576)
        return;
    const char* token = end + 1;
    char expected[64];
    const int length = std::snprintf(expected, sizeof expected, "%s%s\n", device_set::sign_token_key, token);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof expected)
        return;
    char first[64];
    const int saved = errno;
    const ssize_t got = pread(static_cast<int>(fd), first, static_cast<std::size_t>(length), 0);
    errno = saved;
    if (got != length || std::memcmp(first, expected, static_cast<std::size_t>(length)) != 0)
        return;
    current.sign_fd = static_cast<int>(fd);
    current.pid = static_cast<int>(getpid());
    leave_sign(device_set::loaded_key);
}

void leave_sign(const char* text)
{
    if (current.sign_fd < 0)
        return;
    const int saved = errno;
    char line[128];
    const int length = std::snprintf(line, sizeof line, "%d %s\n", current.pid, text);
    // One write in append mode: the lines of processes side by side stay whole.
    if (length > 0 && static_cast<std::size_t>(length) < sizeof line)
        (void)!write(current.sign_fd, line, static_cast<std::size_t>(length));
    errno = saved;
}

void give_up(const char* what)
{
    const int error = errno;
    char text[512];
    const int n = std::snprintf(text, sizeof text, "devemu: %s: %s\n", what, std::strerror(error));
    if (n > 0)
        (void)!write(2, text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text);
    _exit(125);
}

int private_fd(int fd, const char* what)
{
    if (fd < 0)
        give_up(what);
    if (fd >= first_private_fd)
        return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, first_private_fd);
    rlimit limit{};
    if (moved < 0 && errno == EINVAL && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > top_room + 3)
        moved = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(limit.rlim_cur - top_room));
    if (moved < 0)
        give_up(what);
    // The descriptor was only ever the library's: nothing to report.
    (void)real.close(fd);
    return moved;
}

}  // namespace devemu
