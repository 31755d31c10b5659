// The device emulator by itself, driven by the probe: what each device answers,
// what the log records, how failures are injected, and that the mapping is
// guarded, on every ABI the suite runs against.
#include "harness.h"

#include "device_set.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using lines = std::vector<std::string>;

#define SKIP_IF_ABSENT()                                                                                               \
    if (testing::Test::IsSkipped())                                                                                    \
        return;

const std::string var_800x600_16 =
    "xres=800 yres=600 xres_virtual=800 yres_virtual=600 xoffset=0 yoffset=0 bits_per_pixel=8 grayscale=1 "
    "red=11/5/0 green=5/6/0 blue=0/5/0 transp=0/0/0 nonstd=0 activate=0 height=90 width=120 accel_flags=0 "
    "pixclock=40000 left_margin=40 right_margin=40 upper_margin=10 lower_margin=10 hsync_len=20 vsync_len=5 "
    "sync=0 vmode=0 rotate=0 colorspace=0 reserved=0,0,0,0";

TEST(emulator, framebuffer_set_up_and_depth_change)
{
    const auto r = run_tool({.tool = "probe", .args = {"fb", "unmap"}});
    SKIP_IF_ABSENT();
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
    // The depth change outlives the run.
    EXPECT_EQ(r.file(device_set::fb_state_file),
              "fb0 xres 800 yres 600 xres_virtual 800 yres_virtual 600 xoffset 0 yoffset 0 bits_per_pixel 8 "
              "grayscale 1 line_length 800 smem_len 960000\n");
}

TEST(emulator, geometry_after_the_depth_change_is_the_device_sets)
{
    const auto r = run_tool(
        {.tool = "probe",
         .args = {"fb"},
         .devices = {"--panel=758x400", "--after-virtual=760x404", "--after-smem=300000", "--after-line-length=768"}});
    SKIP_IF_ABSENT();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "fb 758 400 760 404 8 1 768 300000\n");
    EXPECT_EQ(r.log.back(), "mmap /dev/fb0 len=300000 prot=READ|WRITE flags=SHARED offset=0 hint=none = ok");
}

// Stores land in fb0.raw at their offsets; a store just past the mapping
// either faults in the guard page or shows in the canary bytes.
TEST(emulator, mapping_is_backed_by_the_file_and_guarded)
{
    const auto pokes = run_tool(
        {.tool = "probe", .args = {"fb", "poke", "0", "0x11", "poke", "959999", "0x22"}, .devices = {"--fill=0x80"}});
    SKIP_IF_ABSENT();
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

TEST(emulator, framebuffer_calls_fail_on_request)
{
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        const auto r = run_tool({.tool = "probe", .args = {"fb"}, .devices = c.devices});
        SKIP_IF_ABSENT();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);
        ASSERT_FALSE(r.log.empty());
        EXPECT_EQ(r.log.back(), c.last_log);
    }
}

TEST(emulator, refresh_requests_are_logged_field_by_field)
{
    const auto r = run_tool(
        {.tool = "probe",
         .args = {"refresh", "1156", "-2", "3", "0", "2147483647", "refresh", "4", "0", "801", "0", "601", "close"},
         .devices = {"--fail=ioctl:0x402,/dev/disp,EIO,2"}});
    SKIP_IF_ABSENT();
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

TEST(emulator, touch_script_drives_waits_and_reads)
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
    SKIP_IF_ABSENT();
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
TEST(emulator, touch_script_that_runs_out_kills_the_run)
{
    const auto r = run_tool({.tool = "probe", .args = {"touch", "3"}, .touch = "E: 0.0 0003 0000 5\n"});
    SKIP_IF_ABSENT();
    EXPECT_EQ(r.status, 128 + 15);
    EXPECT_EQ(r.out, "select 1\nevent 3 0 5 at 0.000000\n");
    EXPECT_EQ(r.log.back(), "touch script ended: signal 15");
}

// A recording of a real type-A touchscreen replays event for event.
TEST(emulator, replays_an_evemu_recording)
{
    std::string script = recording("ntrig-type-a.1-finger-drag.events");
    script += "end eof\n";
    const auto r = run_tool({.tool = "probe", .args = {"touch", "956"}, .touch = script});
    SKIP_IF_ABSENT();
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.starts_with("select 1\nevent 3 0 205 at 1357751027.090934\n")) << r.out.substr(0, 80);
    EXPECT_TRUE(r.out.ends_with("\nevent 0 0 0 at 1357751028.658042\nselect 1\nread 0\n"))
        << r.out.substr(r.out.size() - 80);
    // 955 events, each one wait and one read.
    EXPECT_EQ(r.log.size(), 1u + 2u * 956u);
}

TEST(emulator, time_and_sleep_answer_at_once)
{
    const auto r = run_tool({.tool = "probe", .args = {"time", "sleep", "2"}, .devices = {"--time=1234567890"}});
    SKIP_IF_ABSENT();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "time 1234567890\nsleep 0\n");
    EXPECT_EQ(r.log, (lines{"time = 1234567890", "sleep 2"}));
}

}  // namespace
