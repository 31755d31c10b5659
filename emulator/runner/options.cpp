// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "options.h"

#include "checks.h"
#include "device_set.h"
#include "errno_names.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns the command line into one options value, refusing a bad request before anything runs.
// read_options lets getopt_long walk the arguments; each value it returns is a row index in
// option_rows plus 256, and that row's take function stores the argument or ends the runner
// through fail. Once the line is read, check_together judges combinations, the touch script is
// read, and settle_paths fixes the directory and the library. That order matters: the combination
// checks need the options as they were typed, and no temporary directory is made for a line that
// is refused earlier.
[[noreturn]] void usage(int status);
[[noreturn]] void version();

// Refuses the command line with one line saying why, before anything runs.
void refuse_unless_empty(const std::string& problem)
{
    // An empty text means no problem, the convention of the checks that return a string. The text
    // already says everything, so fail gets an empty detail and prints no colon.
    if (!problem.empty())
        fail(problem.c_str(), {});
}

// The largest panel the runner draws: a picture of it, three bytes a pixel,
// and its annotated copy must fit in memory.
constexpr std::uint64_t max_panel_pixels = std::uint64_t{1} << 26;

void check_panel(std::uint32_t w, std::uint32_t h, const char* option)
{
    // Widened before multiplying: 65536x65536 would wrap to 0 in 32 bits and pass. The limit
    // itself is allowed, so 8192x8192, exactly 67108864 pixels, is accepted.
    if (std::uint64_t{w} * h > max_panel_pixels)
        fail(option, std::to_string(w) + "x" + std::to_string(h) + " is larger than " +
                         std::to_string(max_panel_pixels) + " pixels, more than a picture of it can hold");
}

// Parses an unsigned number that fills the whole text, up to UINT32_MAX, so callers can cast the
// result to 32 bits without loss. Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8.
std::uint64_t number(const char* text, const char* option)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a stale value would
    // refuse a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 0);
    // end == text catches a text with no digits and *end catches trailing characters, as in 12k. A
    // typed -1 wraps to the largest unsigned value and is refused by the range test.
    if (errno != 0 || end == text || *end != '\0' || value > UINT32_MAX)
        fail("not a number for", option);
    return value;
}

// Splits at the first x, so the left number cannot be written in hexadecimal, while the right one
// can: 800x0x258 gives 800 and 600. Zero passes on either side; limits are left to the caller.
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
    // readlink does not terminate the text, so one byte of the buffer is held back for the zero
    // written below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string text(path);
    // Cuts the program's own name: /opt/bin/devemu gives /opt/bin. settle_paths adds the slash and
    // the library's name.
    return text.substr(0, text.rfind('/'));
}

void take_panel(options& o, const char* text)
{
    size_pair(text, o.screen.xres, o.screen.yres, "--panel");
    // Bounds the product rather than each side, since the picture's size depends on both together.
    check_panel(o.screen.xres, o.screen.yres, "--panel");
}

void take_bpp(options& o, const char* text)
{
    o.screen.bits_per_pixel = static_cast<std::uint32_t>(number(text, "--bpp"));
    // Depths that are not whole bytes pass too; render rounds them up, so 12 bits are drawn as 2
    // bytes a pixel. Storing before checking does no harm, because fail does not return.
    if (o.screen.bits_per_pixel == 0 || o.screen.bits_per_pixel > 32)
        fail("--bpp", std::string(text) + " is not a depth from 1 to 32 bits per pixel");
}

// The values after a depth change are kept as text, each piece starting with a space so that
// pieces can be joined in any order: 600x800 appends " xres 600 yres 800". Giving the option twice
// appends twice.
void take_after_panel(options& o, const char* text)
{
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    size_pair(text, w, h, "--after-panel");
    check_panel(w, h, "--after-panel");
    o.after.fields += " xres " + std::to_string(w) + " yres " + std::to_string(h);
}

// No pixel limit applies here, because render draws the visible size and not the virtual one.
void take_after_virtual(options& o, const char* text)
{
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    size_pair(text, w, h, "--after-virtual");
    o.after.fields += " xres_virtual " + std::to_string(w) + " yres_virtual " + std::to_string(h);
}

// The length is kept both as a number and in the text. smem_given tells a length of 0 that was
// asked for from one that was not given.
void take_after_smem(options& o, const char* text)
{
    o.after.smem_len = number(text, "--after-smem");
    o.after.smem_given = true;
    o.after.fields += " smem_len " + std::to_string(o.after.smem_len);
}

// NAME=VALUE: one field of the screen information at start, by its
// device-set name (the recorded driver's timings, say).
void take_field(options& o, const char* text)
{
    const char* equals = std::strchr(text, '=');
    // Without an equals sign the name is empty, so that, as long as no field has an empty name,
    // the text reaches the refusal at the end and equals + 1 is never formed from a null pointer.
    const std::string_view name = equals == nullptr ? std::string_view() : std::string_view(text, equals);
    for (const auto& field : device_set::screen_fields)
        if (field.name == name) {
            // The number is written back in decimal whatever base it was typed in: pixclock=0x10
            // becomes the screen key followed by "pixclock 16".
            o.settings.push_back(std::string(device_set::screen_key) + " " + std::string(name) + " " +
                                 std::to_string(number(equals + 1, "--field")));
            return;
        }
    fail("--field", std::string(text) + " is not NAME=VALUE with a field of the screen information (xres, pixclock, "
                                        "visual, ...)");
}

void take_fill(options& o, const char* text)
{
    o.fill = static_cast<unsigned>(number(text, "--fill"));
    // The fill is one byte repeated through the memory, so a wider pattern such as 0xF800 is
    // refused rather than cut to its low byte.
    if (o.fill > 0xFF)
        fail("--fill", std::string(text) + " is not a byte value (0 to 0xff)");
}

void take_fail(options& o, const char* text)
{
    std::string rule;
    // fail_rule does both jobs: it returns the problem, if there is one, and writes the device
    // set's line into rule. The line may be stored only once the problem is known to be empty.
    refuse_unless_empty(fail_rule(text, rule));
    o.settings.push_back(rule);
}

// The scale must be attached, as in --window=2. In "--window 2" getopt leaves the argument null,
// and the 2 is taken as the command to run.
void take_window(options& o, const char* text)
{
    o.window = true;
    if (text == nullptr)
        return;
    o.window_scale = static_cast<unsigned>(number(text, "--window"));
    // Zero is refused when typed because window_scale uses it to mean the largest size that fits
    // the desktop.
    if (o.window_scale == 0 || o.window_scale > 16)
        fail("--window", std::string(text) + " is not a scale from 1 to 16");
}

void take_limit_fds(options& o, const char* text)
{
    o.limit_fds = static_cast<unsigned>(number(text, "--limit-fds"));
    // This also refuses 0, which limit_fds keeps for the runner's own limit.
    if (o.limit_fds < 16)
        fail("--limit-fds", std::string(text) + " leaves no room for the command's own descriptors");
}

// Splits at the last comma, so the file name may hold commas itself: a,b,100 cuts a,b to 100
// bytes.
void take_cut(options& o, const char* text)
{
    const char* comma = std::strrchr(text, ',');
    const std::string file =
        comma == nullptr ? std::string() : std::string(text, static_cast<std::size_t>(comma - text));
    // The setting is a line of words separated by spaces, so white space in the name would shift
    // the length to another word. A missing comma leaves file empty and is refused here, before
    // comma + 1 is used.
    if (file.empty() || file.find_first_of(" \t\n") != std::string::npos)
        fail("expected FILE,LENGTH (a file name without spaces) for", "--cut");
    o.settings.push_back("cut " + file + " " + std::to_string(number(comma + 1, "--cut")));
}

// Each option once: its name, its argument (as getopt takes it and as the
// help calls it), its help, and what it sets. getopt's list and the help are
// made from this table; an option is one row.
struct option_row {
    // Without the leading dashes, which print_row adds and getopt_long expects to be left out.
    const char* name;
    int has_arg;           // no_argument, required_argument or optional_argument
    const char* argument;  // the argument in the help ("" for none)
    const char* help;      // lines separated by newlines
    // The argument is null for no_argument rows and for an optional one that was not given.
    // Lambdas fit here only while they capture nothing.
    void (*take)(options& o, const char* argument);
};

using o_t = options;
// The order of rows is the order of the help and also fixes getopt's values, which getopt_list
// derives from it. When an option is repeated, plain values keep the last one given, while
// settings, qemu_args and after.fields collect them all.
constexpr option_row option_rows[] = {
    {"dir", required_argument, "DIR", "device set directory (default: a new one under /tmp)",
     [](o_t& o, const char* a) { o.dir = a; }},
    {"reuse", no_argument, "", "use the device set in --dir as it is (for runs side by side)",
     [](o_t& o, const char*) { o.reuse = true; }},
    {"prepare", no_argument, "", "prepare the device set and stop", [](o_t& o, const char*) { o.prepare_only = true; }},
    {"quiet", no_argument, "", "print nothing of the runner's own", [](o_t& o, const char*) { o.quiet = true; }},
    {"log", no_argument, "", "print the whole device log after the run",
     [](o_t& o, const char*) { o.whole_log = true; }},
    {"png", required_argument, "FILE", "write the screen there (default: DIR/screen.png)",
     [](o_t& o, const char* a) { o.png_path = a; }},
    {"no-png", no_argument, "", "write no picture", [](o_t& o, const char*) { o.png = false; }},
    {"panel", required_argument, "WxH", "visible resolution (default 800x600)", take_panel},
    {"virtual", required_argument, "WxH", "virtual resolution (default: as the panel)",
     [](o_t& o, const char* a) { size_pair(a, o.screen.xres_virtual, o.screen.yres_virtual, "--virtual"); }},
    {"bpp", required_argument, "N", "depth before the program changes it (default 16)", take_bpp},
    {"line-length", required_argument, "N", "bytes per line (default: virtual width times depth)",
     [](o_t& o, const char* a) { o.screen.line_length = static_cast<std::uint32_t>(number(a, "--line-length")); }},
    {"smem", required_argument, "N", "framebuffer memory length (default: line length times virtual height)",
     [](o_t& o, const char* a) {
         // The flag lets an explicit 0 stand as a length instead of being taken for "computed".
         o.screen.smem_len = number(a, "--smem");
         o.screen.smem_given = true;
     }},
    {"after-panel", required_argument, "WxH", "the visible resolution the driver reports after a depth change",
     take_after_panel},
    {"after-virtual", required_argument, "WxH", "... the virtual resolution", take_after_virtual},
    {"after-line-length", required_argument, "N", "... the bytes per line (default: as the new depth needs)",
     [](o_t& o, const char* a) {
         o.after.fields += " line_length " + std::to_string(number(a, "--after-line-length"));
     }},
    {"after-smem", required_argument, "N", "... the framebuffer memory length", take_after_smem},
    {"field", required_argument, "NAME=VALUE",
     "one more field of the screen information at start, by its name\nin the device set (pixclock, left_margin, "
     "visual, ...)",
     take_field},
    {"fill", required_argument, "N", "initial value of every framebuffer byte (default 0)", take_fill},
    {"absent", required_argument, "DEVICE", "the device node does not exist",
     [](o_t& o, const char* a) {
         // Called for its check alone; the line stored below is built from the argument as typed.
         refuse_unless_empty(absent_device(a));
         o.settings.push_back(std::string("absent ") + a);
     }},
    {"fail", required_argument, "CALL,DEVICE,ERRNO[,N]", "the N-th such call fails (every one without N)", take_fail},
    {"touch", required_argument, "FILE", "touch script (evemu-record event lines and directives)",
     [](o_t& o, const char* a) { o.touch = a; }},
    {"cut", required_argument, "FILE,LENGTH",
     "once the command has mapped FILE (as it names it), cut the\nfile to LENGTH bytes, as another program shortening "
     "it "
     "would",
     take_cut},
    {"time", required_argument, "N", "calendar time that time() answers (default 1700000000)",
     [](o_t& o, const char* a) { o.time = number(a, "--time"); }},
    {"close-std-fds", no_argument, "", "start the command with descriptors 0, 1 and 2 closed",
     [](o_t& o, const char*) { o.close_std_fds = true; }},
    {"extra-fds", required_argument, "N", "start the command with N more descriptors open",
     [](o_t& o, const char* a) { o.extra_fds = static_cast<unsigned>(number(a, "--extra-fds")); }},
    {"limit-fds", required_argument, "N", "start the command with a descriptor limit of N (ulimit -n)", take_limit_fds},
    {"window", optional_argument, "[=SCALE]",
     "show the panel live in a window (SCALE times; without one, as\nlarge as fits the desktop) and touch it with the "
     "mouse;\nsleep() then waits for real (the window's keys: see below)",
     take_window},
    {"hold", no_argument, "", "keep the window open after the command ends, until it is closed",
     [](o_t& o, const char*) { o.hold = true; }},
    {"frames", no_argument, "",
     "keep the framebuffer at every refresh request (DIR/frame-N.raw,\nand frame-N.png beside the screen's picture)",
     [](o_t& o, const char*) { o.settings.emplace_back("snapshots"); }},
    {"preload", required_argument, "LIB", "device library (default: libdevemu.so beside the runner)",
     [](o_t& o, const char* a) { o.preload = a; }},
    {"qemu", required_argument, "PATH", "run the command under this qemu-user binary",
     [](o_t& o, const char* a) { o.qemu = a; }},
    {"sysroot", required_argument, "DIR", "qemu's library prefix (-L)", [](o_t& o, const char* a) { o.sysroot = a; }},
    {"qemu-arg", required_argument, "ARG", "one more argument for qemu before the program (repeatable)",
     [](o_t& o, const char* a) { o.qemu_args.emplace_back(a); }},
    {"no-isolation", no_argument, "",
     "run the command on this machine's own /dev, where user namespaces are not available (a program that steps "
     "around the library then reaches the machine's devices)",
     [](o_t& o, const char*) { o.isolate = false; }},
    {"record", required_argument, "DIR",
     "REAL DEVICES: run the command on this machine's own device nodes,\nnot emulated and not isolated (the one mode "
     "that reaches them),\nand record their answers into DIR for --replay",
     [](o_t& o, const char* a) {
         // --record and --replay share the recording member, so the later one would overwrite the
         // directory of the earlier; check_together refuses the pair.
         o.record = true;
         o.recording = a;
     }},
    {"replay", required_argument, "DIR",
     "emulate the board recorded in DIR (by --record) and say where the\nrun leaves the recording",
     [](o_t& o, const char* a) {
         o.replay = true;
         o.recording = a;
     }},
    {"help", no_argument, "", "print this help and exit", [](o_t&, const char*) { usage(0); }},
    {"version", no_argument, "", "print the version and exit", [](o_t&, const char*) { version(); }},
};

// The help's column for the options' texts.
constexpr int help_column = 24;

// Prints one option with its help text starting at column 24. "  --bpp N" is 9 characters and gets
// 15 spaces; the row for --fail is 30 wide, so its text starts on the next line.
void print_row(FILE* out, const option_row& row)
{
    const bool attached = row.argument[0] == '[';  // --window[=SCALE]
    const int n =
        std::fprintf(out, "  --%s%s%s", row.name, attached || row.argument[0] == '\0' ? "" : " ", row.argument);
    std::string_view help = row.help;
    if (n >= help_column)
        std::fprintf(out, "\n%*s", help_column, "");
    else
        std::fprintf(out, "%*s", help_column - n, "");
    // Each further line of the help is indented to the same column. The last one has no newline
    // after it, which ends the loop.
    for (;;) {
        const auto newline = help.find('\n');
        const auto line = help.substr(0, newline);
        std::fprintf(out, "%.*s\n", static_cast<int>(line.size()), line.data());
        if (newline == std::string_view::npos)
            break;
        help.remove_prefix(newline + 1);
        std::fprintf(out, "%*s", help_column, "");
    }
}

// Help that was asked for goes to stdout with status 0; help shown for a bad line goes to stderr,
// leaving the output clean for whoever reads it.
[[noreturn]] void usage(int status)
{
    FILE* out = status == 0 ? stdout : stderr;
    const std::string devices = emulated_devices();
    std::fprintf(out,
                 "usage: devemu [options] [--] command [argument...]\n"
                 "Runs a command on an emulated panel board: %s.\n\n",
                 devices.c_str());
    for (const auto& row : option_rows)
        print_row(out, row);
    // The errno names, in lines of the help's width.
    std::string errnos = "ERRNO: a number, or one of";
    // line is the index in errnos where the current output line begins, so the size minus line is
    // that line's length so far. The heading has 26 characters; a name of 5 with its space makes
    // 32, which stays within 78.
    for (std::size_t line = 0; const auto& entry : errno_names) {
        if (errnos.size() - line + 1 + entry.name.size() > 78) {
            // Taken before the break is appended: the newline lands at the old size, so the new
            // line begins one past it and its indent counts towards the width.
            line = errnos.size() + 1;
            errnos += "\n      ";
        }
        errnos += " " + std::string(entry.name);
    }
    std::fprintf(out,
                 "\nDEVICE: %s\nCALL: %s\n%s\n"
                 "In the window: the left mouse button touches the panel; o turns the outlines\n"
                 "of the refreshes off and on; Escape, or closing the window, unplugs the touchscreen.\n",
                 devices.c_str(), rule_calls().c_str(), errnos.c_str());
    std::exit(status);
}

// Runs while getopt is still walking the line, so no command is needed and later options are not
// looked at. PANEL_VERSION has to be a string literal, since it is joined to its neighbours at
// compile time.
[[noreturn]] void version()
{
    std::fputs("devemu " PANEL_VERSION "\n", stdout);
    std::exit(0);
}

// The options' list for getopt, from the table: each returns 256 + its row.
constexpr int first_value = 256;
using option_list = std::array<option, std::size(option_rows) + 1>;

// Values start at 256 to stay clear of the characters getopt_long returns itself, such as '?' for
// an unknown option. Row 0 returns 256 and row 1 returns 257. The array has one entry more than
// the table, left all zero, which getopt_long needs as the end of the list.
option_list getopt_list()
{
    option_list list{};
    for (std::size_t i = 0; i < std::size(option_rows); ++i)
        list[i] = {option_rows[i].name, option_rows[i].has_arg, nullptr, first_value + static_cast<int>(i)};
    return list;
}

// Options that make sense only together, and the touch script, checked once
// the whole line is read.
void check_together(const options& o)
{
    // Tested here and not in the table, because --window may come after --hold on the line.
    if (o.hold && !o.window)
        fail("--hold", "keeps a window open: it needs --window");
    if (o.window && (o.reuse || o.prepare_only))
        fail("--window", "shows one run: not with --prepare or --reuse");
    if ((o.prepare_only || o.reuse) && o.dir.empty())
        fail(o.prepare_only ? "--prepare" : "--reuse", "needs --dir, the device set to prepare or use");
    if (o.record && o.replay)
        fail("--record", "and --replay are one run each");
    // --dir must still be as typed at this point: read_options puts the recording's directory into
    // dir right after these checks.
    if (o.record && (o.window || o.reuse || o.prepare_only || !o.dir.empty()))
        fail("--record",
             "runs on the real devices into its own directory: not with --window, --reuse, --prepare or --dir");
    if (o.replay && (o.window || o.reuse || o.prepare_only))
        fail("--replay", "makes a device set of its own: not with --window, --reuse or --prepare");
}

// The device set's directory (made, and absolute) and the device library.
void settle_paths(options& o, const char* program)
{
    if (o.dir.empty()) {
        // A writable array, because mkdtemp replaces the X characters in place. The result is
        // already absolute, so the steps for relative paths below pass it by.
        char pattern[] = "/tmp/devemu.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            fail("cannot make a device set directory", std::strerror(errno));
        o.dir = pattern;
    }
    if (o.preload.empty())
        o.preload = executable_dir() + "/libdevemu.so";
    if (access(o.preload.c_str(), R_OK) != 0)
        fail("no device library at", o.preload);
    // program is null only when --prepare is given without a command; there is then nothing to
    // compare the library with.
    if (program != nullptr)
        refuse_unless_empty(preload_fits(program, o.preload));
    char resolved[PATH_MAX];
    // realpath resolves only what exists, so a missing relative directory is made first. mkdir
    // adds just the last component; its parents must be there already.
    if (o.dir[0] != '/' && realpath(o.dir.c_str(), resolved) == nullptr && mkdir(o.dir.c_str(), 0755) == 0)
        (void)!realpath(o.dir.c_str(), resolved);
    if (o.dir[0] != '/' && realpath(o.dir.c_str(), resolved) != nullptr)
        o.dir = resolved;
}

}  // namespace

// Ends the runner with one line on stderr and status 125. Since it does not return, the code after
// a failed check can rely on the value being good.
[[noreturn]] void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "devemu: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::exit(125);
}

std::string in_dir(const options& o, const char* name) { return o.dir + "/" + name; }

options read_options(int argc, char** argv, int& command)
{
    static const option_list list = getopt_list();
    options o;
    int c = 0;
    // "+": options end at the command, whose own options are left alone.
    while ((c = getopt_long(argc, argv, "+", list.data(), nullptr)) != -1) {
        // For '?' the subtraction is negative and wraps to a huge index, but the test on c comes
        // first and the table is not touched.
        const auto row = static_cast<std::size_t>(c - first_value);
        if (c < first_value || row >= std::size(option_rows))
            usage(125);
        option_rows[row].take(o, optarg);
    }
    // Only --prepare can do without a command.
    if (optind >= argc && !o.prepare_only)
        usage(125);
    check_together(o);
    // Done before settle_paths, which would otherwise find dir empty and make a temporary
    // directory in place of the recording's.
    if (o.record) {
        o.dir = o.recording;
        o.isolate = false;  // the command is to reach the real nodes
        o.png = false;
    }
    // A bad script is refused here, before settle_paths creates any directory.
    if (!o.touch.empty())
        refuse_unless_empty(read_touch_script(o.touch, o.script));
    settle_paths(o, optind < argc ? argv[optind] : nullptr);
    // Without a command this equals argc, where argv holds its closing null pointer.
    command = optind;
    return o;
}
