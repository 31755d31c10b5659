// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "recorder.h"

#include "device_set.h"
#include "errno_names.h"
#include "framebuffer.h"
#include "log.h"
#include "real_calls.h"
#include "screen_info.h"
#include "session.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <unistd.h>

namespace devemu {

namespace {

// How many calls of each kind (call, node, request) this process made: a
// failure is the n-th such call, as the device set's rules count them.
struct call_count {
    // Kept as a pointer, not copied, so the string must live as long as the table does.
    const char* call;
    device dev;
    // A copy of the name. count_call compares the caller's full name with it, so a name must fit
    // in 31 characters to be found again.
    char request[32];
    unsigned seen;
};
constexpr std::size_t max_counted = 64;
// Filled from the front: the first counted entries are in use, and none is ever removed.
std::array<call_count, max_counted> counts{};
std::size_t counted = 0;

struct recorded_screen {
    screen_info::screen seen{};
    bool have_var = false;
    bool have_fix = false;
};
bool first_process = false;  // only the first process's start is the board's
bool changed = false;        // a change of the screen information succeeded
// saw_screen stores into before until changed is set, and into after from then on.
recorded_screen before;
recorded_screen after;
bool time_recorded = false;

// Null while no framebuffer mapping is being recorded; write_frame then writes nothing.
void* map_address = nullptr;
std::size_t map_length = 0;
unsigned refreshes = 0;

int pending_fd = -1;

int touch_fd = -1;  // touch.events, kept open: it grows with every event read

// Appends text to a file of the recording; a recording that cannot be
// written loses that line, and the replay then says where it differs.
void append(const char* name, const char* text, std::size_t length)
{
    char path[max_path];
    const bool touch = std::strcmp(name, device_set::touch_file) == 0;
    // The touch script keeps its descriptor after the first append, so later ones skip the path
    // lookup and the open.
    if (touch && touch_fd >= 0) {
        (void)!write(touch_fd, text, length);
        return;
    }
    if (!path_in_dir(path, name))
        return;
    const int fd = real.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, text, length);
    // The descriptor just used is handed on to touch_fd here, which is why only the other files
    // are closed.
    if (touch)
        touch_fd = private_fd(fd, "cannot keep the recorded touch script");
    else
        (void)real.close(fd);
}

// Truncates first, so the file holds just the latest data. Screen lines and frames use this, while
// logs of events go through append.
void replace(const char* name, const void* data, std::size_t length)
{
    char path[max_path];
    if (!path_in_dir(path, name))
        return;
    const int fd = real.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, data, length);
    (void)real.close(fd);
}

__attribute__((format(printf, 2, 3))) void append_line(const char* name, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    // One byte is held back for the newline that replaces the terminating zero. A text of 510
    // characters goes out as 511 bytes; one of 511 or more is dropped whole, as a cut line would
    // be a wrong rule in the replay.
    const int n = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof line - 1)
        return;
    line[n] = '\n';
    append(name, line, static_cast<std::size_t>(n) + 1);
}

// An errno by its name where the device set has one, else its number.
void errno_word(char* out, std::size_t size, int error)
{
    const auto name = errno_text_name(error);
    if (name.empty())
        std::snprintf(out, size, "%d", error);
    else
        std::snprintf(out, size, "%.*s", static_cast<int>(name.size()), name.data());
}

// Returns which call of its kind this is, starting at 1. Once the table is full, a new kind gets
// 0, meaning no number is known, and recorder_answer writes no rule for it; kinds already in the
// table go on counting.
unsigned count_call(const char* call, device dev, const char* request)
{
    for (std::size_t i = 0; i < counted; ++i)
        if (counts[i].dev == dev && std::strcmp(counts[i].call, call) == 0 &&
            std::strcmp(counts[i].request, request) == 0)
            return ++counts[i].seen;
    if (counted == max_counted)
        return 0;
    auto& c = counts[counted++];
    c.call = call;
    c.dev = dev;
    std::snprintf(c.request, sizeof c.request, "%s", request);
    c.seen = 1;
    return 1;
}

// The screen information as a device set line: the fields of the records
// the driver reported, nothing of one it did not.
void write_screen(const char* file, std::string_view key, const recorded_screen& s)
{
    char text[4096];
    int n = std::snprintf(text, sizeof text, "%.*s", static_cast<int>(key.size()), key.data());
    for (const auto& field : device_set::screen_fields) {
        // Each field belongs to either the fixed or the variable record, and is left out until
        // that record has been seen.
        if (field.fixed ? !s.have_fix : !s.have_var)
            continue;
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %.*s %llu",
                           static_cast<int>(field.name.size()), field.name.data(),
                           static_cast<unsigned long long>(screen_info::get_field(s.seen, field)));
    }
    if (s.have_fix) {
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %.*s ",
                           static_cast<int>(device_set::screen_id_key.size()), device_set::screen_id_key.data());
        // The id is written byte by byte in hex, so spaces and zero bytes in it can't break the
        // line. The cast keeps a byte such as 0xe9 at two digits where char is signed; sign
        // extension would print ffffffe9.
        for (const char byte : s.seen.fix.id)
            n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "%02x",
                               static_cast<unsigned char>(byte));
    }
    if (n <= 0 || static_cast<std::size_t>(n) + 1 >= sizeof text)
        return;
    text[n++] = '\n';
    replace(file, text, static_cast<std::size_t>(n));
}

// Keeps the record for later use and rewrites the whole screen line with all that is known so far.
// Before a change, a process that isn't the first only keeps the record in memory, where
// frame_length needs it.
void saw_screen(const void* argument, bool fixed)
{
    recorded_screen& s = changed ? after : before;
    if (fixed) {
        std::memcpy(&s.seen.fix, argument, sizeof s.seen.fix);
        s.have_fix = true;
    } else {
        std::memcpy(&s.seen.var, argument, sizeof s.seen.var);
        s.have_var = true;
    }
    if (changed)
        write_screen("screen.after", device_set::screen_after_key, after);
    else if (first_process)
        write_screen("screen.before", device_set::screen_key, before);
}

// The memory the program sees, as the emulator keeps its frames: up to the
// memory's length as the driver last reported it.
std::size_t frame_length()
{
    // After a change the old fixed record still serves until the program asks for the fixed
    // information again.
    const recorded_screen& s = changed && after.have_fix ? after : before;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t mapped = device_set::page_round(map_length, page);
    // The smaller length wins, so the copy never runs past the mapping: with 8192 bytes mapped and
    // a smem_len of 6000, a frame is 6000 bytes.
    return s.have_fix && s.seen.fix.smem_len < mapped ? s.seen.fix.smem_len : mapped;
}

void write_frame(unsigned n)
{
    // A refresh with nothing mapped writes no file, but its number is used up, as recorder_ioctl
    // has already counted it.
    if (map_address == nullptr)
        return;
    char name[64];
    std::snprintf(name, sizeof name, "frame-%u.raw", n);
    replace(name, map_address, frame_length());
}

// The touchscreen call under way, for the runner: a process that ends by a
// signal in it leaves the line the emulator would log for it (line: as
// format_log_line makes it, without a result).
void set_pending(const char* line, std::size_t length)
{
    if (pending_fd < 0) {
        char path[max_path];
        if (!path_in_dir(path, "pending"))
            return;
        // Opened without O_APPEND, since on Linux that flag makes pwrite add at the end whatever
        // the offset. The descriptor is kept, and each call overwrites the file from its start.
        pending_fd = private_fd(real.open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644), "cannot keep the pending call");
    }
    (void)!pwrite(pending_fd, line, length, 0);
    (void)!ftruncate(pending_fd, static_cast<off_t>(length));
}

// Empties the file but keeps it open. It must run as soon as the real call is back, or a later
// death would be blamed on a call that had finished.
void clear_pending()
{
    if (pending_fd >= 0)
        (void)!ftruncate(pending_fd, 0);
}

void record_touch_failure(const char* directive, int error)
{
    char word[32];
    errno_word(word, sizeof word, error);
    append_line(device_set::touch_file, "%s %s", directive, word);
}

}  // namespace

void recorder_start()
{
    char path[max_path];
    // The file's existence tells whether an earlier process of this recording has started, so it's
    // created empty at once, before any screen information is known.
    first_process = path_in_dir(path, "screen.before") && access(path, F_OK) != 0;
    if (first_process)
        replace("screen.before", "", 0);  // the later processes start where this one leaves
}

void recorder_answer(const char* call, device dev, const char* request, int error)
{
    // Successful calls are counted too, because a rule names the position among all calls of its
    // kind. Two good calls and then a failing one give a fail line ending in 3.
    const unsigned n = count_call(call, dev, request);
    if (error == 0)
        return;
    char word[32];
    errno_word(word, sizeof word, error);
    // Only a first open that finds no node means the node is absent. If an earlier open was
    // counted, ENOENT is an ordinary failure with its number.
    if (std::strcmp(call, "open") == 0 && error == ENOENT && n == 1)
        append_line("recorded.conf", "absent %s", path_of(dev));
    else if (n != 0)
        append_line("recorded.conf", "fail %s%s%s %s %s %u", call, request[0] != '\0' ? ":" : "", request, path_of(dev),
                    word, n);
}

void recorder_ioctl(device dev, unsigned long request, const char* name, const void* argument)
{
    // Counted before the argument is looked at, so a request without one still moves the number
    // on.
    recorder_answer("ioctl", dev, name, 0);
    if (argument == nullptr)
        return;
    if (dev == device::fb0 && request == FBIOGET_VSCREENINFO) {
        saw_screen(argument, false);
    } else if (dev == device::fb0 && request == FBIOGET_FSCREENINFO) {
        saw_screen(argument, true);
    } else if (dev == device::fb0 && request == FBIOPUT_VSCREENINFO) {
        // Set before saw_screen runs, so that this record already goes to after and to
        // screen.after.
        changed = true;
        saw_screen(argument, false);  // as the kernel wrote it back
    } else if (dev == device::disp && request == DEVEMU_REFRESH_REQUEST) {
        // Counted up first: the first refresh is frame-1, as frame-0 is the memory at mapping
        // time.
        write_frame(++refreshes);
    }
}

void recorder_mapped(void* address, std::size_t length)
{
    // Address and length must both be set before write_frame, which reads them. A new mapping
    // takes the place of the one recorded before.
    map_address = address;
    map_length = length;
    write_frame(0);
}

// The null test matters when nothing is mapped: map_address is null then, and a null address would
// match it.
bool recorder_is_mapping(void* address) { return address != nullptr && address == map_address; }

void recorder_unmapped(void* address)
{
    if (address == map_address)
        map_address = nullptr;
}

int recorder_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout)
{
    // Put into text before the call, since Linux's select overwrites the timeout with the time
    // left, and the log line must show what was asked.
    char timeout_text[64] = "none";
    if (timeout != nullptr)
        std::snprintf(timeout_text, sizeof timeout_text, "%ld.%06ld", static_cast<long>(timeout->tv_sec),
                      static_cast<long>(timeout->tv_usec));
    char pending[256];
    set_pending(pending, format_log_line(pending, sizeof pending, "select", touch_device.path, nullptr, "timeout=%s",
                                         timeout_text));
    const int ready = real.select(nfds, readfds, writefds, exceptfds, timeout);
    // Taken at once, because the file writes below can change errno; it's put back just before
    // returning.
    const int error = ready < 0 ? errno : 0;
    clear_pending();
    char result[64];
    log_line("select", touch_device.path, result_text(result, sizeof result, ready, error), "timeout=%s", timeout_text);
    recorder_answer("select", device::touch, "", error);
    // A positive result adds nothing to the touch script: the events that ended the wait are
    // written when they are read.
    if (ready < 0)
        record_touch_failure("selectfail", error);
    else if (ready == 0)
        append_line(device_set::touch_file, "select0");
    errno = error;
    return ready;
}

ssize_t recorder_read(int fd, void* buffer, std::size_t count)
{
    char pending[256];
    set_pending(pending, format_log_line(pending, sizeof pending, "read", touch_device.path, nullptr, "%zu", count));
    const ssize_t got = real.read(fd, buffer, count);
    const int error = got < 0 ? errno : 0;
    clear_pending();
    // What the read delivered, as the log and the touch script have it.
    char report[4096] = "";
    int used = 0;
    char script[8192];
    std::size_t script_used = 0;
    // Counts complete events only; a failed read or end of file gives 0 and skips the loop.
    const std::size_t whole = got > 0 ? static_cast<std::size_t>(got) / sizeof(input_event) : 0;
    for (std::size_t i = 0; i < whole; ++i) {
        input_event event;
        // Copied out because the program's buffer need not be aligned for an input_event.
        std::memcpy(&event, static_cast<const char*>(buffer) + i * sizeof event, sizeof event);
        // Limits the log column only; the script still gets every event. An event adds at most 28
        // characters, so the report stays well inside its 4096 bytes.
        if (used < 3000)
            used += std::snprintf(report + used, sizeof report - static_cast<std::size_t>(used), " event %04x %04x %d",
                                  event.type, event.code, event.value);
        char line[128];
        const int n = std::snprintf(
            line, sizeof line, "E: %lld.%06lld %04x %04x %d\n", static_cast<long long>(event.input_event_sec),
            static_cast<long long>(event.input_event_usec), event.type, event.code, event.value);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof line)
            continue;
        // Flushes when the next line would not fit, so a large read reaches the script in several
        // appends, in order.
        if (script_used + static_cast<std::size_t>(n) > sizeof script) {
            append(device_set::touch_file, script, script_used);
            script_used = 0;
        }
        std::memcpy(script + script_used, line, static_cast<std::size_t>(n));
        script_used += static_cast<std::size_t>(n);
    }
    if (got > 0 && static_cast<std::size_t>(got) % sizeof(input_event) != 0) {
        // Part of an event: a short read of it.
        used = std::snprintf(report, sizeof report, " short");
        // The complete events go out first, then the buffer is reused for the short line. With
        // 16-byte events, a read of 40 bytes gives two E: lines and then "short 8". The log shows
        // just " short".
        append(device_set::touch_file, script, script_used);
        script_used = 0;
        const int n =
            std::snprintf(script, sizeof script, "short %zu\n", static_cast<std::size_t>(got) % sizeof(input_event));
        if (n > 0)
            script_used = static_cast<std::size_t>(n);
    }
    append(device_set::touch_file, script, script_used);
    char result[sizeof report + 64];
    result_text(result, sizeof result, got, error);
    // The events follow the return value in the result column; the last argument leaves room for
    // the terminating zero.
    std::strncat(result, report, sizeof result - std::strlen(result) - 1);
    log_line("read", touch_device.path, result, "%zu", count);
    recorder_answer("read", device::touch, "", error);
    if (got < 0)
        record_touch_failure("readfail", error);
    else if (got == 0)
        append_line(device_set::touch_file, "eof");
    errno = error;
    return got;
}

time_t recorder_time(time_t* out)
{
    const time_t now = real.time(out);
    char result[32];
    std::snprintf(result, sizeof result, "%lld", static_cast<long long>(now));
    log_line("time", nullptr, result, "%s", "");
    // Only the first reading goes into recorded.conf; later ones are just logged.
    if (!time_recorded) {
        time_recorded = true;
        append_line("recorded.conf", "time %lld", static_cast<long long>(now));
    }
    return now;
}

}  // namespace devemu
