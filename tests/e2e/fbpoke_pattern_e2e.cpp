// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// fbpoke's pattern mode and touchscreen poke mode.
#include "fbpoke_log.h"
#include "harness.h"
#include "pattern_model.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using fbpoke_pattern = e2e_test;
using fbpoke_touch = e2e_test;

using namespace fbpoke_log;

// The pattern as it must appear in memory of `length` bytes that the black
// flash left at 0x00.
std::string expected_pattern(std::size_t length, unsigned xv, unsigned yv, unsigned cs, unsigned rs, std::uint32_t ink,
                             bool random_ink)
{
    std::string memory(length, '\0');
    // The ink is a callback so that random ink can differ from one call to the next. random() goes
    // on from the state the caller left, so the caller has to seed it just before.
    model_pattern(memory, xv, yv, cs, rs, [&] { return random_ink ? static_cast<std::uint32_t>(random()) : ink; });
    return memory;
}

// One run of pattern mode and the values the model needs to predict its third frame. xv and yv
// must match the --panel option and smem the memory that the device options leave; cs and rs are
// the steps that the letters in the second argument should produce.
struct pattern_case {
    const char* what;
    lines args;
    lines devices;  // besides the frames and a missing touchscreen
    unsigned xv, yv, smem;
    unsigned cs, rs;
    std::uint32_t ink;
    bool random_ink;
};

// Ink letters combine by OR: b is 0xFF, g 0x0000FF00, r 0x00FF0000 and a 0xFF000000, so "brag"
// gives 0xFFFFFFFF. In the second argument x sets cs to 2 and X to 4, y and Y do the same for rs,
// and the capital wins in either order, as "xX" and "Yy" show. Sizes such as 255 and 301 are no
// multiple of four, so the memory ends inside a 32-bit store.
const pattern_case patterns[] = {
    {"b, steps 1: memory ends inside the pattern", {"b"}, {"--panel=16x8"}, 16, 8, 256, 1, 1, 0xFF, false},
    {"room for the whole pattern", {"brag"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 1, 1, 0xFFFFFFFF, false},
    {"x", {"0x12345678", "x"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 2, 1, 0x12345678, false},
    {"y", {"r", "y"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 1, 2, 0x00FF0000, false},
    {"X over x", {"a", "xX"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 4, 1, 0xFF000000, false},
    {"Y over y", {"g", "Yy"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 1, 4, 0x0000FF00, false},
    {"x and y", {"bv", "yx"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 2, 2, 0x0000FFFF, false},
    {"X and Y, p among them", {"b", "XYp"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 4, 4, 0xFF, false},
    {"758 wide with X", {"b", "X"}, {"--panel=758x4", "--smem=12160"}, 758, 4, 12160, 4, 1, 0xFF, false},
    {"memory ends inside a store",
     {"0x7FFFFFFF"},
     {"--panel=16x8", "--after-smem=255"},
     16,
     8,
     255,
     1,
     1,
     0x7FFFFFFF,
     false},
    {"ink 0", {"0"}, {"--panel=16x8"}, 16, 8, 256, 1, 1, 0, false},
    {"random ink from the time", {".", "x"}, {"--panel=16x8", "--smem=600"}, 16, 8, 600, 2, 1, 0, true},
    {"random ink, memory ends inside", {"."}, {"--panel=16x8", "--after-smem=301"}, 16, 8, 301, 1, 1, 0, true},
};

TEST_F(fbpoke_pattern, flashes_lays_the_pattern_and_clears)
{
    for (const auto& c : patterns) {
        SCOPED_TRACE(c.what);
        lines devices = c.devices;
        devices.emplace_back("--frames");
        // Without a touchscreen the run ends after the pattern; with one, poke mode would follow
        // and wait for events.
        devices.emplace_back("--absent=/dev/input/event2");
        const auto r = run_tool({.tool = "fbpoke", .args = c.args, .devices = devices});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, no_touchscreen);
        const long w = c.xv + 1, h = c.yv + 1;
        ASSERT_GE(r.log.size(), 10u);
        // Cuts off the ten start-up lines and the three teardown lines, one fewer than usual
        // because no touchscreen was opened. What stays is the drawing sequence.
        lines middle(r.log.begin() + 10, r.log.end() - 3);
        // Two full refreshes for the white and black flash, a grey one for the pattern, the pause,
        // and a grey one for the final clearing. The four frames checked below are the memory at
        // these refreshes, in the same order.
        EXPECT_EQ(middle, (lines{refresh(full, 0, w, 0, h), refresh(full, 0, w, 0, h), refresh(grey, 0, w, 0, h),
                                 "sleep 2", refresh(grey, 0, w, 0, h)}));
        EXPECT_EQ(r.file("frame-1.raw"), std::string(c.smem, '\xFF'));
        EXPECT_EQ(r.file("frame-2.raw"), std::string(c.smem, '\0'));
        // The emulated clock gives 1700000000 as the time, which fbpoke uses as its seed. Seeding
        // the same generator here makes the model draw the same inks; a call to random() in
        // between would shift the sequence.
        srandom(1700000000);
        EXPECT_EQ(r.file("frame-3.raw"), expected_pattern(c.smem, c.xv, c.yv, c.cs, c.rs, c.ink, c.random_ink));
        EXPECT_EQ(r.file("frame-4.raw"), std::string(c.smem, '\xFF'));
        // Nothing past the memory: the canary up to the page end is intact.
        EXPECT_EQ(r.framebuffer().find_first_not_of('\xA5', c.smem), std::string::npos);
    }
}

TEST_F(fbpoke_pattern, empty_argument_and_zero_sizes_still_refresh_and_pause)
{
    // A panel of 0 x 0 has no memory of its own size, so --smem gives it 64 bytes that the flashes
    // can still fill.
    const auto r = run_tool({.tool = "fbpoke",
                             .args = {""},
                             .devices = {"--panel=0x0", "--smem=64", "--frames", "--absent=/dev/input/event2"}});
    EXPECT_EQ(r.status, 0);
    lines middle(r.log.begin() + 10, r.log.end() - 3);
    // The ends are the width and height plus one, so a zero size gives 0 to 1 rather than an empty
    // range.
    EXPECT_EQ(middle, (lines{refresh(full, 0, 1, 0, 1), refresh(full, 0, 1, 0, 1), refresh(grey, 0, 1, 0, 1), "sleep 2",
                             refresh(grey, 0, 1, 0, 1)}));
    // No pattern is laid on a panel without columns or rows: the third frame is still the black of
    // the flash.
    EXPECT_EQ(r.file("frame-3.raw"), std::string(64, '\0'));
}

// ---- touchscreen poke mode ----

constexpr unsigned panel_smem = 256;  // 16 x 8 at 16 bits; 16 x 16 rows at 8 bits

TEST_F(fbpoke_touch, marks_and_reports_every_point)
{
    // Each E line holds a time, then type and code in hex and the value in decimal. Code 0035 sets
    // x and 0036 sets y; 0002 under type 0 is SYN_MT_REPORT, which makes a point of the current
    // position. The position outlives the report, so an event that sets just x keeps the old y.
    const std::string script = "E: 0.0 0000 0002 0\n"  // a report before any position: 0, 0
                               "E: 0.0 0003 0035 5\n"
                               "E: 0.0 0003 0036 3\n"
                               "E: 0.0 0003 0030 7\n"  // touch major: accepted
                               "E: 0.0 0003 0039 1\n"  // tracking id: accepted
                               "E: 0.0 0000 0002 0\n"  // 5, 3
                               "E: 0.0 0000 0000 0\n"  // SYN_REPORT closes nothing
                               "E: 0.0 0003 0035 0\n"
                               "E: 0.0 0000 0002 0\n"   // only x: 0, 3
                               "E: 0.0 0000 0002 0\n"   // empty report: 0, 3 again
                               "E: 0.0 0001 014a 1\n"   // a key
                               "E: 0.0 0003 002f 1\n"   // a slot
                               "E: 0.0 0003 0018 40\n"  // pressure
                               "E: 0.0 0003 0035 15\n"
                               "E: 0.0 0003 0036 15\n"
                               "E: 0.0 0000 0002 0\n"  // the last pixel of memory
                               "E: 0.0 0003 0035 -40\n"
                               "E: 0.0 0003 0036 1000\n"
                               "E: 0.0 0000 0002 0\n"  // far outside
                               "end fail EIO\n";
    // The script's closing wait failure ends the run; this mode has no other normal end than being
    // killed.
    const auto r = run_tool({.tool = "fbpoke", .args = {"b"}, .devices = {"--panel=16x8"}, .touch = script});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Point: 0\u00D70\nPoint: 5\u00D73\nPoint: 0\u00D73\nPoint: 0\u00D73\n"
                     "Point: 15\u00D715\nPoint: -40\u00D71000\n");
    // The messages give the codes in decimal: 014a is 330, 002f is 47 and 0018 is 24.
    EXPECT_EQ(r.err, "Unable to handle event type 1, code 330, value 1.\n"
                     "Unable to handle absolute axis 47, value 1.\n"
                     "Unable to handle absolute axis 24, value 40.\n"
                     "Unable to wait for events\u2013Input/output error.\n");
    const lines refreshes = refreshes_of(r.log);
    // Four refreshes from the pattern mode that runs first, then one for each of the six points.
    ASSERT_EQ(refreshes.size(), 10u);
    // A point refreshes from two before it to three past it, so x = 5 gives 3 to 8. Nothing is
    // clipped to the panel: -40 gives -42 to -37.
    EXPECT_EQ(lines(refreshes.begin() + 4, refreshes.end()),
              (lines{refresh(grey, -2, 3, -2, 3), refresh(grey, 3, 8, 1, 6), refresh(grey, -2, 3, 1, 6),
                     refresh(grey, -2, 3, 1, 6), refresh(grey, 13, 18, 13, 18), refresh(grey, -42, -37, 998, 1003)}));
    EXPECT_EQ(r.log.back(), "close /dev/fb0 = 0");

    // The screen is white but for the pluses, rows 16 bytes apart.
    std::string expected(panel_smem, '\xFF');
    // A plus has arms of two pixels around offset y x 16 + x, so 5, 3 is centred on 53. Offsets
    // are checked against the memory, not the line: at 0, 3 the left arm lands on 46 and 47, the
    // end of the line above. At 0, 0 and 15, 15 the arms outside the memory are dropped, and the
    // point at -40, 1000 leaves no mark.
    for (const int offset : {0,   1,   2,   16,  32,                  // 0, 0
                             51,  52,  53,  54,  55, 21, 37, 69, 85,  // 5, 3
                             46,  47,  48,  49,  50, 16, 32, 64, 80,  // 0, 3
                             253, 254, 255, 239, 223})                // 15, 15
        expected[static_cast<std::size_t>(offset)] = '\0';
    EXPECT_EQ(r.framebuffer().substr(0, panel_smem), expected);
    EXPECT_EQ(r.framebuffer().find_first_not_of('\xA5', panel_smem), std::string::npos);
}

struct read_case {
    const char* what;
    std::string script;
    std::string out;
    std::string err;
};

// A read that comes up short or is interrupted drops its event and the mode
// goes on; a touchscreen that has gone away (end of file, or an error that
// lasts) ends the mode after one message, as a failed wait does.
TEST_F(fbpoke_touch, reads_and_waits_that_fail)
{
    // The message names the size of an input event, which differs between 32-bit and 64-bit tools.
    const std::string n = std::to_string(event_size());
    const std::string short_read = "Unable to read a full input event of " + n + " bytes: only got ";
    const std::string wait_failed = "Unable to wait for events\u2013Input/output error.\n";
    const std::string point = "Point: 0\u00D70\n";
    // The short read uses up the first event, so two reports give one point. The failed reads
    // leave the next event in place, so one report still gives one point. Where the device is
    // gone, the event that follows must not be reported, and no failed wait is added to the
    // message.
    const read_case cases[] = {
        {"short read, then on", "short 7\nE: 0.0 0000 0002 0\nE: 0.0 0000 0002 0\nend fail EIO\n", point,
         short_read + "7 bytes.\n" + wait_failed},
        {"interrupted read, then on", "readfail EINTR\nE: 0.0 0000 0002 0\nend fail EIO\n", point,
         short_read + "-1 bytes.\n" + wait_failed},
        {"no data yet, then on", "readfail EAGAIN\nE: 0.0 0000 0002 0\nend fail EIO\n", point,
         short_read + "-1 bytes.\n" + wait_failed},
        {"device gone: end of file", "eof\nE: 0.0 0000 0002 0\n", "", short_read + "0 bytes.\n"},
        {"device gone: unplugged", "readfail ENODEV\nE: 0.0 0000 0002 0\n", "", short_read + "-1 bytes.\n"},
        {"device gone: read error", "readfail EIO\nE: 0.0 0000 0002 0\n", "", short_read + "-1 bytes.\n"},
        {"wait interrupted", "selectfail EINTR\nE: 0.0 0000 0002 0\n", "",
         "Unable to wait for events\u2013Interrupted system call.\n"},
        {"wait returns 0, then on", "select0\nE: 0.0 0000 0002 0\nend fail EIO\n", point, wait_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_tool({.tool = "fbpoke", .args = {"b"}, .devices = {"--panel=16x8"}, .touch = c.script});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // However the mode ends, the touchscreen and the other devices are released in the usual
        // order.
        EXPECT_EQ(lines(r.log.end() - 4, r.log.end()), teardown(panel_smem));
    }
}

// Started with more descriptors open than select can wait on: the mode ends
// with a message instead of writing past its descriptor set.
TEST_F(fbpoke_touch, touchscreen_beyond_the_reach_of_select)
{
    // select's descriptor set holds 1024 descriptors, so with 1100 more open the touchscreen gets
    // a number that does not fit.
    const auto r = run_tool({.tool = "fbpoke",
                             .args = {"b"},
                             .devices = {"--panel=16x8", "--extra-fds=1100"},
                             .touch = "E: 0.0 0000 0002 0\n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Unable to wait for events\u2013Invalid argument.\n");
    EXPECT_EQ(lines(r.log.end() - 4, r.log.end()), teardown(panel_smem));
}

// Killing the run is how this mode normally ends: every point printed before
// has reached standard output.
TEST_F(fbpoke_touch, points_reach_standard_output_before_the_kill)
{
    // The script has no closing failure, so after the point the tool waits until it is killed.
    const auto r = run_tool({.tool = "fbpoke",
                             .args = {"b"},
                             .devices = {"--panel=16x8"},
                             .touch = "E: 0.0 0003 0035 4\nE: 0.0 0003 0036 2\nE: 0.0 0000 0002 0\n"});
    // 15 is SIGTERM; 128 plus the signal number is the usual way to report a death by signal.
    EXPECT_EQ(r.status, 128 + 15);
    // Standard output is a file here, which stdio buffers in full, so the point is lost unless it
    // is flushed before the kill.
    EXPECT_EQ(r.out, "Point: 4\u00D72\n");
}

TEST_F(fbpoke_touch, replays_real_touchscreens)
{
    const std::string ntrig = recording("ntrig-type-a.2-fingers-touch-release.events") + "end fail EIO\n";
    const std::string quanta = recording("quanta-no-mt-report.touch-on-left.events") + "end fail EIO\n";
    const auto two = run_tool({.tool = "fbpoke", .args = {"b"}, .devices = {"--panel=800x600"}, .touch = ntrig});
    EXPECT_EQ(two.status, 0);
    // One point per SYN_MT_REPORT, in the device's own coordinates.
    std::size_t reports = 0;
    // The spaces on both sides keep the match to a whole type and code, so the digits of another
    // field are not counted.
    for (std::size_t at = ntrig.find(" 0000 0002 "); at != std::string::npos; at = ntrig.find(" 0000 0002 ", at + 1))
        ++reports;
    std::size_t points = 0;
    for (std::size_t at = two.out.find("Point: "); at != std::string::npos; at = two.out.find("Point: ", at + 1))
        ++points;
    EXPECT_EQ(points, reports);
    // Keeps the comparison above from passing on two zeros.
    EXPECT_GT(points, 100u);

    const auto none = run_tool({.tool = "fbpoke", .args = {"b"}, .devices = {"--panel=800x600"}, .touch = quanta});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "");  // no SYN_MT_REPORT: no point
    // Every key event is refused; positions and tracking ids are taken.
    EXPECT_EQ(none.err, "Unable to handle event type 1, code 330, value 1.\n"
                        "Unable to handle event type 1, code 330, value 0.\n"
                        "Unable to wait for events\u2013Input/output error.\n");
}

}  // namespace
