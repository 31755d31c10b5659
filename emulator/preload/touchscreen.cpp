// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "touchscreen.h"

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

// Answers select and read on the touchscreen from a script, which is a plain file or a FIFO. Text
// goes from the descriptor into one buffer, is cut into lines and parsed into items, and one item
// is held until select or read takes it. Both calls share this single reader, so an item taken by
// one is gone for the other. The default ending must be set and the script opened before the first
// call, because a reader without a descriptor notes its end at once and stays there.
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
            // The view points into the buffer, so it holds just until the next call, which may
            // move or overwrite those bytes.
            line = overlong ? too_long : std::string_view(data + t.start, stop - t.start);
            t.start = stop + 1;
            return true;
        }
        if (t.at_eof) {
            // A dropped overlong line can leave the buffer empty at the end of the script, yet it
            // still has to be handed out as one line.
            if (t.start == t.end && !overlong)
                return false;
            line = overlong ? too_long : std::string_view(data + t.start, t.end - t.start);
            t.start = t.end;
            return true;
        }
        std::memmove(t.buffer.data(), data + t.start, t.end - t.start);
        t.end -= t.start;
        t.start = 0;
        // After the move a full buffer means 65536 bytes without a newline. Dropping them makes
        // room: a read of 0 bytes would be taken for the end of the script.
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
    // Runs until an item is held. An end line only replaces the ending and reading goes on, so it
    // may stand anywhere in the script and the last one counts.
    while (!t.peeked) {
        std::string_view line;
        if (!next_script_line(line)) {
            t.next = t.ending;
            if (t.live) {  // the window, or the runner, has gone: every read fails as unplugged
                // Taking this item releases it, but the next peek finds the end again and builds
                // the same failure, so it repeats.
                t.next.kind = touch_item_kind::read_fail;
                t.next.number = ENODEV;
            }
            t.peeked = true;
            break;
        }
        ++t.line_number;
        const touch_item item = parse_touch_line(line);
        if (item.kind == touch_item_kind::invalid)
            log_line("touch script line %u not understood: %.*s", t.line_number,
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

// Lets the next peek parse further. An end item stays held, which makes the ending repeat for
// later calls.
void take_touch()
{
    if (reader.next.kind != touch_item_kind::end)
        reader.peeked = false;
}

// The loop keeps the caller from getting an answer when the signal is blocked, ignored or handled
// by a function that returns.
[[noreturn]] void end_by_signal(int signal_number)
{
    log_line("touch script ended: signal %d", signal_number);
    kill(getpid(), signal_number);
    for (;;)
        pause();
}

// Clears the whole record first, so no stray stack bytes reach the program, then converts the
// script's time to the field types of this ABI.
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

// Until a script line says otherwise, running out of script ends the process with SIGTERM.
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
    // Waiting is restored for the reads: on a live FIFO an error for "nothing there yet" would
    // count as the end of the script.
    const int flags = fcntl(t.fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(t.fd, F_SETFL, flags & ~O_NONBLOCK);
}

// Logs the timeout but does not wait it out. An injected error answers before the script is looked
// at, so it uses up no item. Events, scripted read failures and an ending by end of file all count
// as ready, so that the program goes on to read and meets them there.
int touch_select(fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout, int fd, int injected)
{
    char timeout_text[64] = "none";
    if (timeout != nullptr)
        std::snprintf(timeout_text, sizeof timeout_text, "%ld.%06ld", static_cast<long>(timeout->tv_sec),
                      static_cast<long>(timeout->tv_usec));
    char result[64];
    int error = 0;
    if (injected != 0) {
        log_line("select %s timeout=%s %s", device_set::touch_path, timeout_text,
                 result_text(result, sizeof result, -1, injected));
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
        log_line("select %s timeout=%s", device_set::touch_path, timeout_text);
        end_by_signal(item.number);
    }
    log_line("select %s timeout=%s %s", device_set::touch_path, timeout_text,
             result_text(result, sizeof result, ready, error));
    if (ready < 0) {
        errno = error;
        return -1;
    }
    // Reached for 0 or 1 alone; after a failure the caller's sets are left as they came.
    FD_ZERO(readfds);
    if (writefds != nullptr)
        FD_ZERO(writefds);
    if (exceptfds != nullptr)
        FD_ZERO(exceptfds);
    if (ready > 0)
        FD_SET(fd, readfds);
    return ready;
}

ssize_t touch_read(void* buffer, std::size_t count, int injected)
{
    char text[4096];
    int used = 0;
    char result[64];
    int error = 0;
    ssize_t got = -1;
    if (injected != 0) {
        error = injected;
    } else {
        const touch_item& item = peek_touch();
        switch (item.kind) {
        case touch_item_kind::event:
            // Tested before anything is taken, so the event is still there for a later read with
            // enough room.
            if (count < sizeof(input_event)) {
                error = EINVAL;
                break;
            }
            // With 16-byte records and a count of 40, two events are copied and got ends at 32,
            // since the 8 bytes left hold no third.
            got = 0;
            // Like evdev: as many whole events as fit and are waiting.
            while (peek_touch().kind == touch_item_kind::event &&
                   count - static_cast<std::size_t>(got) >= sizeof(input_event)) {
                const touch_item& event_item = peek_touch();
                input_event event;
                fill_event(event, event_item);
                std::memcpy(static_cast<char*>(buffer) + got, &event, sizeof event);
                got += static_cast<ssize_t>(sizeof event);
                // Past 3000 characters events are still copied but no longer listed, so the last
                // entry fits in the 4096 bytes and used stays a true length.
                if (used < 3000)
                    used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                                          " event %04x %04x %d", event_item.type, event_item.code, event_item.value);
                take_touch();
            }
            break;
        case touch_item_kind::short_read: {
            // Copied out before the take, because item refers to the shared slot that the next
            // peek overwrites.
            const auto wanted = static_cast<std::size_t>(item.number);
            take_touch();
            input_event event{};
            if (peek_touch().kind == touch_item_kind::event) {
                fill_event(event, peek_touch());
                take_touch();
            }
            // The smallest of the scripted length, the caller's room and one record: a scripted 10
            // with a count of 64 gives 10 bytes. The rest of the event is lost, and without an
            // event next the bytes are zeros.
            std::size_t n = wanted < count ? wanted : count;
            if (n > sizeof event)
                n = sizeof event;
            std::memcpy(buffer, &event, n);
            got = static_cast<ssize_t>(n);
            used += std::snprintf(text, sizeof text, " short");
            break;
        }
        case touch_item_kind::read_fail:
            error = item.number;
            take_touch();
            break;
        case touch_item_kind::read_eof:
            got = 0;
            take_touch();
            break;
        case touch_item_kind::end:
            if (item.end == touch_end_kind::kill) {
                log_line("read %s %zu", device_set::touch_path, count);
                end_by_signal(item.number);
            }
            if (item.end == touch_end_kind::eof)
                got = 0;
            else
                error = EAGAIN;
            break;
        default:  // a wait is scripted next: nothing to read yet
            // The item is not taken, so the next select still meets it.
            error = EAGAIN;
            break;
        }
    }
    log_line("read %s %zu %s%s", device_set::touch_path, count, result_text(result, sizeof result, got, error),
             used > 0 ? text : "");
    // Set after the logging, so that nothing done there can replace it.
    if (got < 0)
        errno = error;
    return got;
}

}  // namespace devemu
