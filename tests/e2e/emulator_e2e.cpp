// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The device emulator by itself, driven by the probe: what each device answers,
// what the log records, how failures are injected, and that the mapping is
// guarded, on every ABI the suite runs against.
#include "harness.h"

#include "device_set.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using emulator = e2e_test;

using lines = std::vector<std::string>;

lines operator+(lines a, const lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::string var_800x600_16 =
    "xres=800 yres=600 xres_virtual=800 yres_virtual=600 xoffset=0 yoffset=0 bits_per_pixel=8 grayscale=1 "
    "red=11/5/0 green=5/6/0 blue=0/5/0 transp=0/0/0 nonstd=0 activate=0 height=90 width=120 accel_flags=0 "
    "pixclock=40000 left_margin=40 right_margin=40 upper_margin=10 lower_margin=10 hsync_len=20 vsync_len=5 "
    "sync=0 vmode=0 rotate=0 colorspace=0 reserved=0,0,0,0";

TEST_F(emulator, framebuffer_set_up_and_depth_change)
{
    const auto r = run_tool({.tool = "probe", .args = {"fb", "unmap"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fb 800 600 800 600 8 1 800 960000\nmunmap 0\nclose 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.log, (lines{
                         "open /dev/fb0 O_RDWR = ok",
                         "ioctl /dev/fb0 FBIOGET_FSCREENINFO = 0",
                         "ioctl /dev/fb0 FBIOGET_VSCREENINFO = 0",
                         "ioctl /dev/fb0 FBIOPUT_VSCREENINFO " + var_800x600_16 + " = 0",
                         "ioctl /dev/fb0 FBIOGET_FSCREENINFO = 0",
                         "ioctl /dev/fb0 FBIOGET_VSCREENINFO = 0",
                         "mmap /dev/fb0 len=960000 prot=READ|WRITE flags=SHARED offset=0 hint=none = ok",
                         "munmap /dev/fb0 len=960000 = 0",
                         "close /dev/fb0 = 0",
                     }));
    // The depth change outlives the run: both records, every field, for the
    // next process of the device set.
    EXPECT_EQ(
        r.file(device_set::fb_state_file),
        "fb0 xres 800 yres 600 xres_virtual 800 yres_virtual 600 xoffset 0 yoffset 0 bits_per_pixel 8 "
        "grayscale 1 line_length 800 smem_len 960000 red_offset 0 red_length 8 red_msb_right 0 green_offset 0 "
        "green_length 8 green_msb_right 0 blue_offset 0 blue_length 8 blue_msb_right 0 transp_offset 0 "
        "transp_length 0 transp_msb_right 0 nonstd 0 activate 0 height 90 width 120 accel_flags 0 pixclock "
        "40000 left_margin 40 right_margin 40 upper_margin 10 lower_margin 10 hsync_len 20 vsync_len 5 sync 0 "
        "vmode 0 rotate 0 colorspace 0 var_reserved0 0 var_reserved1 0 var_reserved2 0 var_reserved3 0 "
        "smem_start 2399141888 type 0 type_aux 0 visual 5 xpanstep 0 ypanstep 1 ywrapstep 0 mmio_start 0 "
        "mmio_len 0 accel 0 capabilities 0 fix_reserved0 0 fix_reserved1 0 id 646576656d752d666200000000000000\n");
}

TEST_F(emulator, geometry_after_the_depth_change_is_the_device_sets)
{
    const auto r = run_tool(
        {.tool = "probe",
         .args = {"fb"},
         .devices = {"--panel=758x400", "--after-virtual=760x404", "--after-smem=300000", "--after-line-length=768"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fb 758 400 760 404 8 1 768 300000\n");
    EXPECT_EQ(r.log.back(), "mmap /dev/fb0 len=300000 prot=READ|WRITE flags=SHARED offset=0 hint=none = ok");
}

// Stores land in fb0.raw at their offsets; a store just past the mapping
// either faults in the guard page or shows in the canary bytes.
TEST_F(emulator, mapping_is_backed_by_the_file_and_guarded)
{
    const auto pokes = run_tool(
        {.tool = "probe", .args = {"fb", "poke", "0", "0x11", "poke", "959999", "0x22"}, .devices = {"--fill=0x80"}});
    ASSERT_EQ(pokes.status, 0);
    const std::string memory = pokes.framebuffer();
    ASSERT_EQ(memory.size(), 962560u);  // 960000 rounded up to whole pages
    EXPECT_EQ(memory[0], '\x11');
    EXPECT_EQ(memory[1], '\x80');
    EXPECT_EQ(memory[959999], '\x22');
    EXPECT_EQ(memory.find_first_not_of('\xA5', 960000), std::string::npos);

    const auto tail = run_tool({.tool = "probe", .args = {"fb", "poke", "960000", "1"}});
    EXPECT_EQ(tail.status, 0);
    EXPECT_EQ(tail.framebuffer()[960000], '\x01');  // the canary shows the stray store

    for (const char* offset : {"-1", "-4096", "962560", "966655"}) {
        SCOPED_TRACE(offset);
        const auto stray = run_tool({.tool = "probe", .args = {"fb", "poke", offset, "1"}});
        EXPECT_EQ(stray.status, 128 + 11);  // SIGSEGV in a guard page
    }
}

struct failure_case {
    const char* what;
    lines devices;
    std::string out;
    std::string last_log;
};

const failure_case failures[] = {
    {"absent", {"--absent=/dev/fb0"}, "open -1 No such file or directory\n", "open /dev/fb0 O_RDWR = -1 ENOENT"},
    {"open refused",
     {"--fail=open,/dev/fb0,EACCES"},
     "open -1 Permission denied\n",
     "open /dev/fb0 O_RDWR = -1 EACCES"},
    {"depth refused",
     {"--fail=ioctl:FBIOPUT_VSCREENINFO,/dev/fb0,EINVAL"},
     "ioctl -1 Invalid argument\n",
     "ioctl /dev/fb0 FBIOPUT_VSCREENINFO " + var_800x600_16 + " = -1 EINVAL"},
    {"second fixed read",
     {"--fail=ioctl:FBIOGET_FSCREENINFO,/dev/fb0,EIO,2"},
     "ioctl -1 Input/output error\n",
     "ioctl /dev/fb0 FBIOGET_FSCREENINFO = -1 EIO"},
    {"every request",
     {"--fail=ioctl,/dev/fb0,ENODEV"},
     "ioctl -1 No such device\n",
     "ioctl /dev/fb0 FBIOGET_FSCREENINFO = -1 ENODEV"},
    {"mapping refused",
     {"--fail=mmap,/dev/fb0,ENOMEM"},
     "mmap -1 Cannot allocate memory\n",
     "mmap /dev/fb0 len=960000 prot=READ|WRITE flags=SHARED offset=0 hint=none = -1 ENOMEM"},
    {"no memory at all",
     {"--smem=0"},
     "mmap -1 Invalid argument\n",
     "mmap /dev/fb0 len=0 prot=READ|WRITE flags=SHARED offset=0 hint=none = -1 EINVAL"},
};

TEST_F(emulator, framebuffer_calls_fail_on_request)
{
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        const auto r = run_tool({.tool = "probe", .args = {"fb"}, .devices = c.devices});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        ASSERT_FALSE(r.log.empty());
        EXPECT_EQ(r.log.back(), c.last_log);
    }
}

TEST_F(emulator, refresh_requests_are_logged_field_by_field)
{
    const auto r = run_tool(
        {.tool = "probe",
         .args = {"refresh", "1156", "-2", "3", "0", "2147483647", "refresh", "4", "0", "801", "0", "601", "close"},
         .devices = {"--fail=ioctl:0x402,/dev/disp,EIO,2"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "refresh 0\nrefresh -1 Input/output error\nclose 0\n");
    EXPECT_EQ(r.log, (lines{
                         "open /dev/disp O_RDWR = ok",
                         "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 "
                         "x_start=-2 x_end=3 y_start=0 y_end=2147483647 = 0",
                         "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0004 reserved2=0 "
                         "x_start=0 x_end=801 y_start=0 y_end=601 = -1 EIO",
                         "close /dev/disp = 0",
                     }));
}

// Each rule counts every call it matches, whatever the rules before it
// answered: the first and the third refresh fail, each with its errno (a
// recording of a board has one rule for each failure).
TEST_F(emulator, rules_on_one_call_each_count_every_call)
{
    const std::vector<std::string> refresh = {"refresh", "4", "0", "1", "0", "1"};
    std::vector<std::string> args;
    for (int i = 0; i < 4; ++i)
        args.insert(args.end(), refresh.begin(), refresh.end());
    const auto r =
        run_tool({.tool = "probe",
                  .args = args,
                  .devices = {"--fail=ioctl:0x402,/dev/disp,EIO,1", "--fail=ioctl:0x402,/dev/disp,EBUSY,3"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "refresh -1 Input/output error\nrefresh 0\nrefresh -1 Device or resource busy\nrefresh 0\n");
}

TEST_F(emulator, touch_script_drives_waits_and_reads)
{
    const std::string script = "# two events, then everything a device can do wrong\n"
                               "E: 10.000001 0003 0035 17\n"
                               "E: 10.000002 0000 0002 0\n"
                               "short 7\n"
                               "E: 10.000003 0003 0036 99\n"
                               "readfail EIO\n"
                               "selectfail EINTR\n"
                               "select0\n"
                               "eof\n"
                               "end fail ENODEV\n";
    const auto r = run_tool({.tool = "probe", .args = {"touch", "8", "close"}, .touch = script});
    const std::string n = std::to_string(event_size());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "select 1\nevent 3 53 17 at 10.000001\n"
                     "select 1\nevent 0 2 0 at 10.000002\n"
                     "select 1\nread 7\n"
                     "select 1\nread -1 Input/output error\n"
                     "select -1 Interrupted system call\n"
                     "select 0\n"
                     "select 1\nread 0\n"
                     "select -1 No such device\n"
                     "close 0\n");
    EXPECT_EQ(r.log, (lines{
                         "open /dev/input/event2 O_RDONLY = ok",
                         "select /dev/input/event2 timeout=none = 1",
                         "read /dev/input/event2 " + n + " = " + n + " event 0003 0035 17",
                         "select /dev/input/event2 timeout=none = 1",
                         "read /dev/input/event2 " + n + " = " + n + " event 0000 0002 0",
                         "select /dev/input/event2 timeout=none = 1",
                         "read /dev/input/event2 " + n + " = 7 short",
                         "select /dev/input/event2 timeout=none = 1",
                         "read /dev/input/event2 " + n + " = -1 EIO",
                         "select /dev/input/event2 timeout=none = -1 EINTR",
                         "select /dev/input/event2 timeout=none = 0",
                         "select /dev/input/event2 timeout=none = 1",
                         "read /dev/input/event2 " + n + " = 0",
                         "select /dev/input/event2 timeout=none = -1 ENODEV",
                         "close /dev/input/event2 = 0",
                     }));
}

// A script that runs out ends the run as a person at the device would: by
// killing it; what was printed before is kept.
TEST_F(emulator, touch_script_that_runs_out_kills_the_run)
{
    const auto r = run_tool({.tool = "probe", .args = {"touch", "3"}, .touch = "E: 0.0 0003 0000 5\n"});
    EXPECT_EQ(r.status, 128 + 15);
    EXPECT_EQ(r.out, "select 1\nevent 3 0 5 at 0.000000\n");
    EXPECT_EQ(r.log.back(), "touch script ended: signal 15");
}

// A recording of a real type-A touchscreen replays event for event.
TEST_F(emulator, replays_an_evemu_recording)
{
    std::string script = recording("ntrig-type-a.1-finger-drag.events");
    script += "end eof\n";
    const auto r = run_tool({.tool = "probe", .args = {"touch", "956"}, .touch = script});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("select 1\nevent 3 0 205 at 1357751027.090934\n")) << r.out.substr(0, 80);
    EXPECT_TRUE(r.out.ends_with("\nevent 0 0 0 at 1357751028.658042\nselect 1\nread 0\n"))
        << r.out.substr(r.out.size() - 80);
    // 955 events, each one wait and one read.
    EXPECT_EQ(r.log.size(), 1u + 2u * 956u);
}

TEST_F(emulator, time_and_sleep_answer_at_once)
{
    const auto r = run_tool({.tool = "probe", .args = {"time", "sleep", "2"}, .devices = {"--time=1234567890"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "time 1234567890\nsleep 0\n");
    EXPECT_EQ(r.log, (lines{"time = 1234567890", "sleep 2"}));
}

// An ELF header of a shared library for the other kind of machine than the
// probe's: 32-bit ARM against a 64-bit host, 64-bit x86-64 against ARM.
std::string foreign_library_header()
{
    std::string header(64, '\0');
    std::memcpy(header.data(), ELFMAG, SELFMAG);
    const bool arm = event_size() == 16;
    header[EI_CLASS] = arm ? ELFCLASS64 : ELFCLASS32;
    header[EI_DATA] = ELFDATA2LSB;
    header[EI_VERSION] = EV_CURRENT;
    const std::uint16_t type = ET_DYN;
    const std::uint16_t machine = arm ? EM_X86_64 : EM_ARM;
    std::memcpy(header.data() + 16, &type, 2);
    std::memcpy(header.data() + 18, &machine, 2);
    return header;
}

// The device library with no program headers: its mark is there, but the
// loader cannot map it.
std::string without_segments(std::string library)
{
    const std::size_t at =
        library[EI_CLASS] == ELFCLASS32 ? offsetof(Elf32_Ehdr, e_phnum) : offsetof(Elf64_Ehdr, e_phnum);
    library[at] = '\0';
    library[at + 1] = '\0';
    return library;
}

// The runner never lets a program reach the machine's own devices: it
// refuses, before starting anything, a program the loader preloads nothing
// into and a library that cannot be preloaded into it; and a library that
// the loader still refused is reported after the run.
TEST_F(emulator, refuses_to_run_without_its_library)
{
    const std::string real = read_text_file(target().preload);
    struct refusal {
        const char* what;
        std::string tool;
        std::string preload;
        std::string message;  // what standard error begins with
    };
    const refusal cases[] = {
        {"a statically linked program", "probe_static", target().preload, "devemu: " + tool_path("probe_static")},
        {"no library", "probe", "/nonexistent/libdevemu.so", "devemu: no device library at"},
        {"a library of the other machine", "probe", scratch_file("foreign.so", foreign_library_header()),
         "devemu: the device library"},
        {"a library cut short", "probe", scratch_file("cut.so", real.substr(0, 4096)), "devemu: the device library"},
        {"a library the loader refuses", "probe", scratch_file("unloadable.so", without_segments(real)),
         "devemu: the device library"},
    };
    const char* why[] = {"is statically linked", "no device library", "the loader would not preload it",
                         "is not the emulator's", "did not load into"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const auto r = run_tool({.tool = c.tool, .args = {"time"}, .devices = {"--preload=" + c.preload}});
        EXPECT_EQ(r.status, 125);
        // The loader may say something of its own first.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(why[i]), std::string::npos) << r.err;
        EXPECT_TRUE(r.log.empty());
        // Refused up front: the program never ran.
        if (i < 4) {
            EXPECT_EQ(r.out, "");
        }
    }
}

// Everything the runner is told is done or refused: a rule it cannot keep
// is one line naming the argument, and status 125, before anything runs.
TEST_F(emulator, refuses_what_it_cannot_do)
{
    const std::string dir = scratch_file("a-directory", "");
    unlink(dir.c_str());
    mkdir(dir.c_str(), 0755);
    const std::string fifo = scratch_file("a-fifo", "");
    unlink(fifo.c_str());
    mkfifo(fifo.c_str(), 0644);
    struct refusal {
        std::string argument;
        std::string message;
    };
    const refusal cases[] = {
        {"--fail=x", "devemu: --fail x: expected CALL,DEVICE,ERRNO[,N]\n"},
        {"--fail=grab,/dev/fb0,EIO", "devemu: --fail grab,/dev/fb0,EIO: grab is not a call the emulator answers"},
        {"--fail=ioctl:FBIOPUT_VSCREENINFO,/dev/disp,EIO", "devemu: --fail ioctl:FBIOPUT_VSCREENINFO,/dev/disp,EIO:"},
        {"--fail=open,/dev/fb0,ENOSUCH", "devemu: --fail open,/dev/fb0,ENOSUCH: ENOSUCH is not an errno"},
        {"--fail=open,/dev/null,EIO", "devemu: --fail open,/dev/null,EIO: /dev/null is not an emulated device\n"},
        {"--fail=open,/dev/fb0,EIO,abc", "devemu: --fail open,/dev/fb0,EIO,abc: abc is not a count of calls\n"},
        {"--fail=open,/dev/fb0,EIO,-1", "devemu: --fail open,/dev/fb0,EIO,-1: -1 is not a count of calls\n"},
        {"--absent=/dev/fb1", "devemu: --absent /dev/fb1: not an emulated device"},
        {"--fill=256", "devemu: --fill: 256 is not a byte value (0 to 0xff)\n"},
        {"--bpp=4294967295", "devemu: --bpp: 4294967295 is not a depth from 1 to 32 bits per pixel\n"},
        {"--panel=100000x100000", "devemu: --panel: 100000x100000 is larger than 67108864 pixels"},
        {"--touch=/dev/zero", "devemu: --touch /dev/zero: not a regular file\n"},
        {"--touch=" + dir, "devemu: --touch " + dir + ": not a regular file\n"},
        {"--touch=" + fifo, "devemu: --touch " + fifo + ": not a regular file\n"},
        {"--touch=" + scratch_file("bad.events", "E: 0.0 0003 0000 5\nE: -5.-5 0003 0000 5\n"),
         "devemu: --touch " + scratch_file("bad.events", "E: 0.0 0003 0000 5\nE: -5.-5 0003 0000 5\n") +
             ": line 2 not understood: E: -5.-5 0003 0000 5\n"},
        {"--touch=" + scratch_file("long.events", std::string(70000, '1') + "\n"),
         "devemu: --touch " + scratch_file("long.events", std::string(70000, '1') + "\n") +
             ": line 1 is longer than 65535 bytes\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        const auto r = run_tool({.tool = "probe", .args = {"time"}, .devices = {c.argument}});
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_TRUE(r.log.empty());
    }
    for (const char* alone : {"--prepare", "--reuse"}) {
        const auto r = run_runner({alone, "--", tool_path("probe"), "time"});
        EXPECT_EQ(r.status, 125);
        EXPECT_EQ(r.err, std::string("devemu: ") + alone + ": needs --dir, the device set to prepare or use\n");
    }
}

// The help names everything the runner accepts, and the runner accepts
// everything the help names: each option, each call and device of --fail
// and --absent; --version answers at once.
TEST_F(emulator, help_names_what_it_accepts)
{
    const auto version = run_runner({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "devemu " PANEL_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const auto help = run_runner({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    std::vector<std::string> options;
    std::vector<std::string> calls;
    std::vector<std::string> devices;
    const auto words_after = [](std::string_view line, std::string_view label, std::vector<std::string>& into) {
        if (!line.starts_with(label))
            return;
        line.remove_prefix(label.size());
        for (std::size_t at = 0; at < line.size();) {
            const auto end = std::min(line.find(' ', at), line.size());
            if (end > at)
                into.emplace_back(line.substr(at, end - at));
            at = end + 1;
        }
    };
    std::string_view rest = help.out;
    while (!rest.empty()) {
        const auto line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(line.size() + 1, rest.size()));
        if (line.starts_with("  --"))
            options.emplace_back(line.substr(2, line.find_first_of(" [", 2) - 2));
        words_after(line, "CALL: ", calls);
        words_after(line, "DEVICE: ", devices);
    }
    EXPECT_GE(options.size(), 30u) << help.out;
    for (const auto& option : options) {
        SCOPED_TRACE(option);
        const auto r = run_runner({option});
        EXPECT_EQ(r.err.find("unrecognized option"), std::string::npos) << r.err;
    }
    EXPECT_NE(run_runner({"--frobnicate"}).err.find("unrecognized option"), std::string::npos);
    EXPECT_EQ(run_runner({"--frobnicate"}).status, 125);

    EXPECT_EQ(calls, (std::vector<std::string>{"open", "close", "read", "select", "mmap", "munmap", "fstat", "ioctl",
                                               "ioctl:REQUEST"}));
    for (const auto& call : calls) {
        const std::string rule = "--fail=" + (call == "ioctl:REQUEST" ? "ioctl:0x402" : call) + ",/dev/disp,EIO";
        SCOPED_TRACE(rule);
        const auto r = run_tool({.tool = "probe", .args = {"time"}, .devices = {rule}});
        EXPECT_NE(r.status, 125) << r.err;
    }
    EXPECT_EQ(devices.size(), 4u) << help.out;
    for (const auto& device : devices) {
        SCOPED_TRACE(device);
        const auto r = run_tool({.tool = "probe", .args = {"time"}, .devices = {"--absent=" + device}});
        EXPECT_NE(r.status, 125) << r.err;
    }
    // The live window's keys.
    EXPECT_NE(help.out.find("Escape"), std::string::npos);
    EXPECT_NE(help.out.find("; o turns the outlines"), std::string::npos);
}

// The library keeps its own descriptors clear of the program's, at 512 or
// above, or near the top of a lower limit; nothing is lost either way.
TEST_F(emulator, works_under_a_low_descriptor_limit)
{
    const std::string script = scratch_file("low-limit.events", "E: 0.0 0003 0000 5\nend eof\n");
    for (const char* limit : {"512", "100"}) {
        SCOPED_TRACE(limit);
        const auto r =
            run_tool({.tool = "probe",
                      .args = {"touch", "2"},
                      .devices = {"--touch=" + script, "--extra-fds=10", std::string("--limit-fds=") + limit}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "select 1\nevent 3 0 5 at 0.000000\nselect 1\nread 0\n");
        EXPECT_EQ(r.log.size(), 5u);
    }
}

// An emulated node is a character device to fstat, as on the device: mapping
// /dev/fb0 as a file then fails for its size of 0.
TEST_F(emulator, fstat_of_a_device_answers_as_a_character_device)
{
    const auto r = run_tool({.tool = "fbpoke", .args = {"d", "/dev/fb0"}, .devices = {"--panel=16x8"}});
    EXPECT_EQ(r.status, 12);
    EXPECT_EQ(r.err, "Unable to map file\u2013Invalid argument.\n");
    // File mode's own calls, between the touchscreen's open and its close.
    const lines expected = {"open /dev/fb0 O_RDONLY|O_NONBLOCK = ok", "fstat /dev/fb0 = 0",
                            "mmap /dev/fb0 len=0 prot=READ flags=SHARED offset=0 hint=none = -1 EINVAL",
                            "close /dev/fb0 = 0"};
    const auto from = std::find(r.log.begin(), r.log.end(), expected.front());
    ASSERT_NE(from, r.log.end());
    EXPECT_EQ(lines(from, from + std::min<std::ptrdiff_t>(4, r.log.end() - from)), expected);
}

// The runner's own report: no false alarm when the memory was never mapped,
// and a picture of a panel lower than its margins.
TEST_F(emulator, reports_only_what_happened)
{
    const std::string dir = scratch_file("report", "");
    unlink(dir.c_str());
    lines args = {"--dir=" + dir, "--preload=" + target().preload};
    if (!target().qemu.empty())
        args = args + lines{"--qemu=" + target().qemu, "--sysroot=" + target().sysroot};
    const auto unmapped =
        run_runner(args + lines{"--no-png", "--panel=16x8", "--after-smem=0", "--", tool_path("fbpoke")});
    EXPECT_EQ(unmapped.status, 1);
    EXPECT_EQ(unmapped.out.find("written past"), std::string::npos) << unmapped.out;
    const auto low = run_runner(args + lines{"--panel=700x1", "--", tool_path("fbpoke"), "0x40", "p", "1,0"});
    EXPECT_EQ(low.status, 0);
    EXPECT_NE(low.out.find("screen with its refresh requests written to"), std::string::npos) << low.out << low.err;
}

}  // namespace
