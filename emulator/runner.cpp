// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// devemu: runs a command on an emulated panel board. It prepares a device
// set (framebuffer geometry, touch script, devices that are absent or fail),
// starts the command with the device library preloaded, and afterwards
// writes what the framebuffer shows as a PNG and prints the refresh requests
// (or the whole device log). Its exit status is the command's, or 128 plus
// the signal that ended it.

#include "annotate.h"
#include "device_set.h"
#include "runner_checks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <glob.h>
#include <lodepng.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Options are gathered into one struct and then pass through three steps: the device set is
// written to a directory, the command is forked and run with its environment pointing there, and
// the results are read back from the same directory. Those files are what links the steps, which
// is why one option can stop after the first step and another can skip it. The child reports a
// failed exec through a pipe, and the parent collects its status, its memory use and the library's
// sign. Failures of the runner itself end with status 125.
extern char** environ;

namespace {

// Zero stands for "not given" in the virtual size and the line length, and prepare replaces it.
// The memory length has a flag instead, because 0 is a length that can be asked for.
struct geometry {
    std::uint32_t xres = 800;
    std::uint32_t yres = 600;
    std::uint32_t xres_virtual = 0;  // 0: as the panel
    std::uint32_t yres_virtual = 0;
    std::uint32_t bits_per_pixel = 16;
    std::uint32_t line_length = 0;  // 0: computed
    std::uint64_t smem_len = 0;
    bool smem_given = false;  // else computed
};

// Each field is appended with a space in front, so the text can follow "fb0.after" directly. The
// memory length is also kept as a number, since prepare needs it to place the canary.
struct after_geometry {
    std::string fields;  // "xres 600 smem_len 1000 ..."
    std::uint64_t smem_len = 0;
    bool smem_given = false;
};

// Filled by main. Prepare then completes the screen part, while run and report read the struct
// without changing it. The report takes its geometry from the device set's files, so with --reuse
// the screen options given here have no effect on it.
struct options {
    std::string dir;
    bool reuse = false;
    bool prepare_only = false;
    bool quiet = false;
    bool whole_log = false;
    bool png = true;
    std::string png_path;
    geometry screen;
    after_geometry after;
    unsigned fill = 0x00;
    std::vector<std::string> settings;  // absent and fail lines
    std::string touch;
    std::string script;  // the touch script's text, read and checked up front
    std::uint64_t time = 1700000000;
    bool close_std_fds = false;
    unsigned extra_fds = 0;
    unsigned limit_fds = 0;  // 0: the runner's own limit
    std::string preload;
    std::string qemu;
    std::string sysroot;
    std::vector<std::string> qemu_args;  // before the program, such as -plugin FILE
};

// Status 0 is help that was asked for and goes to standard output; with another status the text
// goes to standard error.
[[noreturn]] void usage(int status)
{
    std::fputs("usage: devemu [options] [--] command [argument...]\n"
               "Runs a command on an emulated panel board: /dev/fb0, /dev/disp,\n"
               "/dev/input/event2 and /dev/kelm.\n"
               "\n"
               "  --dir DIR             device set directory (default: a new one under /tmp)\n"
               "  --reuse               use the device set in --dir as it is (for runs side by side)\n"
               "  --prepare             prepare the device set and stop\n"
               "  --quiet               print nothing of the runner's own\n"
               "  --log                 print the whole device log after the run\n"
               "  --png FILE            write the screen there (default: DIR/screen.png)\n"
               "  --no-png              write no picture\n"
               "  --panel WxH           visible resolution (default 800x600)\n"
               "  --virtual WxH         virtual resolution (default: as the panel)\n"
               "  --bpp N               depth before the program changes it (default 16)\n"
               "  --line-length N       bytes per line (default: virtual width times depth)\n"
               "  --smem N              framebuffer memory length (default: line length times virtual height)\n"
               "  --after-panel WxH, --after-virtual WxH, --after-line-length N, --after-smem N\n"
               "                        what the driver reports after a depth change\n"
               "  --fill N              initial value of every framebuffer byte (default 0)\n"
               "  --absent DEVICE       the device node does not exist\n"
               "  --fail CALL,DEVICE,ERRNO[,N]\n"
               "                        the N-th such call fails (every one without N);\n"
               "                        CALL: open close read select mmap munmap ioctl ioctl:REQUEST\n"
               "  --touch FILE          touch script (evemu-record event lines and directives)\n"
               "  --cut FILE,LENGTH     once the command has mapped FILE (as it names it), cut the\n"
               "                        file to LENGTH bytes, as another program shortening it would\n"
               "  --time N              calendar time that time() answers (default 1700000000)\n"
               "  --close-std-fds       start the command with descriptors 0, 1 and 2 closed\n"
               "  --extra-fds N         start the command with N more descriptors open\n"
               "  --limit-fds N         start the command with a descriptor limit of N (ulimit -n)\n"
               "  --frames              keep the framebuffer at every refresh request (DIR/frame-N.raw,\n"
               "                        and frame-N.png beside the screen's picture)\n"
               "  --preload LIB         device library (default: libdevemu.so beside the runner)\n"
               "  --qemu PATH           run the command under this qemu-user binary\n"
               "  --sysroot DIR         qemu's library prefix (-L)\n"
               "  --qemu-arg ARG        one more argument for qemu before the program (repeatable)\n",
               status == 0 ? stdout : stderr);
    std::exit(status);
}

// An empty detail drops its colon too. Status 125 is also what run returns when the device library
// left no sign.
[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "devemu: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::exit(125);
}

// Refuses the command line with one line saying why, before anything runs.
void refuse_unless_empty(const std::string& problem)
{
    if (!problem.empty())
        fail(problem.c_str(), {});
}

// The largest panel the runner draws: a picture of it, three bytes a pixel,
// and its annotated copy must fit in memory.
constexpr std::uint64_t max_panel_pixels = std::uint64_t{1} << 26;

// The width is widened before multiplying: 65536x65536 would wrap to 0 in 32 bits and pass. The
// limit is 67108864 pixels, so 8192x8192 is just accepted.
void check_panel(std::uint32_t w, std::uint32_t h, const char* option)
{
    if (std::uint64_t{w} * h > max_panel_pixels)
        fail(option, std::to_string(w) + "x" + std::to_string(h) + " is larger than " +
                         std::to_string(max_panel_pixels) + " pixels, more than a picture of it can hold");
}

// Base 0 takes the usual prefixes: "0x10" is 16 and "010" is 8. The whole text must be used up,
// and the result fits 32 bits, so the callers' casts lose nothing. "-1" wraps to a huge value and
// is refused by the same limit.
std::uint64_t number(const char* text, const char* option)
{
    char* end = nullptr;
    // Cleared first because strtoull sets errno on overflow but does not reset it on success.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > UINT32_MAX)
        fail("not a number for", option);
    return value;
}

// Splits at the first x, so "600x800" gives 600 and 800. A hexadecimal width cannot be written:
// "0x10x8" splits after the 0, and the remaining "10x8" is refused as a number.
void size_pair(const char* text, std::uint32_t& w, std::uint32_t& h, const char* option)
{
    const char* x = std::strchr(text, 'x');
    if (x == nullptr)
        fail("expected WxH for", option);
    const std::string left(text, x);
    w = static_cast<std::uint32_t>(number(left.c_str(), option));
    h = static_cast<std::uint32_t>(number(x + 1, option));
}

std::string in_dir(const options& o, const char* name) { return o.dir + "/" + name; }

std::string executable_dir()
{
    char path[PATH_MAX];
    // readlink adds no null byte, so one byte of the array is kept back for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

// The file is closed even after a short write, and the close counts as well, because buffered
// bytes may fail to reach the file only then.
bool write_file(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

// Appends to out without clearing it. False means the file could not be opened; callers that
// ignore it go on with the text they had, which is empty at those calls.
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

// Completes the geometry in order of dependence (virtual size, line length, memory length), then
// writes the configuration, the framebuffer file and the touch script, and removes what an earlier
// run left. It must finish before the command starts, as the library reads these files from inside
// it.
void prepare(options& o)
{
    auto& s = o.screen;
    if (s.xres_virtual == 0)
        s.xres_virtual = s.xres;
    if (s.yres_virtual == 0)
        s.yres_virtual = s.yres;
    if (s.line_length == 0) {
        // The depth is rounded up to whole bytes: 15 bits take 2. With the defaults a line is 800
        // * 2 = 1600 bytes and the memory 1600 * 600 = 960000.
        const std::uint64_t line = std::uint64_t{s.xres_virtual} * ((s.bits_per_pixel + 7) / 8);
        if (line > UINT32_MAX)
            fail("a line of the virtual width is longer than 4 GiB", {});
        s.line_length = static_cast<std::uint32_t>(line);
    }
    if (!s.smem_given)
        s.smem_len = std::uint64_t{s.line_length} * s.yres_virtual;
    // Both factors of the computed length are 32-bit values multiplied in 64 bits, so the product
    // cannot wrap before this test.
    if (s.smem_len > UINT32_MAX)
        fail("framebuffer memory larger than 4 GiB", {});

    // A directory that exists is taken over, and the files of this set in it are replaced or
    // removed below.
    if (mkdir(o.dir.c_str(), 0755) != 0 && errno != EEXIST)
        fail("cannot make the device set directory", o.dir);

    // The time line has to come before the fb0 line: current_screen finds the latter by the
    // newline in front of it.
    std::string conf = "time " + std::to_string(o.time) + "\n";
    conf += "fb0 xres " + std::to_string(s.xres) + " yres " + std::to_string(s.yres) + " xres_virtual " +
            std::to_string(s.xres_virtual) + " yres_virtual " + std::to_string(s.yres_virtual) + " bits_per_pixel " +
            std::to_string(s.bits_per_pixel) + " grayscale 0 line_length " + std::to_string(s.line_length) +
            " smem_len " + std::to_string(s.smem_len) + "\n";
    if (!o.after.fields.empty())
        conf += "fb0.after" + o.after.fields + "\n";
    for (const auto& line : o.settings)
        conf += line + "\n";
    // Where the canary bytes begin: past what the program can map.
    const std::uint64_t mapped = o.after.smem_given ? o.after.smem_len : s.smem_len;
    // Report looks for this setting with a newline before it and a space after it, so it must
    // start its own line and not be the first.
    conf += std::string(device_set::canary_setting) + " " + std::to_string(mapped) + "\n";
    if (!write_file(in_dir(o, device_set::config_file), conf))
        fail("cannot write", in_dir(o, device_set::config_file));

    // The framebuffer memory, then canary bytes to the end of its last page:
    // a store past smem_len that the page protection cannot catch shows there.
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    // The file covers the longer of the two lengths, in whole pages. For 960000 bytes and
    // 4096-byte pages that is 235 pages or 962560 bytes, which leaves 2560 canary bytes. A length
    // that fills its last page exactly leaves none.
    const std::uint64_t largest = mapped > s.smem_len ? mapped : s.smem_len;
    const std::uint64_t file_size = (largest + page - 1) / page * page;
    const int fd = open(in_dir(o, device_set::fb_file).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(file_size)) != 0)
        fail("cannot make the framebuffer file", in_dir(o, device_set::fb_file));
    std::vector<unsigned char> chunk(1 << 20);
    // Written in pieces of 1 MiB, the last one shorter. The choice between fill and canary goes by
    // the offset in the file, so the border may fall inside a piece.
    for (std::uint64_t at = 0; at < file_size; at += chunk.size()) {
        const auto n = static_cast<std::size_t>(file_size - at < chunk.size() ? file_size - at : chunk.size());
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = at + i < mapped ? static_cast<unsigned char>(o.fill) : device_set::canary;
        if (pwrite(fd, chunk.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
            fail("cannot fill the framebuffer file", {});
    }
    close(fd);

    // Leftovers would be taken for this run's results: current_screen prefers the state file to
    // the configuration, and report draws frames until a number is missing.
    unlink(in_dir(o, device_set::fb_state_file).c_str());
    glob_t frames{};
    if (glob(in_dir(o, "frame-*.raw").c_str(), 0, nullptr, &frames) == 0)
        for (std::size_t i = 0; i < frames.gl_pathc; ++i)
            unlink(frames.gl_pathv[i]);
    globfree(&frames);
    unlink(in_dir(o, device_set::log_file).c_str());
    // Written even without a script, and then empty: the library ends the process when it cannot
    // open this file.
    if (!write_file(in_dir(o, device_set::touch_file), o.script))
        fail("cannot write", in_dir(o, device_set::touch_file));
}

// Builds the environment and the argument list, starts the command in a child and waits for it.
// Returns the command's exit status, 128 plus the signal that ended it, or 125 when the library
// left no sign.
int run(const options& o, char** command)
{
    std::vector<std::string> env_text;
    // The names left out here are set anew further down; keeping the old entries could give the
    // command two values for one name.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "DEVEMU_DIR=", 11) != 0 &&
            std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env_text.emplace_back(*e);
    // A dynamically linked qemu-user would load the guest's library itself:
    // it gets the preload as the guest's own environment instead.
    const bool preload_by_qemu = !o.qemu.empty() && dynamically_linked(o.qemu);
    if (!preload_by_qemu)
        env_text.push_back("LD_PRELOAD=" + o.preload);
    env_text.push_back(std::string(device_set::dir_variable) + "=" + o.dir);
    // A sanitized program whose runtime is not first in the library list.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The caller's own options are kept behind a colon: "abort_on_error=1" becomes
    // "verify_asan_link_order=0:abort_on_error=1". Without any, neither colon nor text is added.
    env_text.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan != nullptr && *asan ? ":" : "") +
                       (asan != nullptr ? asan : ""));
    // These pointers lead into env_text, so its strings must not be added to or changed from here
    // on. The null pointer at the end is what tells exec where the list stops.
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text;
    // Under qemu the order is the emulator, its own options, then the command, because options
    // after the program's name would go to the program.
    if (!o.qemu.empty()) {
        argv_text.push_back(o.qemu);
        if (!o.sysroot.empty()) {
            argv_text.emplace_back("-L");
            argv_text.push_back(o.sysroot);
        }
        if (preload_by_qemu) {
            argv_text.emplace_back("-E");
            argv_text.push_back("LD_PRELOAD=" + o.preload);
        }
        argv_text.insert(argv_text.end(), o.qemu_args.begin(), o.qemu_args.end());
    }
    for (char** a = command; *a != nullptr; ++a)
        argv_text.emplace_back(*a);
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // exec's failure comes back through a pipe that exec itself closes.
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0)
        fail("cannot make a pipe", std::strerror(errno));
    // Sends out the runner's buffered text now, so that it appears ahead of what the command
    // prints.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        fail("cannot fork", std::strerror(errno));
    if (child == 0) {
        close(exec_pipe[0]);
        // Closed before the extra descriptors are opened: open takes the lowest free number, so
        // with both options the extras fill 0, 1 and 2 first.
        if (o.close_std_fds) {
            close(0);
            close(1);
            close(2);
        }
        if (o.limit_fds > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            // An unprivileged process cannot raise its soft limit above the hard one, so a larger
            // request is cut down to that.
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, o.limit_fds);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Descriptors left open by whatever started the command, so that its
        // own come out with high numbers.
        if (o.extra_fds > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            // Leaves 64 descriptors beyond the extras for the rest. With 1000 extras and a soft
            // limit of 1024, the limit is raised to 1064, or to the hard limit if that is lower.
            const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(o.extra_fds) + 64);
            if (limit.rlim_cur < wanted) {
                limit.rlim_cur = wanted;
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            // Opened without close-on-exec, unlike the runner's own files, so the command inherits
            // them. When open fails the command starts with fewer.
            for (unsigned i = 0; i < o.extra_fds; ++i)
                if (open("/dev/null", O_RDONLY) < 0)
                    break;
        }
        execvpe(argv[0], argv.data(), envp.data());
        // Reached only when exec failed. The error is saved at once because the write below may
        // change errno, and _exit leaves the parent's buffered output and exit handlers alone.
        const int error = errno;
        (void)!write(exec_pipe[1], &error, sizeof error);
        _exit(127);
    }
    // The parent's copy of the writing end has to go first; while it is open, the read below would
    // not see the end of the pipe after a successful exec.
    close(exec_pipe[1]);
    int exec_error = 0;
    // Waits for the exec itself: success closes the pipe and the read gets 0 bytes, while failure
    // delivers a whole int holding the error.
    const bool started = read(exec_pipe[0], &exec_error, sizeof exec_error) != static_cast<ssize_t>(sizeof exec_error);
    close(exec_pipe[0]);
    if (!started)
        std::fprintf(stderr, "devemu: cannot run %s: %s\n", argv[0], std::strerror(exec_error));
    int status = 0;
    rusage usage{};
    // A signal that interrupts the wait is no failure, so the call is repeated until the child has
    // been collected.
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("cannot wait for the command", std::strerror(errno));
    // The command's peak memory, for tests that want it flat over a long run.
    write_file(in_dir(o, "rusage"), "maxrss_kib " + std::to_string(usage.ru_maxrss) + "\n");
    // The library's sign that it ran in the command: without it, nothing the
    // command did at its devices was emulated.
    const std::string loaded = in_dir(o, (device_set::loaded_prefix + std::to_string(child)).c_str());
    // unlink tests for the sign and removes it in one step. The name carries the child's process
    // number, which exec does not change. After a failed exec the test is skipped, as no library
    // could have been loaded.
    if (started && unlink(loaded.c_str()) != 0) {
        std::fprintf(stderr,
                     "devemu: the device library %s did not load into %s: its device calls were not emulated "
                     "and may have reached this machine's own devices\n",
                     o.preload.c_str(), command[0]);
        return 125;
    }
    // The status follows the shell's custom: a command ended by SIGTERM, which is 15, gives 143.
    if (WIFSIGNALED(status)) {
        if (!o.quiet)
            std::printf("devemu: %s ended by signal %d (%s)\n", command[0], WTERMSIG(status),
                        strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    // A failed exec also arrives here, as the 127 the child ended with.
    const int code = WEXITSTATUS(status);
    if (!o.quiet)
        std::printf("devemu: %s exited with status %d\n", command[0], code);
    return code;
}

// The screen information as the last run left it.
struct screen_state {
    std::uint32_t xres = 0, yres = 0, bits_per_pixel = 0, line_length = 0, smem_len = 0;
};

// Prefers the state file and falls back to the fb0 line that prepare wrote. With neither, or with
// a first line of another kind, the sizes stay 0 and render refuses to draw.
screen_state current_screen(const options& o)
{
    std::string text;
    if (!read_file(in_dir(o, device_set::fb_state_file), text)) {
        std::string conf;
        read_file(in_dir(o, device_set::config_file), conf);
        const auto at = conf.find("\nfb0 ");
        // One past the match drops the newline, so the text starts with "fb0 " as it does in the
        // state file.
        text = at == std::string::npos ? std::string() : conf.substr(at + 1);
    }
    screen_state s;
    // "fb0 name value name value ...", up to the end of its line.
    const std::string line = text.substr(0, text.find('\n'));
    if (line.rfind("fb0 ", 0) != 0)
        return s;
    std::size_t at = 4;
    while (at < line.size()) {
        const std::size_t name_end = line.find(' ', at);
        if (name_end == std::string::npos)
            break;
        const std::string name = line.substr(at, name_end - at);
        char* end = nullptr;
        const unsigned long value = std::strtoul(line.c_str() + name_end + 1, &end, 10);
        // strtoul stops at the space after the digits, and one more reaches the next name. In "fb0
        // xres 800 yres 600" the name starts at 4, the value at 9, its end is 12 and the next name
        // starts at 13. After the last value the position lies beyond the line and the loop ends.
        // Names not listed below are skipped with their values.
        at = static_cast<std::size_t>(end - line.c_str()) + 1;
        const auto v = static_cast<std::uint32_t>(value);
        if (name == "xres")
            s.xres = v;
        else if (name == "yres")
            s.yres = v;
        else if (name == "bits_per_pixel")
            s.bits_per_pixel = v;
        else if (name == "line_length")
            s.line_length = v;
        else if (name == "smem_len")
            s.smem_len = v;
    }
    return s;
}

// The visible picture of framebuffer memory, rows line_length bytes apart:
// grey levels at 8 bits per pixel, colour at the 16-bit and 32-bit depths.
bool render(const std::string& memory, const screen_state& s, rgb_image& image)
{
    // Rounds the depth up to bytes, so depths below 8 are drawn as one grey byte per pixel and 15
    // is read like 16.
    const unsigned bytes = (s.bits_per_pixel + 7) / 8;
    if (s.xres == 0 || s.yres == 0 || bytes == 0 || bytes > 4)
        return false;
    image.width = s.xres;
    image.height = s.yres;
    image.pixels.assign(std::size_t{s.xres} * s.yres * 3, 0);
    for (std::uint32_t y = 0; y < s.yres; ++y)
        for (std::uint32_t x = 0; x < s.xres; ++x) {
            // Calculated in 64 bits, since a row number times the line length can exceed 32 bits.
            const std::uint64_t at = std::uint64_t{y} * s.line_length + std::uint64_t{x} * bytes;
            std::uint32_t pixel = 0;
            // Puts the bytes together lowest first. Those past smem_len or past the end of the
            // data count as 0, so a short file gives a dark area instead of a read outside the
            // string.
            for (unsigned b = 0; b < bytes; ++b)
                if (at + b < s.smem_len && at + b < memory.size())
                    pixel |= std::uint32_t{static_cast<unsigned char>(memory[static_cast<std::size_t>(at + b)])}
                             << (8 * b);
            unsigned char* p = image.pixels.data() + (std::size_t{y} * s.xres + x) * 3;
            if (bytes == 1) {
                p[0] = p[1] = p[2] = static_cast<unsigned char>(pixel);
            } else if (bytes == 2) {
                // Stretches 5 and 6 bits to the full range, so the largest level becomes exactly
                // 255. The pixel 0xF800 has red 31 and the others 0, which gives 255, 0, 0; a red
                // of 16 gives 4080 / 31 = 131.
                p[0] = static_cast<unsigned char>(((pixel >> 11) & 0x1F) * 255 / 31);
                p[1] = static_cast<unsigned char>(((pixel >> 5) & 0x3F) * 255 / 63);
                p[2] = static_cast<unsigned char>((pixel & 0x1F) * 255 / 31);
            } else {
                // Serves 3 and 4 bytes a pixel alike; the top byte of a 4-byte pixel is ignored.
                p[0] = static_cast<unsigned char>(pixel >> 16);
                p[1] = static_cast<unsigned char>(pixel >> 8);
                p[2] = static_cast<unsigned char>(pixel);
            }
        }
    return true;
}

// For a grey picture one of each pixel's three equal values is kept, a third of the data. A
// picture that cannot be written is reported on standard error, even when quiet, and does not
// change the exit status.
void encode(const options& o, const rgb_image& image, bool grey, const std::string& path, const std::string& what)
{
    std::vector<unsigned char> data;
    if (grey) {
        data.reserve(image.pixels.size() / 3);
        for (std::size_t i = 0; i < image.pixels.size(); i += 3)
            data.push_back(image.pixels[i]);
    }
    const unsigned error = lodepng_encode_file(path.c_str(), grey ? data.data() : image.pixels.data(), image.width,
                                               image.height, grey ? LCT_GREY : LCT_RGB, 8);
    if (error != 0)
        std::fprintf(stderr, "devemu: cannot write %s: %s\n", path.c_str(), lodepng_error_text(error));
    else if (!o.quiet)
        std::printf("devemu: %s written to %s\n", what.c_str(), path.c_str());
}

void write_png(const options& o, const std::string& memory, const screen_state& s, const std::string& path,
               const std::string& what)
{
    rgb_image image;
    if (!render(memory, s, image)) {
        if (!o.quiet)
            std::printf("devemu: no picture: the screen has no pixels\n");
        return;
    }
    // Grey is chosen for the same depths at which render uses a single byte. The text ends in a
    // comma because encode continues it: "screen, 800x600 at 16 bits per pixel, written to" and
    // the path.
    encode(o, image, s.bits_per_pixel <= 8, path,
           what + ", " + std::to_string(s.xres) + "x" + std::to_string(s.yres) + " at " +
               std::to_string(s.bits_per_pixel) + " bits per pixel,");
}

// Works from the directory alone: the framebuffer file, the geometry, the configuration and the
// log. A file that cannot be opened counts as empty, so its part of the report finds nothing. The
// messages come first, then the pictures unless --no-png was given.
void report(const options& o)
{
    std::string memory;
    read_file(in_dir(o, device_set::fb_file), memory);
    const screen_state s = current_screen(o);

    std::string conf;
    read_file(in_dir(o, device_set::config_file), conf);
    const auto canary_at = conf.find("\n" + std::string(device_set::canary_setting) + " ");
    // The match starts at the newline, so the number begins after that character, the name and one
    // space, which is where the 2 comes from. Without the setting, the memory length of the screen
    // state is used.
    const std::size_t canary_from =
        canary_at == std::string::npos
            ? s.smem_len
            : std::strtoul(conf.c_str() + canary_at + 2 + std::strlen(device_set::canary_setting), nullptr, 10);
    // Stops at the first changed byte, since one store too far often changes many in a row.
    for (std::size_t at = canary_from; at < memory.size() && !o.quiet; ++at)
        if (static_cast<unsigned char>(memory[at]) != device_set::canary) {
            std::printf("devemu: framebuffer memory written past smem_len (%zu), at offset %zu\n", canary_from, at);
            break;
        }

    std::string log;
    read_file(in_dir(o, device_set::log_file), log);
    if (!o.quiet) {
        std::printf(o.whole_log ? "devemu: device log\n" : "devemu: refresh requests\n");
        std::size_t start = 0;
        unsigned count = 0;
        while (start < log.size()) {
            const std::size_t end = log.find('\n', start);
            const std::string line = log.substr(start, end - start);
            // A last line without a newline is still handled, after which start equals the size
            // and the loop ends.
            start = end == std::string::npos ? log.size() : end + 1;
            // The first word of a log line is left out of what is printed; a line without a space
            // is kept whole.
            const std::size_t space = line.find(' ');
            const std::string call = space == std::string::npos ? line : line.substr(space + 1);
            // The prefix tested below has 15 characters. Printing from 16 on also drops the space
            // after it, and the requests are counted from 1.
            if (o.whole_log)
                std::printf("  %s\n", call.c_str());
            else if (call.rfind("ioctl /dev/disp", 0) == 0)
                std::printf("  %u. %s\n", ++count, call.c_str() + 16);
        }
        if (!o.whole_log && count == 0)
            std::printf("  none\n");
    }

    if (!o.png)
        return;
    const std::string screen_path = o.png_path.empty() ? in_dir(o, "screen.png") : o.png_path;
    write_png(o, memory, s, screen_path, "screen");
    // The same screen with every refresh request outlined, numbered and listed.
    rgb_image screen;
    if (render(memory, s, screen)) {
        // "out/screen.png" gives "out/screen-refreshes.png", while a name without that extension,
        // such as "shot", gives "shot-refreshes.png".
        const std::string annotated = screen_path.size() > 4 && screen_path.ends_with(".png")
                                          ? screen_path.substr(0, screen_path.size() - 4) + "-refreshes.png"
                                          : screen_path + "-refreshes.png";
        // Written as RGB even for a grey screen, because the grey path would keep just the first
        // of each pixel's three values.
        encode(o, annotate(screen, refresh_boxes(log)), false, annotated, "screen with its refresh requests");
    }
    // With --frames: what the panel showed at each refresh request, in order.
    for (unsigned n = 1;; ++n) {
        // Ends at the first number without a file, so a gap would hide later frames. "frame-3.raw"
        // becomes "frame-3.png", drawn with the geometry the run ended with.
        const std::string raw = in_dir(o, ("frame-" + std::to_string(n) + ".raw").c_str());
        std::string frame;
        if (!read_file(raw, frame))
            break;
        write_png(o, frame, s, raw.substr(0, raw.size() - 4) + ".png", "refresh " + std::to_string(n));
    }
}

}  // namespace

// Reads the options, settles the directory and the library, then calls prepare, run and report as
// the options allow. Checks that need no directory come before one is made, so a refused command
// line leaves nothing behind.
int main(int argc, char** argv)
{
    enum {
        // Starts above the range of characters, so no option can be mistaken for the '?' that
        // getopt_long returns for an unknown one; that falls to the default case.
        opt_dir = 256,
        opt_reuse,
        opt_prepare,
        opt_quiet,
        opt_log,
        opt_png,
        opt_no_png,
        opt_panel,
        opt_virtual,
        opt_bpp,
        opt_line_length,
        opt_smem,
        opt_after_panel,
        opt_after_virtual,
        opt_after_line_length,
        opt_after_smem,
        opt_fill,
        opt_absent,
        opt_fail,
        opt_touch,
        opt_time,
        opt_close_std_fds,
        opt_preload,
        opt_qemu,
        opt_sysroot,
        opt_frames,
        opt_extra_fds,
        opt_cut,
        opt_limit_fds,
        opt_qemu_arg,
        opt_help,
    };
    static const option long_options[] = {
        {"dir", required_argument, nullptr, opt_dir},
        {"reuse", no_argument, nullptr, opt_reuse},
        {"prepare", no_argument, nullptr, opt_prepare},
        {"quiet", no_argument, nullptr, opt_quiet},
        {"log", no_argument, nullptr, opt_log},
        {"png", required_argument, nullptr, opt_png},
        {"no-png", no_argument, nullptr, opt_no_png},
        {"panel", required_argument, nullptr, opt_panel},
        {"virtual", required_argument, nullptr, opt_virtual},
        {"bpp", required_argument, nullptr, opt_bpp},
        {"line-length", required_argument, nullptr, opt_line_length},
        {"smem", required_argument, nullptr, opt_smem},
        {"after-panel", required_argument, nullptr, opt_after_panel},
        {"after-virtual", required_argument, nullptr, opt_after_virtual},
        {"after-line-length", required_argument, nullptr, opt_after_line_length},
        {"after-smem", required_argument, nullptr, opt_after_smem},
        {"fill", required_argument, nullptr, opt_fill},
        {"absent", required_argument, nullptr, opt_absent},
        {"fail", required_argument, nullptr, opt_fail},
        {"touch", required_argument, nullptr, opt_touch},
        {"time", required_argument, nullptr, opt_time},
        {"close-std-fds", no_argument, nullptr, opt_close_std_fds},
        {"preload", required_argument, nullptr, opt_preload},
        {"qemu", required_argument, nullptr, opt_qemu},
        {"sysroot", required_argument, nullptr, opt_sysroot},
        {"frames", no_argument, nullptr, opt_frames},
        {"extra-fds", required_argument, nullptr, opt_extra_fds},
        {"cut", required_argument, nullptr, opt_cut},
        {"limit-fds", required_argument, nullptr, opt_limit_fds},
        {"qemu-arg", required_argument, nullptr, opt_qemu_arg},
        {"help", no_argument, nullptr, opt_help},
        {nullptr, 0, nullptr, 0},
    };
    options o;
    int c = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    // "+": options end at the command, whose own options are left alone.
    while ((c = getopt_long(argc, argv, "+", long_options, nullptr)) != -1) {
        switch (c) {
        case opt_dir: o.dir = optarg; break;
        case opt_reuse: o.reuse = true; break;
        case opt_prepare: o.prepare_only = true; break;
        case opt_quiet: o.quiet = true; break;
        case opt_log: o.whole_log = true; break;
        case opt_png: o.png_path = optarg; break;
        case opt_no_png: o.png = false; break;
        case opt_panel:
            size_pair(optarg, o.screen.xres, o.screen.yres, "--panel");
            check_panel(o.screen.xres, o.screen.yres, "--panel");
            break;
        case opt_virtual: size_pair(optarg, o.screen.xres_virtual, o.screen.yres_virtual, "--virtual"); break;
        case opt_bpp:
            o.screen.bits_per_pixel = static_cast<std::uint32_t>(number(optarg, "--bpp"));
            if (o.screen.bits_per_pixel == 0 || o.screen.bits_per_pixel > 32)
                fail("--bpp", std::string(optarg) + " is not a depth from 1 to 32 bits per pixel");
            break;
        case opt_line_length: o.screen.line_length = static_cast<std::uint32_t>(number(optarg, "--line-length")); break;
        case opt_smem:
            o.screen.smem_len = number(optarg, "--smem");
            o.screen.smem_given = true;
            break;
        case opt_after_panel:
            size_pair(optarg, w, h, "--after-panel");
            check_panel(w, h, "--after-panel");
            o.after.fields += " xres " + std::to_string(w) + " yres " + std::to_string(h);
            break;
        case opt_after_virtual:
            size_pair(optarg, w, h, "--after-virtual");
            o.after.fields += " xres_virtual " + std::to_string(w) + " yres_virtual " + std::to_string(h);
            break;
        case opt_after_line_length:
            o.after.fields += " line_length " + std::to_string(number(optarg, "--after-line-length"));
            break;
        case opt_after_smem:
            o.after.smem_len = number(optarg, "--after-smem");
            o.after.smem_given = true;
            o.after.fields += " smem_len " + std::to_string(o.after.smem_len);
            break;
        case opt_fill:
            o.fill = static_cast<unsigned>(number(optarg, "--fill"));
            if (o.fill > 0xFF)
                fail("--fill", std::string(optarg) + " is not a byte value (0 to 0xff)");
            break;
        case opt_absent:
            refuse_unless_empty(absent_device(optarg));
            // Added after the check has passed, so a refused name does not reach the
            // configuration, where each entry becomes one line.
            o.settings.push_back(std::string("absent ") + optarg);
            break;
        case opt_fail: {
            std::string rule;
            refuse_unless_empty(fail_rule(optarg, rule));
            o.settings.push_back(rule);
            break;
        }
        case opt_touch: o.touch = optarg; break;
        case opt_time: o.time = number(optarg, "--time"); break;
        case opt_close_std_fds: o.close_std_fds = true; break;
        case opt_preload: o.preload = optarg; break;
        case opt_qemu: o.qemu = optarg; break;
        case opt_sysroot: o.sysroot = optarg; break;
        case opt_frames: o.settings.emplace_back("snapshots"); break;
        case opt_extra_fds: o.extra_fds = static_cast<unsigned>(number(optarg, "--extra-fds")); break;
        case opt_qemu_arg: o.qemu_args.emplace_back(optarg); break;
        case opt_limit_fds:
            o.limit_fds = static_cast<unsigned>(number(optarg, "--limit-fds"));
            if (o.limit_fds < 16)
                fail("--limit-fds", std::string(optarg) + " leaves no room for the command's own descriptors");
            break;
        case opt_cut: {
            // Splits at the last comma, so the file name may contain commas: "a,b,100" cuts "a,b"
            // to 100 bytes.
            const char* comma = std::strrchr(optarg, ',');
            const std::string file = comma == nullptr ? std::string() : std::string(optarg, static_cast<std::size_t>(comma - optarg));
            // The library reads this setting word by word, so a space in the name would end it
            // early. A missing comma leaves the name empty and is refused here, before the pointer
            // is used below.
            if (file.empty() || file.find_first_of(" \t\n") != std::string::npos)
                fail("expected FILE,LENGTH (a file name without spaces) for", "--cut");
            o.settings.push_back("cut " + file + " " + std::to_string(number(comma + 1, "--cut")));
            break;
        }
        case opt_help: usage(0);
        default: usage(125);
        }
    }
    if (optind >= argc && !o.prepare_only)
        usage(125);
    // A reused set has to exist already, and a prepared one has to be found again by a later run,
    // so a new temporary name would serve neither.
    if ((o.prepare_only || o.reuse) && o.dir.empty())
        fail(o.prepare_only ? "--prepare" : "--reuse", "needs --dir, the device set to prepare or use");
    if (!o.touch.empty())
        refuse_unless_empty(read_touch_script(o.touch, o.script));

    if (o.dir.empty()) {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char pattern[] = "/tmp/devemu.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("cannot make a device set directory", std::strerror(errno));
        o.dir = pattern;
    }
    if (o.preload.empty())
        o.preload = executable_dir() + "/libdevemu.so";
    // Tested here because the dynamic loader only warns about a preload it cannot open and runs
    // the program without it.
    if (access(o.preload.c_str(), R_OK) != 0)
        fail("no device library at", o.preload);
    if (optind < argc)
        refuse_unless_empty(preload_fits(argv[optind], o.preload));
    // A relative directory is made absolute, as the command may change its working directory while
    // the library still opens files in the set. realpath needs the directory to exist, so a
    // missing one is made first; prepare then accepts it as it is.
    char resolved[PATH_MAX];
    if (o.dir[0] != '/' && realpath(o.dir.c_str(), resolved) == nullptr && mkdir(o.dir.c_str(), 0755) == 0)
        (void)!realpath(o.dir.c_str(), resolved);
    if (o.dir[0] != '/' && realpath(o.dir.c_str(), resolved) != nullptr)
        o.dir = resolved;

    if (!o.reuse)
        prepare(o);
    if (o.prepare_only)
        return 0;
    if (!o.quiet)
        std::printf("devemu: device set in %s\n", o.dir.c_str());
    // optind is the first word that is no option. The list from there ends with argv's null
    // pointer, which run relies on to find its end.
    const int status = run(o, argv + optind);
    // Quiet leaves the report out, unless --png named a file: then the pictures are still written,
    // without the messages. The status returned is the one from run, whatever the report finds.
    if (!o.quiet || !o.png_path.empty())
        report(o);
    return status;
}
