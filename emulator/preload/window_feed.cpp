// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "window_feed.h"

#include "device_set.h"
#include "framebuffer.h"
#include "real_calls.h"
#include "session.h"
#include "window_channel.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace devemu {

namespace {

int window_fd = -1;

bool write_all(const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (length > 0) {
        const ssize_t n = write(window_fd, bytes, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t clip(std::int32_t value, std::uint32_t limit)
{
    if (value < 0)
        return 0;
    return std::min(static_cast<std::uint32_t>(value), limit);
}

}  // namespace

void window_setup()
{
    char path[max_path];
    if (!path_in_dir(path, device_set::window_file))
        return;
    // The runner holds the reading end open before the program starts; a
    // device set without a window has no such FIFO, and nothing is sent.
    const int fd = real.open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    window_fd = private_fd(fd, "cannot keep the window's channel");
    const int flags = fcntl(window_fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(window_fd, F_SETFL, flags & ~O_NONBLOCK);  // updates wait for the window
}

void window_refresh(const devemu_refresh_record& request)
{
    if (window_fd < 0)
        return;
    const screen_view view = current_screen_view();
    const std::uint32_t bytes = (view.bits_per_pixel + 7) / 8;
    window_update update{};
    update.magic = window_update_magic;
    update.mode = request.mode;
    update.x_start = clip(request.x_start, view.xres);
    update.x_end = std::max(update.x_start, clip(request.x_end, view.xres));
    update.y_start = clip(request.y_start, view.yres);
    update.y_end = std::max(update.y_start, clip(request.y_end, view.yres));
    update.bytes_per_pixel = bytes;
    update.xres = view.xres;
    update.yres = view.yres;
    if (view.memory == nullptr || bytes == 0 || bytes > 4)
        update.x_end = update.x_start;  // nothing to show
    const std::uint32_t row = (update.x_end - update.x_start) * bytes;
    update.payload = row * (update.y_end - update.y_start);
    // A window that has gone must not end the program with SIGPIPE: the
    // signal is held while writing, and one it raised is taken back.
    sigset_t pipe_signal;
    sigset_t before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    sigprocmask(SIG_BLOCK, &pipe_signal, &before);
    bool sent = write_all(&update, sizeof update);
    // Each row of the rectangle; bytes past the memory show as zero.
    unsigned char line[65536];
    for (std::uint32_t y = update.y_start; sent && y < update.y_end && row > 0; ++y) {
        for (std::uint32_t done = 0; sent && done < row;) {
            const std::uint32_t part = std::min<std::uint32_t>(row - done, sizeof line);
            const std::uint64_t at = std::uint64_t{y} * view.line_length + std::uint64_t{update.x_start} * bytes + done;
            std::memset(line, 0, part);
            if (at < view.length)
                std::memcpy(line, view.memory + at,
                            static_cast<std::size_t>(std::min<std::uint64_t>(part, view.length - at)));
            sent = write_all(line, part);
            done += part;
        }
    }
    if (!sent) {  // the window is gone: the program goes on without it
        const timespec now{};
        if (sigismember(&before, SIGPIPE) == 0)
            (void)sigtimedwait(&pipe_signal, nullptr, &now);
        (void)real.close(window_fd);
        window_fd = -1;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace devemu
