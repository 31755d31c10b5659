// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "touchscreen.h"

#include "record.h"

#include "device_set.h"
#include "log.h"
#include "real_calls.h"
#include "session.h"
#include "touch_script.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

// The event record of the program's own ABI: 16 bytes on the device.
#if defined(__arm__)
static_assert(sizeof(input_event) == 16, "the device's 32-bit ABI");
#endif

namespace devemu {

namespace {

struct touch_reader {
    int fd = -1;
    std::array<char, 65536> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
    bool at_eof = false;
    unsigned line_number = 0;
    bool peeked = false;
    bool live = false;  // the live window's FIFO: its end is the touchscreen unplugged
    touch_item next;
    touch_item ending;  // what happens once the script has run out
};

touch_reader reader;

// The next line of the script. A line longer than the buffer is no line of
// a script: it is read to its end and stands as one line that nothing
// understands, so none of it runs.
bool next_script_line(std::string_view& line)
{
    constexpr std::string_view too_long = "(a line longer than 65536 bytes)";
    auto& t = reader;
    bool overlong = false;
    for (;;) {
        const char* data = t.buffer.data();
        const void* newline = std::memchr(data + t.start, '\n', t.end - t.start);
        if (newline != nullptr) {
            const auto stop = static_cast<std::size_t>(static_cast<const char*>(newline) - data);
            line = overlong ? too_long : std::string_view(data + t.start, stop - t.start);
            t.start = stop + 1;
            return true;
        }
        if (t.at_eof) {
            if (t.start == t.end && !overlong)
                return false;
            line = overlong ? too_long : std::string_view(data + t.start, t.end - t.start);
            t.start = t.end;
            return true;
        }
        std::memmove(t.buffer.data(), data + t.start, t.end - t.start);
        t.end -= t.start;
        t.start = 0;
        if (t.end == t.buffer.size()) {
            overlong = true;
            t.end = 0;
        }
        const ssize_t n = t.fd < 0 ? 0 : real.read(t.fd, t.buffer.data() + t.end, t.buffer.size() - t.end);
        if (n <= 0)
            t.at_eof = true;
        else
            t.end += static_cast<std::size_t>(n);
    }
}

// The next thing the script does, without taking it.
const touch_item& peek_touch()
{
    auto& t = reader;
    while (!t.peeked) {
        std::string_view line;
        if (!next_script_line(line)) {
            t.next = t.ending;
            if (t.live) {  // the window, or the runner, has gone: every read fails as unplugged
                t.next.kind = touch_item_kind::read_fail;
                t.next.number = ENODEV;
            }
            t.peeked = true;
            break;
        }
        ++t.line_number;
        const touch_item item = parse_touch_line(line);
        if (item.kind == touch_item_kind::invalid)
            log_line("touch", nullptr, nullptr, "script line %u not understood: %.*s", t.line_number,
                     static_cast<int>(line.size() > 200 ? 200 : line.size()), line.data());
        else if (item.kind == touch_item_kind::end)
            t.ending = item;
        else if (item.kind != touch_item_kind::skip) {
            t.next = item;
            t.peeked = true;
        }
    }
    return t.next;
}

void take_touch()
{
    if (reader.next.kind != touch_item_kind::end)
        reader.peeked = false;
}

[[noreturn]] void end_by_signal(int signal_number)
{
    log_line("touch", nullptr, nullptr, "script ended: signal %d", signal_number);
    kill(getpid(), signal_number);
    for (;;)
        pause();
}

void fill_event(input_event& event, const touch_item& item)
{
    std::memset(&event, 0, sizeof event);
    event.input_event_sec = static_cast<decltype(event.input_event_sec)>(item.sec);
    event.input_event_usec = static_cast<decltype(event.input_event_usec)>(item.usec);
    event.type = item.type;
    event.code = item.code;
    event.value = item.value;
}

}  // namespace

void touchscreen_setup()
{
    reader.ending.kind = touch_item_kind::end;
    reader.ending.end = touch_end_kind::kill;
    reader.ending.number = SIGTERM;
}

void open_touch_script()
{
    auto& t = reader;
    if (t.fd >= 0)
        return;
    char path[max_path];
    if (!path_in_dir(path, device_set::touch_file))
        return;
    // Without waiting: a window's FIFO whose writers have all gone reads
    // as its end at once.
    t.fd = private_fd(real.open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC), "cannot keep the touch script");
    struct stat info {};
    t.live = fstat(t.fd, &info) == 0 && S_ISFIFO(info.st_mode);
    const int flags = fcntl(t.fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(t.fd, F_SETFL, flags & ~O_NONBLOCK);
}

int touch_select(fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout, int fd, int injected)
{
    char timeout_text[64] = "none";
    if (timeout != nullptr)
        std::snprintf(timeout_text, sizeof timeout_text, "%ld.%06ld", static_cast<long>(timeout->tv_sec),
                      static_cast<long>(timeout->tv_usec));
    char result[64];
    int error = 0;
    if (injected != 0) {
        log_line("select", touch_device.path, result_text(result, sizeof result, -1, injected), "timeout=%s",
                 timeout_text);
        errno = injected;
        return -1;
    }
    const touch_item& item = peek_touch();
    int ready = 1;
    if (item.kind == touch_item_kind::select_fail ||
        (item.kind == touch_item_kind::end && item.end == touch_end_kind::fail)) {
        error = item.number;
        ready = -1;
        take_touch();
    } else if (item.kind == touch_item_kind::select_zero) {
        ready = 0;
        take_touch();
    } else if (item.kind == touch_item_kind::end && item.end == touch_end_kind::kill) {
        log_line("select", touch_device.path, nullptr, "timeout=%s", timeout_text);
        end_by_signal(item.number);
    }
    log_line("select", touch_device.path, result_text(result, sizeof result, ready, error), "timeout=%s", timeout_text);
    if (ready < 0) {
        errno = error;
        return -1;
    }
    FD_ZERO(readfds);
    if (writefds != nullptr)
        FD_ZERO(writefds);
    if (exceptfds != nullptr)
        FD_ZERO(exceptfds);
    if (ready > 0)
        FD_SET(fd, readfds);
    return ready;
}

namespace {

// What a read delivered, for its log line: " event <type> <code> <value>"
// for each event (the first few hundred), or " short".
struct read_report {
    char text[4096] = "";
    int used = 0;
};

// Like evdev: as many whole events as fit and are waiting.
ssize_t read_events(void* buffer, std::size_t count, read_report& report, int& error)
{
    if (count < sizeof(input_event)) {
        error = EINVAL;
        return -1;
    }
    std::size_t got = 0;
    while (peek_touch().kind == touch_item_kind::event && count - got >= sizeof(input_event)) {
        const touch_item& item = peek_touch();
        input_event event;
        fill_event(event, item);
        std::memcpy(static_cast<char*>(buffer) + got, &event, sizeof event);
        got += sizeof event;
        if (report.used < 3000)
            report.used +=
                std::snprintf(report.text + report.used, sizeof report.text - static_cast<std::size_t>(report.used),
                              " event %04x %04x %d", item.type, item.code, item.value);
        take_touch();
    }
    return static_cast<ssize_t>(got);
}

// "short N": only the first N bytes of the next event (of none, zeros).
ssize_t read_short(void* buffer, std::size_t count, std::size_t wanted, read_report& report)
{
    take_touch();
    input_event event{};
    if (peek_touch().kind == touch_item_kind::event) {
        fill_event(event, peek_touch());
        take_touch();
    }
    std::size_t n = wanted < count ? wanted : count;
    if (n > sizeof event)
        n = sizeof event;
    std::memcpy(buffer, &event, n);
    report.used = std::snprintf(report.text, sizeof report.text, " short");
    return static_cast<ssize_t>(n);
}

// The read as the script says: events, a short read, a failure, an end of
// file, or what its ending does once it has run out.
ssize_t scripted_read(void* buffer, std::size_t count, read_report& report, int& error)
{
    const touch_item& item = peek_touch();
    switch (item.kind) {
    case touch_item_kind::event: return read_events(buffer, count, report, error);
    case touch_item_kind::short_read: return read_short(buffer, count, static_cast<std::size_t>(item.number), report);
    case touch_item_kind::read_fail:
        error = item.number;
        take_touch();
        return -1;
    case touch_item_kind::read_eof: take_touch(); return 0;
    case touch_item_kind::end:
        if (item.end == touch_end_kind::kill) {
            log_line("read", touch_device.path, nullptr, "%zu", count);
            end_by_signal(item.number);
        }
        if (item.end == touch_end_kind::eof)
            return 0;
        error = EAGAIN;
        return -1;
    case touch_item_kind::skip:
    case touch_item_kind::invalid:
    case touch_item_kind::select_fail:
    case touch_item_kind::select_zero: break;  // a wait is scripted next: nothing to read yet
    }
    error = EAGAIN;
    return -1;
}

}  // namespace

ssize_t touch_read(void* buffer, std::size_t count, int injected)
{
    read_report report;
    int error = injected;
    const ssize_t got = injected != 0 ? -1 : scripted_read(buffer, count, report, error);
    char result[sizeof report.text + 64];
    result_text(result, sizeof result, got, error);
    std::strncat(result, report.text, sizeof result - std::strlen(result) - 1);
    log_line("read", touch_device.path, result, "%zu", count);
    if (got < 0)
        errno = error;
    return got;
}

// A touchscreen of type-A multi-touch, played from the device set's script.
const device_record touch_device = {
    .path = devemu_device_paths[devemu_touch],
    .major = 13,
    .minor = 66,
    .backing_file = nullptr,
    .opened = open_touch_script,
    .ioctls = {},
    .select = touch_select,
    .read = touch_read,
    .mmap = nullptr,
};

}  // namespace devemu
