// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// fbpoke's driver: start-up order, set-up failures, teardown, exit statuses.
#include "fbpoke_log.h"
#include "harness.h"

#include "device_set.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using fbpoke = e2e_test;

using namespace fbpoke_log;

const lines small_panel = {"--panel=16x8"};  // 16 bits per pixel: 256 bytes of memory
constexpr unsigned small_smem = 256;

TEST_F(fbpoke, no_arguments_sets_up_and_releases_everything)
{
    // With no arguments the run is set-up and teardown alone, which makes it the baseline for the
    // logs that other tests here build from start_up and teardown.
    const auto r = run_tool({.tool = "fbpoke", .devices = small_panel});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.log, start_up(16, 8, small_smem) + teardown(small_smem));
    // The depth change stays; nothing was drawn.
    EXPECT_NE(r.file(device_set::fb_state_file).find("bits_per_pixel 8 grayscale 1"), std::string::npos);
    // Only the first 256 bytes are the panel's memory, so the comparison is cut there rather than
    // made on the whole file.
    EXPECT_EQ(r.framebuffer().substr(0, small_smem), std::string(small_smem, '\0'));
}

// Started with descriptors 0, 1 and 2 closed, fbpoke first opens them on
// /dev/null: its devices get descriptors above them (the log names a device
// descriptor only when it is 0, 1 or 2), and no report lands on a device.
TEST_F(fbpoke, closed_standard_descriptors_are_opened_first)
{
    const auto r = run_tool(
        {.tool = "fbpoke", .args = {"d", "/nonexistent/picture.bmp"}, .devices = small_panel, .close_std_fds = true});
    // The picture is looked for only after set-up, so the missing file gives status 10 and a
    // complete log, with every device released. Reports go to /dev/null in this run, which leaves
    // the status and the log to check.
    EXPECT_EQ(r.status, 10);
    EXPECT_EQ(r.log, start_up(16, 8, small_smem) + teardown(small_smem));
}

// A person's first question at a shell: answered before any device is
// touched, for exactly these first arguments; "-h" is still an ink.
TEST_F(fbpoke, help_and_version_touch_no_device)
{
    // One question to one tool, with the exact text expected on standard output.
    struct answer_case {
        const char* tool;
        const char* argument;
        std::string out;
    };
    // PANEL_VERSION must be a string literal, since it is joined to its neighbours at compile
    // time.
    const answer_case cases[] = {
        {"fbpoke", "--version", "fbpoke " PANEL_VERSION "\n"},
        {"fbpoke", "--help",
         "usage: fbpoke                 set up the panel's devices and release them\n"
         "       fbpoke [INK [STEPS]]    test pattern, then touchscreen poke mode\n"
         "       fbpoke INK p LIST       coordinate poke mode\n"
         "       fbpoke d FILE           show a BMP file\n"
         "       fbpoke --help | --version\n"},
        {"mmcnotify", "--version", "mmcnotify " PANEL_VERSION "\n"},
        {"mmcnotify", "--help",
         "usage: mmcnotify    (run by the hot-plug mechanism, with ACTION, DEVNAME and DEVTYPE set)\n"
         "       mmcnotify --help | --version\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.argument);
        // The extra arguments and the event are bait. "p" and "1,1" would follow an ink, and the
        // disk event is one that makes mmcnotify call its driver, so an empty log shows that the
        // first argument alone decided.
        const auto r = run_tool({.tool = c.tool,
                                 .args = {c.argument, "p", "1,1"},
                                 .env = {"ACTION=add", "DEVNAME=/dev/mmcblk0", "DEVTYPE=disk"},
                                 .devices = small_panel});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.log.empty());
    }
    // Without a touchscreen the run ends after the test pattern; with one, poke mode would follow
    // and wait for events.
    const auto ink =
        run_tool({.tool = "fbpoke", .args = {"-h"}, .devices = {"--panel=16x8", "--absent=/dev/input/event2"}});
    EXPECT_EQ(ink.status, 0);
    // Lines are matched by their start alone, so a refresh counts whatever its result.
    const auto refreshes = std::count_if(ink.log.begin(), ink.log.end(),
                                         [](const std::string& line) { return line.starts_with("ioctl /dev/disp"); });
    EXPECT_EQ(refreshes, 4);  // the pattern's white, black, pattern and white
}

TEST_F(fbpoke, missing_touchscreen_only_warns)
{
    const auto r = run_tool({.tool = "fbpoke", .devices = {"--panel=16x8", "--absent=/dev/input/event2"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, no_touchscreen);
    auto expected = start_up(16, 8, small_smem);
    // Opening the touchscreen is the last step of start-up, so only the final line changes. The
    // false passed to teardown leaves out the close of a descriptor that was never obtained.
    expected.back() = "open /dev/input/event2 O_RDONLY = -1 ENOENT";
    EXPECT_EQ(r.log, expected + teardown(small_smem, false));
}

// One way for set-up to fail. The expected log is the first log_lines_kept lines of a normal
// start-up followed by log_end, which holds the failing call and then the releases.
struct set_up_case {
    const char* what;
    lines devices;
    const char* message;
    int status;
    // The normal log has one line before the framebuffer is opened, so even a failed open keeps 1.
    // The second fixed read keeps 5: that line, the open, both first reads and the depth change.
    std::size_t log_lines_kept;  // of the normal start-up
    lines log_end;
};

// Status 1 stands for a failed framebuffer step and 2 for the display control. The memory is
// unmapped only in the display control rows, because only there had the mapping been made; a
// failed framebuffer open has nothing to close. The depth row takes the normal log line and swaps
// its last three characters, the result, for the error.
const set_up_case set_up_failures[] = {
    {"no framebuffer",
     {"--absent=/dev/fb0"},
     "Unable to open framebuffer device\u2013No such file or directory.\n",
     1,
     1,
     {"open /dev/fb0 O_RDWR = -1 ENOENT"}},
    {"framebuffer refused",
     {"--fail=open,/dev/fb0,EACCES"},
     "Unable to open framebuffer device\u2013Permission denied.\n",
     1,
     1,
     {"open /dev/fb0 O_RDWR = -1 EACCES"}},
    {"first fixed read",
     {"--fail=ioctl:FBIOGET_FSCREENINFO,/dev/fb0,EIO,1"},
     "Unable to get framebuffer fixed information\u2013Input/output error.\n",
     1,
     2,
     {"ioctl /dev/fb0 FBIOGET_FSCREENINFO = -1 EIO", "close /dev/fb0 = 0"}},
    {"first variable read",
     {"--fail=ioctl:FBIOGET_VSCREENINFO,/dev/fb0,ENODEV,1"},
     "Unable to get framebuffer variable information\u2013No such device.\n",
     1,
     3,
     {"ioctl /dev/fb0 FBIOGET_VSCREENINFO = -1 ENODEV", "close /dev/fb0 = 0"}},
    {"second fixed read",
     {"--fail=ioctl:FBIOGET_FSCREENINFO,/dev/fb0,EIO,2"},
     "Unable to get framebuffer fixed information\u2013Input/output error.\n",
     1,
     5,
     {"ioctl /dev/fb0 FBIOGET_FSCREENINFO = -1 EIO", "close /dev/fb0 = 0"}},
    {"second variable read",
     {"--fail=ioctl:FBIOGET_VSCREENINFO,/dev/fb0,EINVAL,2"},
     "Unable to get framebuffer variable information\u2013Invalid argument.\n",
     1,
     6,
     {"ioctl /dev/fb0 FBIOGET_VSCREENINFO = -1 EINVAL", "close /dev/fb0 = 0"}},
    {"depth refused",
     {"--fail=ioctl:FBIOPUT_VSCREENINFO,/dev/fb0,EINVAL"},
     "Unable to put framebuffer variable information\u2013Invalid argument.\n",
     1,
     4,
     {put_var(16, 8, 16, 8).replace(put_var(16, 8, 16, 8).size() - 3, 3, "= -1 EINVAL"), "close /dev/fb0 = 0"}},
    {"mapping refused",
     {"--fail=mmap,/dev/fb0,ENOMEM"},
     "Unable to map framebuffer memory\u2013Cannot allocate memory.\n",
     1,
     7,
     {mmap_line(small_smem, "= -1 ENOMEM"), "close /dev/fb0 = 0"}},
    {"no display control",
     {"--absent=/dev/disp"},
     "Unable to open framebuffer control\u2013No such file or directory.\n",
     2,
     8,
     {"open /dev/disp O_RDWR = -1 ENOENT", "munmap /dev/fb0 len=256 = 0", "close /dev/fb0 = 0"}},
    {"display control busy",
     {"--fail=open,/dev/disp,EBUSY"},
     "Unable to open framebuffer control\u2013Device or resource busy.\n",
     2,
     8,
     {"open /dev/disp O_RDWR = -1 EBUSY", "munmap /dev/fb0 len=256 = 0", "close /dev/fb0 = 0"}},
};

TEST_F(fbpoke, set_up_failures_release_what_was_acquired)
{
    for (const auto& c : set_up_failures) {
        SCOPED_TRACE(c.what);
        lines devices = small_panel;
        // The fault options are added to the normal panel, so that everything before the failing
        // call behaves as usual.
        devices.insert(devices.end(), c.devices.begin(), c.devices.end());
        // Every mode gives the same answer: nothing runs after a failed set-up.
        for (const auto& args : {lines{}, lines{"b"}, lines{"b", "p", "1,1"}, lines{"d", "/nonexistent"}}) {
            const auto r = run_tool({.tool = "fbpoke", .args = args, .devices = devices});
            // The missing picture would give status 10 if the tool got as far as looking for it;
            // status 1 or 2 shows that it stopped in set-up.
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.message);
            lines expected = start_up(16, 8, small_smem);
            // The count must not exceed the length of the normal start-up, or resize would pad the
            // log with empty lines and the comparison would fail.
            expected.resize(c.log_lines_kept);
            EXPECT_EQ(r.log, expected + c.log_end);
        }
    }
}

TEST_F(fbpoke, memory_of_length_zero_cannot_be_mapped)
{
    // The length becomes zero only after the depth change, so the tool meets it in its second
    // fixed read; mmap refuses a zero length with EINVAL.
    const auto r = run_tool({.tool = "fbpoke", .devices = {"--panel=16x8", "--after-smem=0"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Unable to map framebuffer memory\u2013Invalid argument.\n");
    // No unmapping may follow a mapping that failed: the last act is closing the framebuffer.
    EXPECT_EQ(r.log.back(), "close /dev/fb0 = 0");
}

// The geometry read back after the depth change is the one that counts.
TEST_F(fbpoke, uses_the_geometry_read_after_the_depth_change)
{
    // The length 300 matches neither the old 256 bytes nor the new 20 * 10 = 200 pixels, so the
    // mapping can only have taken it from the second read.
    const auto r =
        run_tool({.tool = "fbpoke",
                  .args = {"b", "p", "0,0"},
                  .devices = {"--panel=16x8", "--after-panel=12x6", "--after-virtual=20x10", "--after-smem=300"}});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has_line(r.log, mmap_line(300)));
    // The box starts from the new visible resolution: left 12 and top 6 narrowed to the point.
    EXPECT_EQ(refreshes_of(r.log), lines{refresh(mono, 0, 1, 0, 1)});
    // Stops the test on a short log, where end() - 2 would point before the beginning.
    ASSERT_GE(r.log.size(), 2u);
    // The unmapping must use the same new length, 300, as the mapping.
    EXPECT_EQ(lines(r.log.end() - 2, r.log.end()), (lines{"munmap /dev/fb0 len=300 = 0", "close /dev/fb0 = 0"}));
}

}  // namespace
