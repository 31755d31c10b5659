// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The device library: preloaded (LD_PRELOAD) into a program to stand in for
// the device nodes of the panel board, so that the programs run unmodified on
// any Linux machine, and under qemu-user with the ARM build of this library.
//
// Four paths are emulated: /dev/fb0 (screen information and a mapping backed
// by fb0.raw, with a guard page on either side), /dev/disp (refresh requests),
// /dev/input/event2 (a scripted touchscreen) and /dev/kelm (card events).
// time() and sleep() answer at once from the device set. Every other call goes
// to the C library untouched. Without DEVEMU_DIR in the environment the
// library does nothing at all.
//
// Every device call is appended to the device set's log as one line, written
// with one write() on an O_APPEND descriptor, so that many processes can
// share one log without losing or mixing lines.

#include "device_set.h"
#include "errno_names.h"
#include "touch_script.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#if defined(__arm__)
// Two 4-byte time fields, two 2-byte fields and a 4-byte value make 16 bytes. touch_read hands out
// whole records of this size, so another layout would garble what the program reads.
static_assert(sizeof(input_event) == 16, "the device's 32-bit ABI");
#endif

namespace {

// The values index device_paths and emulator_state::absent, so the order here must match that
// table. none must stay 0: the descriptor table starts zeroed, and zero there means "not a
// device".
enum class device : std::uint8_t { none, fb0, disp, touch, kelm };

// Entry 0 stands for device::none and is skipped by device_of_path, so an empty path never matches
// a device.
constexpr std::array<const char*, 5> device_paths = {
    "", device_set::fb_path, device_set::disp_path, device_set::touch_path, device_set::kelm_path,
};

constexpr unsigned long refresh_request_number = 0x402;
constexpr unsigned long card_event_request_number = 0xc0114570;
constexpr std::size_t refresh_record_size = 32;
constexpr std::size_t card_event_size = 17;

// The record of a refresh request, as the display-control driver reads it.
struct refresh_record {
    // Eight 4-byte fields make the 32 bytes that the assertion below checks. disp_ioctl copies
    // exactly this many bytes from the program's argument, so a field added here would read past
    // the caller's record.
    std::uint32_t reserved0;
    std::uint32_t reserved1;
    std::uint32_t mode;
    std::uint32_t reserved2;
    std::int32_t x_start;
    std::int32_t x_end;
    std::int32_t y_start;
    std::int32_t y_end;
};
static_assert(sizeof(refresh_record) == refresh_record_size);

// The C library's own functions behind the ones defined at the end. The library's internal file
// access goes through these pointers as well, because a plain open or read here would land in its
// own replacement and be treated as a call of the program.
struct real_calls {
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*close)(int);
    ssize_t (*read)(int, void*, std::size_t);
    int (*ioctl)(int, unsigned long, ...);
    void* (*mmap)(void*, std::size_t, int, int, int, off_t);
    int (*munmap)(void*, std::size_t);
    int (*select)(int, fd_set*, fd_set*, fd_set*, timeval*);
    unsigned (*sleep)(unsigned);
    time_t (*time)(time_t*);
};

// One "fail" setting. call holds either a bare name such as "ioctl" or a name with a request after
// a colon, at most 39 characters and the terminating zero.
struct failure_rule {
    char call[40];
    device dev;
    int error;
    unsigned nth;   // 0: every call
    unsigned seen;  // matching calls so far
};

// user is the address the program was given; region starts one page earlier and is two pages
// longer, as it includes the guard pages. A null user marks a free slot.
struct mapping {
    void* user;
    std::size_t length;
    void* region;
    std::size_t region_length;
    device dev;
};

constexpr int first_private_fd = 512;
// The size of the table that maps a descriptor to its device. device_of_fd answers none for any
// number from 4096 on, so it never indexes beyond the table.
constexpr std::size_t max_tracked_fds = 4096;
constexpr std::size_t max_failures = 64;
constexpr std::size_t max_mappings = 8;
constexpr std::size_t max_path = 4096;

// The bytes from start up to end in buffer are read but not yet split into lines. When peeked is
// true, next holds an item that has been parsed but not consumed, so select can look at it and a
// later read still gets it.
struct touch_reader {
    int fd = -1;
    std::array<char, 65536> buffer{};
    std::size_t start = 0;
    std::size_t end = 0;
    bool at_eof = false;
    unsigned line_number = 0;
    bool peeked = false;
    touch_item next;
    touch_item ending;  // what happens once the script has run out
};

// All state of the process's emulation, in one global object. While active is false, device_of_fd
// answers none and the entry points pass their calls on. Nothing here is locked.
struct emulator_state {
    bool active = false;
    char dir[max_path] = {};
    int log_fd = -1;
    time_t now = 1700000000;
    bool absent[device_paths.size()] = {};
    failure_rule failures[max_failures] = {};
    std::size_t failure_count = 0;
    fb_var_screeninfo var{};
    fb_fix_screeninfo fix{};
    // Both arrays run parallel to device_set::screen_fields: index i holds the value that field i
    // takes after a depth change, and after_set tells a configured zero from no setting.
    std::uint32_t after[std::size(device_set::screen_fields)] = {};
    bool after_set[std::size(device_set::screen_fields)] = {};
    device fds[max_tracked_fds] = {};
    mapping maps[max_mappings] = {};
    touch_reader touch;
    bool snapshots = false;  // a copy of the framebuffer at every refresh request
    unsigned refreshes = 0;
    char cut_path[max_path] = {};  // a file to cut short once the program has mapped it
    off_t cut_length = 0;
    // The open descriptor of the file to cut, or -1. note_cut_file sets it; close and
    // cut_after_mapping reset it, so a reused number is not mistaken for that file.
    int cut_fd = -1;
};

real_calls real{};
emulator_state state;

// RTLD_NEXT searches the libraries after this one, so the lookup finds the C library's function
// and not the replacement of the same name here. A filled slot is left alone, which makes repeated
// calls cheap.
template <typename F> void resolve(F& slot, const char* name)
{
    if (slot == nullptr)
        slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Each entry point that uses these pointers calls this first, because another library's
// constructor may open or read a file before start_emulator has run.
void resolve_all()
{
    resolve(real.open, "open");
    resolve(real.openat, "openat");
    resolve(real.close, "close");
    resolve(real.read, "read");
    resolve(real.ioctl, "ioctl");
    resolve(real.mmap, "mmap");
    resolve(real.munmap, "munmap");
    resolve(real.select, "select");
    resolve(real.sleep, "sleep");
    resolve(real.time, "time");
}

[[noreturn]] void give_up(const char* what)
{
    // errno is kept first, since the calls that follow may change it. snprintf returns the length
    // the full text would have had, so the write below is capped at the buffer's size. _exit ends
    // the process without running the program's exit handlers.
    const int error = errno;
    char text[512];
    const int n = std::snprintf(text, sizeof text, "devemu: %s: %s\n", what, std::strerror(error));
    if (n > 0)
        (void)!write(2, text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text);
    _exit(125);
}

// A descriptor of the library's own, kept out of the way of the program's
// numbering (which must stay as on the device: the lowest free one first):
// at 512 or above, or near the top of a lower descriptor limit. Without room
// for it the emulation cannot go on, and the process ends with a message
// rather than lose its log or its touch script.
int private_fd(int fd, const char* what)
{
    if (fd < 0)
        give_up(what);
    if (fd >= first_private_fd)
        return fd;
    // The duplicate gets the lowest free number from 512 up. When the descriptor limit is 512 or
    // lower the kernel answers EINVAL, and the second attempt starts 16 below the limit: with a
    // limit of 256 it searches from 240. The limit must exceed 19, so that this start is at least
    // 4 and stays clear of the standard descriptors.
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, first_private_fd);
    rlimit limit{};
    if (moved < 0 && errno == EINVAL && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 16 + 3)
        moved = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(limit.rlim_cur - 16));
    if (moved < 0)
        give_up(what);
    // Giving back the original number matters as much as the move: the program's next open
    // receives it, as it would without this library.
    real.close(fd);
    return moved;
}

// out must have room for max_path bytes. A result of max_path or more means the name was cut off,
// so it is reported as a failure and the caller does not open some other file.
bool path_in_dir(char* out, const char* name)
{
    const int n = std::snprintf(out, max_path, "%s/%s", state.dir, name);
    return n > 0 && static_cast<std::size_t>(n) < max_path;
}

void log_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

void log_line(const char* format, ...)
{
    // The log is opened by the first line written and then stays open. private_fd ends the process
    // if that open fails, whereas a path that is too long only drops the line.
    if (state.log_fd < 0) {
        char path[max_path];
        if (!path_in_dir(path, device_set::log_file))
            return;
        state.log_fd = private_fd(real.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644),
                                  "cannot keep the device log");
    }
    char line[8192];
    int n = std::snprintf(line, sizeof line, "%d ", static_cast<int>(getpid()));
    va_list args;
    va_start(args, format);
    // One byte is held back for the newline. vsnprintf may report more than it stored, so the
    // length is capped at 8190; the newline then replaces the terminating zero and the longest
    // line is 8191 bytes.
    n += std::vsnprintf(line + n, sizeof line - static_cast<std::size_t>(n) - 1, format, args);
    va_end(args);
    if (n < 0)
        return;
    std::size_t length = static_cast<std::size_t>(n);
    if (length > sizeof line - 2)
        length = sizeof line - 2;
    line[length++] = '\n';
    // One write per line: with O_APPEND the line lands whole at the end.
    (void)!write(state.log_fd, line, length);
}

// "= 0", "= -1 EIO": the result column of a log line.
const char* result_text(char* out, std::size_t size, long result, int error)
{
    // The name is printed with an explicit length because a string_view need not end in a zero.
    // The function returns its own buffer so that it can stand directly among the arguments of
    // log_line.
    if (result >= 0)
        std::snprintf(out, size, "= %ld", result);
    else {
        const auto name = errno_text_name(error);
        std::snprintf(out, size, "= %ld %.*s", result, static_cast<int>(name.size()), name.data());
    }
    return out;
}

device device_of_path(const char* path)
{
    // A null path is left for the real call to judge. The comparison is of exact text, so another
    // spelling of the same node, such as one with a doubled slash, counts as an ordinary file.
    if (path == nullptr)
        return device::none;
    for (std::size_t i = 1; i < device_paths.size(); ++i)
        if (std::strcmp(path, device_paths[i]) == 0)
            return static_cast<device>(i);
    return device::none;
}

device device_of_fd(int fd)
{
    // This check decides for most entry points whether a call is emulated. An inactive library, a
    // negative number and a number beyond the table all give none, and the call then goes to the C
    // library.
    if (!state.active || fd < 0 || static_cast<std::size_t>(fd) >= max_tracked_fds)
        return device::none;
    return state.fds[fd];
}

const char* path_of(device dev)
{
    const char* path = device_paths[static_cast<std::size_t>(dev)];
    return path;
}

// Whether the device set makes this call fail; sets *error when it does.
// A rule for "ioctl" matches every request, "ioctl:NAME" one request.
bool injected_failure(std::string_view call, std::string_view request, device dev, int* error)
{
    // Call this once for each device call, because it counts as well as tests. The first rule that
    // fires ends the search, so rules after it do not count that call.
    for (std::size_t i = 0; i < state.failure_count; ++i) {
        auto& rule = state.failures[i];
        const std::string_view rule_call = rule.call;
        if (rule.dev != dev)
            continue;
        // The length is compared first, so that the colon and both parts can be taken at known
        // positions. For "ioctl:FBIOPUT_VSCREENINFO" it is 5 + 1 + 19 = 25 characters.
        const bool matches =
            rule_call == call ||
            (!request.empty() && rule_call.size() == call.size() + 1 + request.size() &&
             touch_script_detail::slice(rule_call, 0, call.size()) == call && rule_call[call.size()] == ':' &&
             touch_script_detail::slice(rule_call, call.size() + 1) == request);
        if (!matches)
            continue;
        // The count advances on every match, whether or not the rule fires. With nth = 3 the first
        // two matching calls pass, the third fails and later ones pass again; nth = 0 fails them
        // all.
        ++rule.seen;
        if (rule.nth == 0 || rule.seen == rule.nth) {
            *error = rule.error;
            return true;
        }
    }
    return false;
}

std::string_view next_word(std::string_view& line) { return touch_script_detail::next_word(line); }

bool parse_unsigned(std::string_view word, std::uint64_t& out)
{
    // A prefix of 0x selects base 16, so "0x1F" gives 31. Negative numbers are refused, and out is
    // written only on success, so callers keep their earlier value after a bad word.
    std::int64_t value = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        if (!touch_script_detail::parse_number(touch_script_detail::slice(word, 2), 16, value))
            return false;
    } else if (!touch_script_detail::parse_number(word, 10, value)) {
        return false;
    }
    if (value < 0)
        return false;
    out = static_cast<std::uint64_t>(value);
    return true;
}

unsigned char* screen_field_at(fb_var_screeninfo& var, fb_fix_screeninfo& fix, const device_set::screen_field& field)
{
    // The table gives an offset into one of two structures, and the fixed flag says which.
    // get_field and set_field copy four bytes at that place, so an entry must name a field of that
    // width.
    auto* base = field.fixed ? reinterpret_cast<unsigned char*>(&fix) : reinterpret_cast<unsigned char*>(&var);
    return base + field.offset;
}

std::uint32_t get_field(const device_set::screen_field& field)
{
    std::uint32_t value = 0;
    std::memcpy(&value, screen_field_at(state.var, state.fix, field), sizeof value);
    return value;
}

void set_field(const device_set::screen_field& field, std::uint32_t value)
{
    std::memcpy(screen_field_at(state.var, state.fix, field), &value, sizeof value);
}

// Colour layout that a driver reports for a depth.
void set_colour_fields(fb_var_screeninfo& var, fb_fix_screeninfo& fix)
{
    // Each bitfield lists offset, length and msb_right. At 16 bits red takes the top five bits,
    // green the middle six and blue the low five. At 8 bits all three share the whole byte, and
    // grayscale selects the visual. Any other depth gets eight bits a colour with red at bit 16.
    if (var.bits_per_pixel == 16) {
        var.red = {11, 5, 0};
        var.green = {5, 6, 0};
        var.blue = {0, 5, 0};
        fix.visual = FB_VISUAL_TRUECOLOR;
    } else if (var.bits_per_pixel == 8) {
        var.red = var.green = var.blue = {0, 8, 0};
        fix.visual = var.grayscale != 0 ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_PSEUDOCOLOR;
    } else {
        var.red = {16, 8, 0};
        var.green = {8, 8, 0};
        var.blue = {0, 8, 0};
        fix.visual = FB_VISUAL_TRUECOLOR;
    }
    var.transp = {0, 0, 0};
}

// The starting point before any setting is read: 800 pixels at two bytes give a line of 1600
// bytes, and 600 such lines give 960,000 bytes. The settings replace single fields and recompute
// nothing, so a changed width needs its own line_length and smem_len.
void default_screen()
{
    auto& var = state.var;
    auto& fix = state.fix;
    var.xres = var.xres_virtual = 800;
    var.yres = var.yres_virtual = 600;
    var.bits_per_pixel = 16;
    var.height = 90;
    var.width = 120;
    var.pixclock = 40000;
    var.left_margin = 40;
    var.right_margin = 40;
    var.upper_margin = 10;
    var.lower_margin = 10;
    var.hsync_len = 20;
    var.vsync_len = 5;
    // Nine characters without a terminating zero; the zero comes from the rest of the field, which
    // starts out cleared.
    std::memcpy(fix.id, "devemu-fb", 9);
    fix.smem_start = 0x8f000000;
    fix.type = FB_TYPE_PACKED_PIXELS;
    fix.ypanstep = 1;
    fix.accel = FB_ACCEL_NONE;
    fix.line_length = 1600;
    fix.smem_len = 800 * 600 * 2;
}

// "fb0 xres 800 yres 600 ..." into the current screen information, or into
// the values that the depth change produces.
void read_screen_line(std::string_view rest, bool after)
{
    // The words are taken in pairs of name and value. A value that does not parse or exceeds 32
    // bits ends the line, but the pairs before it stay applied. A name that the table does not
    // hold is passed over with its value.
    for (;;) {
        const auto name = next_word(rest);
        const auto value_text = next_word(rest);
        if (name.empty())
            break;
        std::uint64_t value = 0;
        if (!parse_unsigned(value_text, value) || value > UINT32_MAX)
            break;
        for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i) {
            const auto& field = device_set::screen_fields[i];
            if (field.name != name)
                continue;
            if (after) {
                state.after[i] = static_cast<std::uint32_t>(value);
                state.after_set[i] = true;
            } else {
                set_field(field, static_cast<std::uint32_t>(value));
            }
        }
    }
}

// One line holds one setting, chosen by its first word, and a line with an unknown key changes
// nothing. Later lines for the same key override earlier ones, except that "fail" and "absent"
// lines accumulate.
void read_setting(std::string_view line)
{
    const auto key = next_word(line);
    if (key == "time") {
        std::uint64_t value = 0;
        if (parse_unsigned(next_word(line), value))
            state.now = static_cast<time_t>(value);
    } else if (key == "snapshots") {
        state.snapshots = true;
    } else if (key == "fb0") {
        read_screen_line(line, false);
    } else if (key == "fb0.after") {
        read_screen_line(line, true);
    } else if (key == "absent") {
        char path[max_path] = {};
        const auto word = next_word(line);
        // The word is shorter than the zeroed array, so it ends in a zero after the copy. A path
        // that is no device marks entry 0, which open_device never looks up.
        if (word.size() < sizeof path)
            std::memcpy(path, word.data(), word.size());
        state.absent[static_cast<std::size_t>(device_of_path(path))] = true;
    } else if (key == "cut") {
        const auto path = next_word(line);
        std::uint64_t length = 0;
        if (!path.empty() && path.size() < sizeof state.cut_path && parse_unsigned(next_word(line), length)) {
            std::memcpy(state.cut_path, path.data(), path.size());
            state.cut_length = static_cast<off_t>(length);
        }
    } else if (key == "fail" && state.failure_count < max_failures) {
        // The words are the call, the device path, the error name and an optional count: "fail
        // read /dev/input/event2 EIO 2" makes the second read of the touchscreen fail with EIO.
        auto& rule = state.failures[state.failure_count];
        const auto call = next_word(line);
        const auto dev = next_word(line);
        const auto error = next_word(line);
        const auto nth = next_word(line);
        char path[max_path] = {};
        std::uint64_t n = 0;
        if (call.empty() || call.size() >= sizeof rule.call || dev.size() >= sizeof path)
            return;
        std::memcpy(rule.call, call.data(), call.size());
        std::memcpy(path, dev.data(), dev.size());
        rule.dev = device_of_path(path);
        rule.error = parse_errno(error);
        if (!nth.empty() && parse_unsigned(nth, n))
            rule.nth = static_cast<unsigned>(n);
        // Only a rule with a known device and a recognised error name is counted, and
        // injected_failure looks at counted rules only.
        if (rule.dev != device::none && rule.error != 0)
            ++state.failure_count;
    }
}

void read_settings_file(const char* name)
{
    // The buffer is static, so its 256 KiB do not burden the stack of whatever program is being
    // started. The string views cut from it are used up before the next file is read into it.
    static char text[256 * 1024];
    char path[max_path];
    if (!path_in_dir(path, name))
        return;
    // A file that cannot be opened leaves the settings as they are, so both the configuration and
    // the saved screen state are optional.
    const int fd = real.open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::size_t length = 0;
    // One read may return less than the file holds, so the loop goes on until it gets nothing.
    // When the buffer is full the requested count is 0, the read returns 0, and the loop ends
    // there as well.
    for (;;) {
        const ssize_t n = real.read(fd, text + length, sizeof text - 1 - length);
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    real.close(fd);
    std::string_view rest(text, length);
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        read_setting(touch_script_detail::slice(rest, 0, newline));
        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
}

// The depth stays changed after a run, as on the device: the next process
// of the same device set starts from it.
void save_screen_state()
{
    // The values are written as an ordinary "fb0" line, which read_setting can read back. The file
    // is truncated first, so it holds only the latest state.
    char path[max_path];
    char text[1024];
    if (!path_in_dir(path, device_set::fb_state_file))
        return;
    int n = std::snprintf(text, sizeof text, "fb0");
    for (const auto& field : device_set::screen_fields)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %.*s %u",
                           static_cast<int>(field.name.size()), field.name.data(), get_field(field));
    text[n++] = '\n';
    const int fd = real.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, text, static_cast<std::size_t>(n));
    real.close(fd);
}

__attribute__((constructor)) void start_emulator()
{
    // Runs when the library is loaded, normally before the program's main. Without a usable
    // directory it returns with active still false, and every call then passes through.
    resolve_all();
    const char* dir = std::getenv(device_set::dir_variable);
    if (dir == nullptr || dir[0] == '\0' || std::strlen(dir) >= max_path)
        return;
    std::memcpy(state.dir, dir, std::strlen(dir) + 1);
    default_screen();
    read_settings_file(device_set::config_file);
    // The saved state is read after the configuration so that it wins: a depth set by an earlier
    // process replaces the configured one. The colour layout is derived only after both, from the
    // depth that resulted.
    read_settings_file(device_set::fb_state_file);
    set_colour_fields(state.var, state.fix);
    // The ending used when the script names none, or when there is no script: the process gets
    // SIGTERM once the items run out, so a program that waits for touches forever still stops.
    state.touch.ending.kind = touch_item_kind::end;
    state.touch.ending.end = touch_end_kind::kill;
    state.touch.ending.number = SIGTERM;
    // Set last, when the settings and the default ending are in place, since from here on the
    // entry points act on them.
    state.active = true;
    // Tells the runner that the library is in this process: without it, the
    // program's device calls went to the machine's own devices.
    char name[64];
    char path[max_path];
    std::snprintf(name, sizeof name, "%s%d", device_set::loaded_prefix, static_cast<int>(getpid()));
    if (path_in_dir(path, name)) {
        const int fd = real.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0)
            real.close(fd);
    }
}

// ---- the touchscreen script ----

// The next line of the script. A line longer than the buffer is no line of
// a script: it is read to its end and stands as one line that nothing
// understands, so none of it runs.
bool next_script_line(std::string_view& line)
{
    constexpr std::string_view too_long = "(a line longer than 65536 bytes)";
    // The returned view points into t.buffer, or to the constant above, and holds only until the
    // next call, which may move or overwrite the bytes.
    auto& t = state.touch;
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
            // A last line without a newline still counts as a line. An overlong one that reaches
            // the end of the file is reported once; the flag is local, so the next call finds
            // nothing left and returns false.
            if (t.start == t.end && !overlong)
                return false;
            line = overlong ? too_long : std::string_view(data + t.start, t.end - t.start);
            t.start = t.end;
            return true;
        }
        // The unread part moves to the front to make room for the next read. If it still fills all
        // 65,536 bytes, no newline fits and the line is overlong: its bytes are dropped and
        // reading goes on until its newline turns up.
        std::memmove(t.buffer.data(), data + t.start, t.end - t.start);
        t.end -= t.start;
        t.start = 0;
        if (t.end == t.buffer.size()) {
            overlong = true;
            t.end = 0;
        }
        // Without an open script this acts like an empty file, so peek_touch goes straight to the
        // ending.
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
    auto& t = state.touch;
    // Blank items are skipped and lines that do not parse are logged, so a mistake in a script
    // shows up without stopping the run. An "end" item is only remembered while reading goes on;
    // it takes effect after the last line wherever it stands, and the last one given wins.
    while (!t.peeked) {
        std::string_view line;
        if (!next_script_line(line)) {
            t.next = t.ending;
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

void take_touch()
{
    // The end is never consumed, so every later select or read meets it again. Only the flag
    // changes here: a reference obtained from peek_touch keeps its contents until the next item is
    // parsed.
    if (state.touch.next.kind != touch_item_kind::end)
        state.touch.peeked = false;
}

void open_touch_script()
{
    auto& t = state.touch;
    // The script is opened once in a process. A program that closes the touchscreen and opens it
    // again continues where it stopped rather than at the first line.
    if (t.fd >= 0)
        return;
    char path[max_path];
    if (path_in_dir(path, device_set::touch_file))
        t.fd = private_fd(real.open(path, O_RDONLY | O_CLOEXEC), "cannot keep the touch script");
}

[[noreturn]] void end_by_signal(int signal_number)
{
    log_line("touch script ended: signal %d", signal_number);
    // The signal may be blocked, ignored or handled by the program, and kill then returns. The
    // loop keeps this function from ever returning to a caller that expects the process to end.
    kill(getpid(), signal_number);
    for (;;)
        pause();
}

int touch_select(fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout, int fd)
{
    char timeout_text[64] = "none";
    if (timeout != nullptr)
        std::snprintf(timeout_text, sizeof timeout_text, "%ld.%06ld", static_cast<long>(timeout->tv_sec),
                      static_cast<long>(timeout->tv_usec));
    char result[64];
    int error = 0;
    if (injected_failure("select", {}, device::touch, &error)) {
        log_line("select %s timeout=%s %s", device_set::touch_path, timeout_text,
                 result_text(result, sizeof result, -1, error));
        // errno is set after the log line has been written, because writing it involves calls that
        // may change errno. The other emulated calls keep to the same order.
        errno = error;
        return -1;
    }
    // Looking at the item without taking it leaves an event for the following read. Scripted read
    // failures and an ending by end of file also count as ready, since only a read can deliver
    // them.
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
        // This line carries no result and is written before the signal is sent, because the call
        // does not come back.
        log_line("select %s timeout=%s", device_set::touch_path, timeout_text);
        end_by_signal(item.number);
    }
    log_line("select %s timeout=%s %s", device_set::touch_path, timeout_text,
             result_text(result, sizeof result, ready, error));
    if (ready < 0) {
        errno = error;
        return -1;
    }
    // On success the sets are replaced by the result, as select does, so other descriptors that
    // the caller passed come back as not ready. After a failure they stay as they were. The
    // timeout is only logged; nothing waits for it.
    FD_ZERO(readfds);
    if (writefds != nullptr)
        FD_ZERO(writefds);
    if (exceptfds != nullptr)
        FD_ZERO(exceptfds);
    if (ready > 0)
        FD_SET(fd, readfds);
    return ready;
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

ssize_t touch_read(void* buffer, std::size_t count)
{
    char text[4096];
    int used = 0;
    char result[64];
    int error = 0;
    ssize_t got = -1;
    if (injected_failure("read", {}, device::touch, &error)) {
        // error set
    } else {
        const touch_item& item = peek_touch();
        switch (item.kind) {
        case touch_item_kind::event:
            // Like evdev, a buffer too small for a single event is an error, and the event stays
            // in the script for a later read.
            if (count < sizeof(input_event)) {
                error = EINVAL;
                break;
            }
            // Each turn copies one event and takes it from the script. With 16-byte events and
            // count = 40 the loop delivers two, returns 32 and leaves the third for the next read.
            // An item of another kind also ends the batch.
            got = 0;
            // Like evdev: as many whole events as fit and are waiting.
            while (peek_touch().kind == touch_item_kind::event &&
                   count - static_cast<std::size_t>(got) >= sizeof(input_event)) {
                const touch_item& event_item = peek_touch();
                input_event event;
                fill_event(event, event_item);
                std::memcpy(static_cast<char*>(buffer) + got, &event, sizeof event);
                got += static_cast<ssize_t>(sizeof event);
                // The text stops growing after 3000 of its 4096 bytes, so that one more entry
                // still fits. The program gets all its events; only the log leaves some out.
                if (used < 3000)
                    used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used),
                                          " event %04x %04x %d", event_item.type, event_item.code, event_item.value);
                take_touch();
            }
            break;
        case touch_item_kind::short_read: {
            // The number is read before anything is taken, because the next peek_touch overwrites
            // the object that item refers to.
            const auto wanted = static_cast<std::size_t>(item.number);
            take_touch();
            input_event event{};
            if (peek_touch().kind == touch_item_kind::event) {
                fill_event(event, peek_touch());
                take_touch();
            }
            // The result is the smallest of the scripted length, the caller's count and one event.
            // With 8 scripted and a count of 16, the first 8 bytes arrive and the rest of that
            // event is lost, as it has already been taken. With no event next in the script, the
            // bytes are zeros.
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
            // At an end of file each further read returns 0. After the "fail" ending read has
            // nothing to give and answers EAGAIN; the scripted error itself is delivered by
            // touch_select.
            if (item.end == touch_end_kind::eof)
                got = 0;
            else
                error = EAGAIN;
            break;
        default:  // a wait is scripted next: nothing to read yet
            error = EAGAIN;
            break;
        }
    }
    log_line("read %s %zu %s%s", device_set::touch_path, count, result_text(result, sizeof result, got, error),
             used > 0 ? text : "");
    if (got < 0)
        errno = error;
    return got;
}

// ---- the framebuffer ----

const char* fb_request_name(unsigned long request)
{
    // These names also serve as the request part of a failure rule, so renaming one changes which
    // rules match. For other requests ioctl uses the number in hexadecimal, and a rule for the
    // refresh request is written "ioctl:0x402".
    switch (request) {
    case FBIOGET_VSCREENINFO: return "FBIOGET_VSCREENINFO";
    case FBIOPUT_VSCREENINFO: return "FBIOPUT_VSCREENINFO";
    case FBIOGET_FSCREENINFO: return "FBIOGET_FSCREENINFO";
    default: return nullptr;
    }
}

int format_bitfield(char* out, std::size_t size, const char* name, const fb_bitfield& field)
{
    return std::snprintf(out, size, " %s=%u/%u/%u", name, field.offset, field.length, field.msb_right);
}

// Every field of a variable screen information record, in the kernel's order.
void format_var(char* out, std::size_t size, const fb_var_screeninfo& v)
{
    int n = std::snprintf(out, size,
                          "xres=%u yres=%u xres_virtual=%u yres_virtual=%u xoffset=%u yoffset=%u "
                          "bits_per_pixel=%u grayscale=%u",
                          v.xres, v.yres, v.xres_virtual, v.yres_virtual, v.xoffset, v.yoffset, v.bits_per_pixel,
                          v.grayscale);
    // n is captured by reference, so each call gives the space left after the text written so far.
    const auto rest = [&] { return size - static_cast<std::size_t>(n); };
    n += format_bitfield(out + n, rest(), "red", v.red);
    n += format_bitfield(out + n, rest(), "green", v.green);
    n += format_bitfield(out + n, rest(), "blue", v.blue);
    n += format_bitfield(out + n, rest(), "transp", v.transp);
    std::snprintf(out + n, rest(),
                  " nonstd=%u activate=%u height=%u width=%u accel_flags=%u pixclock=%u "
                  "left_margin=%u right_margin=%u upper_margin=%u lower_margin=%u hsync_len=%u "
                  "vsync_len=%u sync=%u vmode=%u rotate=%u colorspace=%u reserved=%u,%u,%u,%u",
                  v.nonstd, v.activate, v.height, v.width, v.accel_flags, v.pixclock, v.left_margin, v.right_margin,
                  v.upper_margin, v.lower_margin, v.hsync_len, v.vsync_len, v.sync, v.vmode, v.rotate, v.colorspace,
                  v.reserved[0], v.reserved[1], v.reserved[2], v.reserved[3]);
}

// What the driver does with a new variable screen information: take it, then
// apply the geometry that the device set says this depth brings.
void put_var(fb_var_screeninfo& requested)
{
    state.var = requested;
    // The order of these steps matters. The variable fields come first because the line length is
    // computed from them: 800 virtual pixels at 16 bits give 800 * ((16 + 7) / 8) = 1600 bytes.
    // The fixed fields follow, so that a configured line length replaces the computed one.
    for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i)
        if (state.after_set[i] && !device_set::screen_fields[i].fixed)
            set_field(device_set::screen_fields[i], state.after[i]);
    state.fix.line_length = state.var.xres_virtual * ((state.var.bits_per_pixel + 7) / 8);
    for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i)
        if (state.after_set[i] && device_set::screen_fields[i].fixed)
            set_field(device_set::screen_fields[i], state.after[i]);
    // Comes after the configured values, since those may have changed the depth or the grayscale
    // field.
    set_colour_fields(state.var, state.fix);
    requested = state.var;  // the kernel writes the adjusted record back
    save_screen_state();
}

int fb_ioctl(unsigned long request, void* argument, char* details, std::size_t size, int& error)
{
    switch (request) {
    case FBIOGET_FSCREENINFO:
        // A null argument leaves the switch and ends in the EFAULT below, the answer a kernel
        // gives for a bad pointer.
        if (argument == nullptr)
            break;
        std::memcpy(argument, &state.fix, sizeof state.fix);
        return 0;
    case FBIOGET_VSCREENINFO:
        if (argument == nullptr)
            break;
        std::memcpy(argument, &state.var, sizeof state.var);
        return 0;
    case FBIOPUT_VSCREENINFO: {
        if (argument == nullptr)
            break;
        fb_var_screeninfo requested;
        std::memcpy(&requested, argument, sizeof requested);
        // The request is described before the failure rules are asked, so the log shows what the
        // program wanted even when the call is made to fail. In that case neither the screen
        // information nor the caller's record changes.
        details[0] = ' ';
        format_var(details + 1, size - 1, requested);
        if (injected_failure("ioctl", "FBIOPUT_VSCREENINFO", device::fb0, &error))
            return -1;
        put_var(requested);
        std::memcpy(argument, &requested, sizeof requested);
        return 0;
    }
    default: error = ENOTTY; return -1;
    }
    error = EFAULT;
    return -1;
}

// What the panel would show when this refresh came: the framebuffer
// memory as it is now, in frame-<n>.raw (n counting refresh requests from 1).
void save_snapshot()
{
    // The counter advances even when no frame can be written, so frame-3.raw belongs to the third
    // refresh request whether or not the first two left files.
    ++state.refreshes;
    const mapping* fb_map = nullptr;
    for (const auto& m : state.maps)
        if (m.user != nullptr && m.dev == device::fb0)
            fb_map = &m;
    char name[64];
    char path[max_path];
    std::snprintf(name, sizeof name, "frame-%u.raw", state.refreshes);
    if (fb_map == nullptr || !path_in_dir(path, name))
        return;
    const int fd = real.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // The mapping's length is rounded up to whole pages and may exceed the screen memory: 960,000
    // bytes become 962,560 with pages of 4096. Taking the smaller one leaves the padding out of
    // the frame.
    const std::size_t length = state.fix.smem_len < fb_map->length ? state.fix.smem_len : fb_map->length;
    (void)!write(fd, fb_map->user, length);
    real.close(fd);
}

int disp_ioctl(unsigned long request, void* argument, char* details, std::size_t size, int& error)
{
    if (request != refresh_request_number) {
        error = ENOTTY;
        return -1;
    }
    if (argument == nullptr) {
        error = EFAULT;
        return -1;
    }
    refresh_record r;
    // Copying the record avoids relying on the alignment of the program's pointer.
    std::memcpy(&r, argument, sizeof r);
    // The snapshot is taken during the call, before the program can draw again.
    if (state.snapshots)
        save_snapshot();
    std::snprintf(details, size,
                  " refresh reserved0=%u reserved1=%u mode=0x%04x reserved2=%u x_start=%d x_end=%d "
                  "y_start=%d y_end=%d",
                  r.reserved0, r.reserved1, r.mode, r.reserved2, r.x_start, r.x_end, r.y_start, r.y_end);
    return 0;
}

int kelm_ioctl(unsigned long request, void* argument, char* details, std::size_t size, int& error)
{
    if (request != card_event_request_number) {
        error = ENOTTY;
        return -1;
    }
    if (argument == nullptr) {
        error = EFAULT;
        return -1;
    }
    unsigned char record[card_event_size];
    std::memcpy(record, argument, sizeof record);
    int n = std::snprintf(details, size, " card_event");
    for (const unsigned char byte : record)
        n += std::snprintf(details + n, size - static_cast<std::size_t>(n), " %02x", byte);
    return 0;
}

void format_open_flags(char* out, std::size_t size, int flags)
{
    const int access = flags & O_ACCMODE;
    int n = std::snprintf(out, size, "%s",
                          access == O_RDONLY   ? "O_RDONLY"
                          : access == O_WRONLY ? "O_WRONLY"
                          : access == O_RDWR   ? "O_RDWR"
                                               : "O_ACCMODE");
    struct flag_name {
        int flag;
        const char* name;
    };
    constexpr flag_name names[] = {
        {O_CREAT, "O_CREAT"},         {O_EXCL, "O_EXCL"},         {O_NOCTTY, "O_NOCTTY"}, {O_TRUNC, "O_TRUNC"},
        {O_APPEND, "O_APPEND"},       {O_NONBLOCK, "O_NONBLOCK"}, {O_SYNC, "O_SYNC"},     {O_CLOEXEC, "O_CLOEXEC"},
        {O_DIRECTORY, "O_DIRECTORY"}, {O_NOFOLLOW, "O_NOFOLLOW"},
    };
    // A flag is named only if all its bits are set, and its bits are then removed. This matters
    // for O_SYNC, which contains the bit of O_DSYNC: O_DSYNC alone is not reported as O_SYNC but
    // remains and is printed in hexadecimal.
    int rest = flags & ~O_ACCMODE;
    for (const auto& entry : names)
        if ((rest & entry.flag) == entry.flag && entry.flag != 0) {
            n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "|%s", entry.name);
            rest &= ~entry.flag;
        }
    if (rest != 0)
        std::snprintf(out + n, size - static_cast<std::size_t>(n), "|0x%x", static_cast<unsigned>(rest));
}

int open_device(device dev, int flags)
{
    char flag_text[256];
    char result[64];
    format_open_flags(flag_text, sizeof flag_text, flags);
    int error = 0;
    int fd = -1;
    // An absent device answers ENOENT before any failure rule is asked, so such an open does not
    // advance a rule's count.
    if (state.absent[static_cast<std::size_t>(dev)])
        error = ENOENT;
    else if (!injected_failure("open", {}, dev, &error)) {
        // A real descriptor stands for the device, so that its number is the
        // one the kernel would give and close() releases it.
        const int keep = flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK);
        char backing[max_path];
        // The framebuffer needs a real file, as map_fb maps it through this descriptor; the others
        // only need a number. Creation and truncation flags are not passed on, so opening with
        // O_TRUNC does not empty the file behind the screen.
        if (dev == device::fb0 && path_in_dir(backing, device_set::fb_file))
            fd = real.open(backing, keep);
        else
            fd = real.open("/dev/null", keep);
        if (fd < 0)
            error = errno;
        else if (static_cast<std::size_t>(fd) < max_tracked_fds)
            state.fds[fd] = dev;
        if (dev == device::touch)
            open_touch_script();
    }
    // The descriptor number is left out of the log, as it differs between
    // the host and qemu-user, except for the standard ones: a program started
    // without them gets its device as descriptor 0, 1 or 2.
    if (fd > 2)
        std::snprintf(result, sizeof result, "= ok");
    else if (fd >= 0)
        std::snprintf(result, sizeof result, "= ok fd %d", fd);
    else
        result_text(result, sizeof result, -1, error);
    log_line("open %s %s %s", path_of(dev), flag_text, result);
    if (fd < 0)
        errno = error;
    return fd;
}

void* map_fb(void* hint, std::size_t length, int prot, int flags, int fd, off_t offset)
{
    char result[64];
    int error = 0;
    void* mapped = MAP_FAILED;
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Lengths are compared in whole pages. With 960,000 bytes of screen memory and pages of 4096,
    // requests up to 962,560 bytes pass and one more byte gives EINVAL.
    const std::size_t rounded = device_set::page_round(length, page);
    if (injected_failure("mmap", {}, device::fb0, &error)) {
    } else if (length == 0 || offset != 0 || rounded > device_set::page_round(state.fix.smem_len, page)) {
        error = EINVAL;
    } else {
        // A guard page on either side: a stray store next to the mapping faults.
        std::size_t slot = 0;
        while (slot < max_mappings && state.maps[slot].user != nullptr)
            ++slot;
        // This reserves address space without access, one page more on each side than the program
        // asked for. The file is then mapped over the middle, and the outer pages keep PROT_NONE.
        // The program's address hint is logged but not used.
        void* region =
            real.mmap(nullptr, rounded + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (slot == max_mappings || region == MAP_FAILED) {
            error = ENOMEM;
        } else {
            auto* inner = static_cast<char*>(region) + page;
            // MAP_FIXED replaces pages only inside the region just reserved, so it cannot displace
            // another mapping. If it fails, the whole reservation is released.
            mapped = real.mmap(inner, rounded, prot, (flags & ~MAP_FIXED) | MAP_FIXED, fd, 0);
            if (mapped == MAP_FAILED) {
                error = errno;
                real.munmap(region, rounded + 2 * page);
            } else {
                // Both address ranges are recorded: munmap finds the mapping by the inner one and
                // releases the outer one.
                state.maps[slot] = {mapped, rounded, region, rounded + 2 * page, device::fb0};
            }
        }
    }
    log_line("mmap %s len=%zu prot=%s%s%s flags=%s offset=%lld hint=%s %s", device_set::fb_path, length,
             (prot & PROT_READ) != 0 ? "READ" : "",
             (prot & (PROT_READ | PROT_WRITE)) == (PROT_READ | PROT_WRITE) ? "|" : "",
             (prot & PROT_WRITE) != 0 ? "WRITE" : "", (flags & MAP_SHARED) != 0 ? "SHARED" : "PRIVATE",
             static_cast<long long>(offset), hint == nullptr ? "none" : "given",
             mapped != MAP_FAILED ? "= ok" : result_text(result, sizeof result, -1, error));
    if (mapped == MAP_FAILED)
        errno = error;
    return mapped;
}

// The file named by a "cut" setting: its descriptor is noted when the program
// opens it, and once the program has mapped it the file is truncated, as if
// another program cut it while it is shown.
int note_cut_file(const char* path, int fd)
{
    if (fd >= 0 && state.active && state.cut_path[0] != '\0' && std::strcmp(path, state.cut_path) == 0)
        state.cut_fd = fd;
    return fd;
}

void* cut_after_mapping(int fd, void* mapped)
{
    // The test for a negative descriptor is needed because cut_fd is -1 when nothing is noted, and
    // anonymous mappings usually pass -1 too; without it they would count as the file to cut.
    if (mapped == MAP_FAILED || fd < 0 || fd != state.cut_fd)
        return mapped;
    // Cleared before the file is cut, so this happens once for each time the file is opened, not
    // at every mapping.
    state.cut_fd = -1;
    const int result = truncate(state.cut_path, state.cut_length);
    char text[64];
    log_line("cut %s to %lld bytes %s", state.cut_path, static_cast<long long>(state.cut_length),
             result_text(text, sizeof text, result, errno));
    return mapped;
}

mapping* find_mapping(void* address)
{
    // Null is refused because free slots hold a null user and would match. Only the exact start of
    // a mapping is found; an address inside one goes to the real munmap.
    if (!state.active || address == nullptr)
        return nullptr;
    for (auto& m : state.maps)
        if (m.user == address)
            return &m;
    return nullptr;
}

// fstat of an emulated node answers as the character device it stands for
// (no size: a file mode that maps /dev/fb0 fails as on the device), through
// each stat entry a program may call: fstat and fstat64 of current C
// libraries, and the versioned __fxstat and __fxstat64 that older ones and
// programs built for them call.
dev_t device_number(device dev)
{
    switch (dev) {
    case device::fb0: return makedev(29, 0);
    // Linux numbers event nodes from minor 64 under major 13, so event2 is 64 + 2 = 66.
    // Framebuffers have major 29, the first with minor 0.
    case device::touch: return makedev(13, 66);
    case device::disp: return makedev(10, 60);
    case device::kelm: return makedev(10, 61);
    case device::none: break;
    }
    return 0;
}

template <typename Stat> int device_stat(device dev, Stat* info)
{
    int error = 0;
    int result = 0;
    if (injected_failure("fstat", {}, dev, &error)) {
        result = -1;
    } else if (info == nullptr) {
        error = EFAULT;
        result = -1;
    } else {
        // Clearing the record makes the size 0, as for a character device. The template serves
        // both stat and stat64, whose layouts can differ, by setting the fields by name.
        std::memset(info, 0, sizeof *info);
        info->st_mode = S_IFCHR | 0660;
        info->st_nlink = 1;
        info->st_rdev = device_number(dev);
        info->st_blksize = 4096;
    }
    char text[64];
    log_line("fstat %s %s", path_of(dev), result_text(text, sizeof text, result, error));
    if (result < 0)
        errno = error;
    return result;
}

// The first symbol version of the C library on this machine, under which
// the old stat entries stay.
#if defined(__arm__)
#define DEVEMU_BASE_VERSION "GLIBC_2.4"
#elif defined(__x86_64__)
#define DEVEMU_BASE_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define DEVEMU_BASE_VERSION "GLIBC_2.17"
#else
#define DEVEMU_BASE_VERSION "GLIBC_2.0"
#endif

// The lookup happens once for each slot, in the caller's static pointer. The versioned form asks
// for the entry under the base version above, where the older stat functions remain. A null result
// means that this C library has no such entry, and the callers answer ENOSYS.
template <typename F> F real_entry(F& slot, const char* name, bool versioned)
{
    if (slot == nullptr)
        slot = reinterpret_cast<F>(versioned ? dlvsym(RTLD_NEXT, name, DEVEMU_BASE_VERSION) : dlsym(RTLD_NEXT, name));
    return slot;
}

}  // namespace

// ---- the C library entry points ----

extern "C" {

int __fxstat(int version, int fd, struct stat* info);
int __fxstat64(int version, int fd, struct stat64* info);

static int open_common(const char* path, int flags, mode_t mode)
{
    resolve_all();
    // While the library is active, device paths stop here and never reach the machine's own nodes.
    // The mode is dropped for them, as nothing is created.
    const device dev = state.active ? device_of_path(path) : device::none;
    if (dev != device::none)
        return open_device(dev, flags);
    return note_cut_file(path, real.open(path, flags, mode));
}

static mode_t open_mode(int flags, va_list args)
{
    // Callers pass a mode only with O_CREAT or O_TMPFILE, so reading it otherwise would fetch an
    // argument that is not there. O_TMPFILE includes the bit of O_DIRECTORY, which is why all its
    // bits are compared: a plain directory open must not match.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(args, unsigned));
    return 0;
}

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    return open_common(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    return open_common(path, flags, mode);
}

// The two-argument forms that fortified programs call; they carry no mode, so 0 is passed on.
int __open_2(const char* path, int flags) { return open_common(path, flags, 0); }
int __open64_2(const char* path, int flags) { return open_common(path, flags, 0); }

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    resolve_all();
    // An absolute path does not depend on dirfd, so a device named this way is handled exactly as
    // in open. A relative path always goes to the C library.
    if (state.active && path[0] == '/' && device_of_path(path) != device::none)
        return open_device(device_of_path(path), flags);
    return note_cut_file(path, real.openat(dirfd, path, flags, mode));
}

int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    return openat(dirfd, path, flags, mode);
}

int close(int fd)
{
    resolve_all();
    const device dev = device_of_fd(fd);
    if (fd == state.cut_fd)
        state.cut_fd = -1;
    if (dev == device::none)
        return real.close(fd);
    // The entry is cleared before the number is released. The kernel may give the same number to
    // the next file opened, which must not be taken for the device.
    state.fds[fd] = device::none;
    int error = 0;
    const bool fail = injected_failure("close", {}, dev, &error);
    // On Linux the descriptor is released even when close reports an error.
    int result = real.close(fd);
    if (result < 0)
        error = errno;
    if (fail)
        result = -1;
    char text[64];
    log_line("close %s %s", path_of(dev), result_text(text, sizeof text, result, error));
    if (result < 0)
        errno = error;
    return result;
}

ssize_t read(int fd, void* buffer, std::size_t count)
{
    resolve_all();
    // Only the touchscreen has a scripted read. Reads of other devices reach the descriptor behind
    // them, which is fb0's file or /dev/null.
    if (device_of_fd(fd) == device::touch)
        return touch_read(buffer, count);
    return real.read(fd, buffer, count);
}

ssize_t __read_chk(int fd, void* buffer, std::size_t count, std::size_t /*buffer_size*/)
{
    return read(fd, buffer, count);
}

int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    resolve_all();
    const device dev = device_of_fd(fd);
    if (dev == device::none)
        return real.ioctl(fd, request, argument);

    char request_text[32];
    const char* name = dev == device::fb0 ? fb_request_name(request) : nullptr;
    if (name == nullptr) {
        std::snprintf(request_text, sizeof request_text, "0x%lx", request);
        name = request_text;
    }
    char details[2048] = "";
    int error = 0;
    int result = -1;
    // This request skips the general failure check because fb_ioctl makes the same check itself,
    // after describing the record. Asking in both places would count one call twice.
    if (request == FBIOPUT_VSCREENINFO && dev == device::fb0) {
        result = fb_ioctl(request, argument, details, sizeof details, error);
    } else if (!injected_failure("ioctl", name, dev, &error)) {
        switch (dev) {
        case device::fb0: result = fb_ioctl(request, argument, details, sizeof details, error); break;
        case device::disp: result = disp_ioctl(request, argument, details, sizeof details, error); break;
        case device::kelm: result = kelm_ioctl(request, argument, details, sizeof details, error); break;
        default: error = ENOTTY; break;
        }
    } else if (dev == device::disp) {
        // The call already counts as failed, and result stays -1. disp_ioctl runs only so that the
        // record reaches the log; it also counts the refresh and takes a snapshot if those are
        // enabled.
        disp_ioctl(request, argument, details, sizeof details, error);
    } else if (dev == device::kelm) {
        kelm_ioctl(request, argument, details, sizeof details, error);
    }
    char text[64];
    log_line("ioctl %s %s%s %s", path_of(dev), name, details, result_text(text, sizeof text, result, error));
    if (result < 0)
        errno = error;
    return result;
}

void* mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset) __THROW
{
    resolve_all();
    if (device_of_fd(fd) == device::fb0)
        return map_fb(address, length, prot, flags, fd, offset);
    return cut_after_mapping(fd, real.mmap(address, length, prot, flags, fd, offset));
}

void* mmap64(void* address, std::size_t length, int prot, int flags, int fd, off64_t offset) __THROW
{
    resolve_all();
    if (device_of_fd(fd) == device::fb0)
        return map_fb(address, length, prot, flags, fd, static_cast<off_t>(offset));
    // A pointer of its own keeps the full 64-bit offset, which off_t might not hold on a 32-bit
    // machine.
    static void* (*real_mmap64)(void*, std::size_t, int, int, int, off64_t) = nullptr;
    resolve(real_mmap64, "mmap64");
    return cut_after_mapping(fd, real_mmap64(address, length, prot, flags, fd, offset));
}

int munmap(void* address, std::size_t length) __THROW
{
    resolve_all();
    mapping* m = find_mapping(address);
    if (m == nullptr)
        return real.munmap(address, length);
    int error = 0;
    int result = 0;
    if (injected_failure("munmap", {}, m->dev, &error)) {
        result = -1;
    } else {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Unmapping the full length, compared in whole pages, releases the guard pages too and
        // frees the slot. A request for 960,000 bytes matches a recorded 962,560. Any other length
        // unmaps only the given range and keeps the record.
        if (device_set::page_round(length, page) == m->length) {
            result = real.munmap(m->region, m->region_length);
            *m = mapping{};
        } else {
            result = real.munmap(address, length);
        }
        if (result < 0)
            error = errno;
    }
    char text[64];
    log_line("munmap %s len=%zu %s", path_of(device::fb0), length, result_text(text, sizeof text, result, error));
    if (result < 0)
        errno = error;
    return result;
}

int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout)
{
    resolve_all();
    if (state.active && readfds != nullptr) {
        // FD_ISSET is defined only for descriptors below FD_SETSIZE, so the scan stops there as
        // well as at the end of the table. The lowest touchscreen descriptor in the read set
        // answers for the whole call; without one the real select runs.
        const int limit = nfds < static_cast<int>(max_tracked_fds) ? nfds : static_cast<int>(max_tracked_fds);
        for (int fd = 0; fd < limit && fd < FD_SETSIZE; ++fd)
            if (state.fds[fd] == device::touch && FD_ISSET(fd, readfds))
                return touch_select(readfds, writefds, exceptfds, timeout, fd);
    }
    return real.select(nfds, readfds, writefds, exceptfds, timeout);
}

// fstat and its older forms: see device_stat.
int fstat(int fd, struct stat* info) __THROW
{
    resolve_all();
    if (const device dev = device_of_fd(fd); dev != device::none)
        return device_stat(dev, info);
    static int (*real_fstat)(int, struct stat*) = nullptr;
    if (real_entry(real_fstat, "fstat", false) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real_fstat(fd, info);
}

int fstat64(int fd, struct stat64* info) __THROW
{
    resolve_all();
    if (const device dev = device_of_fd(fd); dev != device::none)
        return device_stat(dev, info);
    static int (*real_fstat64)(int, struct stat64*) = nullptr;
    if (real_entry(real_fstat64, "fstat64", false) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real_fstat64(fd, info);
}

int __fxstat(int version, int fd, struct stat* info)
{
    resolve_all();
    if (const device dev = device_of_fd(fd); dev != device::none)
        return device_stat(dev, info);
    static int (*real_fxstat)(int, int, struct stat*) = nullptr;
    if (real_entry(real_fxstat, "__fxstat", true) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real_fxstat(version, fd, info);
}

int __fxstat64(int version, int fd, struct stat64* info)
{
    resolve_all();
    if (const device dev = device_of_fd(fd); dev != device::none)
        return device_stat(dev, info);
    static int (*real_fxstat64)(int, int, struct stat64*) = nullptr;
    if (real_entry(real_fxstat64, "__fxstat64", true) == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real_fxstat64(version, fd, info);
}

unsigned int sleep(unsigned int seconds)
{
    resolve_all();
    if (!state.active)
        return real.sleep(seconds);
    log_line("sleep %u", seconds);
    // Zero means that the full time has passed. state.now does not move, so time gives the same
    // answer before and after.
    return 0;
}

time_t time(time_t* out) __THROW
{
    resolve_all();
    if (!state.active)
        return real.time(out);
    log_line("time = %lld", static_cast<long long>(state.now));
    // The value goes both to the caller's variable, if there is one, and to the return value, as
    // with the real function.
    if (out != nullptr)
        *out = state.now;
    return state.now;
}

}  // extern "C"
