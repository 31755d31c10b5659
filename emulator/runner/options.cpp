// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "options.h"

#include "checks.h"
#include "device_set.h"
#include "live_window.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
               "  --window[=SCALE]      show the panel live in a window (SCALE times; without one, as\n"
               "                        large as fits the desktop) and touch it with the mouse; closing\n"
               "                        it unplugs the touchscreen; sleep() then waits for real\n"
               "  --hold                keep the window open after the command ends, until it is closed\n"
               "  --frames              keep the framebuffer at every refresh request (DIR/frame-N.raw,\n"
               "                        and frame-N.png beside the screen's picture)\n"
               "  --preload LIB         device library (default: libdevemu.so beside the runner)\n"
               "  --qemu PATH           run the command under this qemu-user binary\n"
               "  --sysroot DIR         qemu's library prefix (-L)\n"
               "  --qemu-arg ARG        one more argument for qemu before the program (repeatable)\n"
               "  --no-isolation        run the command on this machine's own /dev, where user\n"
               "                        namespaces are not available (a program that steps around\n"
               "                        the library then reaches the machine's devices)\n",
               status == 0 ? stdout : stderr);
    std::exit(status);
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

void check_panel(std::uint32_t w, std::uint32_t h, const char* option)
{
    if (std::uint64_t{w} * h > max_panel_pixels)
        fail(option, std::to_string(w) + "x" + std::to_string(h) + " is larger than " +
                         std::to_string(max_panel_pixels) + " pixels, more than a picture of it can hold");
}

std::uint64_t number(const char* text, const char* option)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > UINT32_MAX)
        fail("not a number for", option);
    return value;
}

void size_pair(const char* text, std::uint32_t& w, std::uint32_t& h, const char* option)
{
    const char* x = std::strchr(text, 'x');
    if (x == nullptr)
        fail("expected WxH for", option);
    const std::string left(text, x);
    w = static_cast<std::uint32_t>(number(left.c_str(), option));
    h = static_cast<std::uint32_t>(number(x + 1, option));
}

std::string executable_dir()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string text(path);
    return text.substr(0, text.rfind('/'));
}

}  // namespace

[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "devemu: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::exit(125);
}

std::string in_dir(const options& o, const char* name) { return o.dir + "/" + name; }

options read_options(int argc, char** argv, int& command)
{
    enum {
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
        opt_window,
        opt_hold,
        opt_extra_fds,
        opt_cut,
        opt_limit_fds,
        opt_qemu_arg,
        opt_no_isolation,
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
        {"window", optional_argument, nullptr, opt_window},
        {"hold", no_argument, nullptr, opt_hold},
        {"extra-fds", required_argument, nullptr, opt_extra_fds},
        {"cut", required_argument, nullptr, opt_cut},
        {"limit-fds", required_argument, nullptr, opt_limit_fds},
        {"qemu-arg", required_argument, nullptr, opt_qemu_arg},
        {"no-isolation", no_argument, nullptr, opt_no_isolation},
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
        case opt_window:
            o.window = true;
            if (optarg != nullptr) {
                o.window_scale = static_cast<unsigned>(number(optarg, "--window"));
                if (o.window_scale == 0 || o.window_scale > 16)
                    fail("--window", std::string(optarg) + " is not a scale from 1 to 16");
            }
            break;
        case opt_hold: o.hold = true; break;
        case opt_extra_fds: o.extra_fds = static_cast<unsigned>(number(optarg, "--extra-fds")); break;
        case opt_qemu_arg: o.qemu_args.emplace_back(optarg); break;
        case opt_no_isolation: o.isolate = false; break;
        case opt_limit_fds:
            o.limit_fds = static_cast<unsigned>(number(optarg, "--limit-fds"));
            if (o.limit_fds < 16)
                fail("--limit-fds", std::string(optarg) + " leaves no room for the command's own descriptors");
            break;
        case opt_cut: {
            const char* comma = std::strrchr(optarg, ',');
            const std::string file =
                comma == nullptr ? std::string() : std::string(optarg, static_cast<std::size_t>(comma - optarg));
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
    if (o.window && !window_available())
        fail("--window", "this devemu was built without a window (SDL2)");
    if (o.hold && !o.window)
        fail("--hold", "keeps a window open: it needs --window");
    if (o.window && (o.reuse || o.prepare_only))
        fail("--window", "shows one run: not with --prepare or --reuse");
    if ((o.prepare_only || o.reuse) && o.dir.empty())
        fail(o.prepare_only ? "--prepare" : "--reuse", "needs --dir, the device set to prepare or use");
    if (!o.touch.empty())
        refuse_unless_empty(read_touch_script(o.touch, o.script));

    if (o.dir.empty()) {
        char pattern[] = "/tmp/devemu.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("cannot make a device set directory", std::strerror(errno));
        o.dir = pattern;
    }
    if (o.preload.empty())
        o.preload = executable_dir() + "/libdevemu.so";
    if (access(o.preload.c_str(), R_OK) != 0)
        fail("no device library at", o.preload);
    if (optind < argc)
        refuse_unless_empty(preload_fits(argv[optind], o.preload));
    char resolved[PATH_MAX];
    if (o.dir[0] != '/' && realpath(o.dir.c_str(), resolved) == nullptr && mkdir(o.dir.c_str(), 0755) == 0)
        (void)!realpath(o.dir.c_str(), resolved);
    if (o.dir[0] != '/' && realpath(o.dir.c_str(), resolved) != nullptr)
        o.dir = resolved;
    command = optind;
    return o;
}
