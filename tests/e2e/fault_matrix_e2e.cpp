// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The fault matrix: every device call of each tool made to fail in turn, with
// the errno values that real drivers give. For each: the message byte for
// byte with the C library's own text, the exit status, and that everything
// acquired was released, in reverse order.
#include "errno_names.h"
#include "fbpoke_log.h"
#include "harness.h"

#include <cctype>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using fault_matrix = e2e_test;

using namespace fbpoke_log;

// What real drivers answer; their names are the emulator's (errno_names.h).
const int errno_values[] = {ENOENT, EACCES, ENODEV, EIO, EINVAL, ENOMEM, EINTR, EBUSY};

std::string name_of(int error) { return std::string(errno_text_name(error)); }

std::string device_of(const std::string& line, std::size_t skip)
{
    const std::size_t end = line.find(' ', skip);
    return line.substr(skip, end - skip);
}

// Every descriptor that opened and the mapping, if made, are released once
// each, the last acquired first. A failed close still releases.
testing::AssertionResult released_in_reverse(const lines& log)
{
    std::vector<std::string> held;
    for (const auto& line : log) {
        const bool ok = line.find(" = ok") != std::string::npos;
        if (line.rfind("open ", 0) == 0 && ok) {
            held.push_back(device_of(line, 5));
        } else if (line.rfind("mmap ", 0) == 0 && ok) {
            held.push_back("mapping of " + device_of(line, 5));
        } else if (line.rfind("close ", 0) == 0 || line.rfind("munmap ", 0) == 0) {
            const bool unmap = line[0] == 'm';
            const std::string what = unmap ? "mapping of " + device_of(line, 7) : device_of(line, 6);
            if (held.empty() || held.back() != what)
                return testing::AssertionFailure()
                       << "released " << what << " while holding " << (held.empty() ? "nothing" : held.back());
            held.pop_back();
        }
    }
    if (!held.empty())
        return testing::AssertionFailure() << held.back() << " never released";
    return testing::AssertionSuccess();
}

std::string failure(const char* what, int error) { return std::string(what) + "\u2013" + std::strerror(error) + ".\n"; }

struct fbpoke_call {
    const char* rule;  // runner --fail without its errno: CALL,DEVICE[,N] is rebuilt below
    const char* device;
    int nth;
    const char* message;  // prefix of the failure message; null: none
    int status;
};

// The calls of a run with no arguments, in the order they are made.
const fbpoke_call set_up_calls[] = {
    {"open", "/dev/fb0", 1, "Unable to open framebuffer device", 1},
    {"ioctl:FBIOGET_FSCREENINFO", "/dev/fb0", 1, "Unable to get framebuffer fixed information", 1},
    {"ioctl:FBIOGET_VSCREENINFO", "/dev/fb0", 1, "Unable to get framebuffer variable information", 1},
    {"ioctl:FBIOPUT_VSCREENINFO", "/dev/fb0", 1, "Unable to put framebuffer variable information", 1},
    {"ioctl:FBIOGET_FSCREENINFO", "/dev/fb0", 2, "Unable to get framebuffer fixed information", 1},
    {"ioctl:FBIOGET_VSCREENINFO", "/dev/fb0", 2, "Unable to get framebuffer variable information", 1},
    {"mmap", "/dev/fb0", 1, "Unable to map framebuffer memory", 1},
    {"open", "/dev/disp", 1, "Unable to open framebuffer control", 2},
    {"open", "/dev/input/event2", 1, "Unable to open touchscreen", 0},
    {"close", "/dev/input/event2", 1, nullptr, 0},
    {"close", "/dev/disp", 1, nullptr, 0},
    {"munmap", "/dev/fb0", 1, nullptr, 0},
    {"close", "/dev/fb0", 1, nullptr, 0},
};

// One test per call, so that the rows run side by side.
class fbpoke_start_up : public e2e_test, public testing::WithParamInterface<fbpoke_call> {};

TEST_P(fbpoke_start_up, fails_with_each_errno_and_releases_in_reverse)
{
    const fbpoke_call& call = GetParam();
    for (const int error : errno_values) {
        const std::string rule = std::string("--fail=") + call.rule + "," + call.device + "," + name_of(error) + "," +
                                 std::to_string(call.nth);
        SCOPED_TRACE(rule);
        const auto r = run_tool({.tool = "fbpoke", .devices = {"--panel=16x8", rule}});
        EXPECT_EQ(r.status, call.status);
        EXPECT_EQ(r.out, "");
        std::string err = call.message == nullptr ? "" : failure(call.message, error);
        if (std::strcmp(call.device, "/dev/input/event2") == 0 && call.message != nullptr)
            err += "Touchscreen poke mode won\u2019t be available.\n";
        EXPECT_EQ(r.err, err);
        EXPECT_TRUE(released_in_reverse(r.log));
        bool failed_in_log = false;
        for (const auto& line : r.log)
            failed_in_log = failed_in_log || line.ends_with("= -1 " + name_of(error));
        EXPECT_TRUE(failed_in_log);
    }
}

// "ioctl_FBIOGET_VSCREENINFO_fb0_2": the call, the device's last name, the count.
std::string row_name(const testing::TestParamInfo<fbpoke_call>& row)
{
    const std::string device = row.param.device;
    std::string name =
        std::string(row.param.rule) + "_" + device.substr(device.rfind('/') + 1) + "_" + std::to_string(row.param.nth);
    for (char& c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0)
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(fault_matrix, fbpoke_start_up, testing::ValuesIn(set_up_calls), row_name);

// Failing refreshes change nothing in any mode; one test per errno.
class failing_refreshes : public e2e_test, public testing::WithParamInterface<int> {};

TEST_P(failing_refreshes, are_not_failures)
{
    const std::string error = name_of(GetParam());
    const std::string bmp = scratch_file("fault.bmp", "BM" + std::string(100, '\0'));
    const lines runs[] = {{"b", "p", "1,1:2,2-5,2"}, {"d", bmp}, {"b"}};
    for (const auto& args : runs) {
        SCOPED_TRACE(testing::Message() << args[0] << (args.size() > 1 ? " " + args[1] : std::string()) << " "
                                        << error);
        const auto r = run_tool({.tool = "fbpoke",
                                 .args = args,
                                 .devices = {"--panel=16x8", "--fail=ioctl:0x402,/dev/disp," + error},
                                 .touch = "E: 0.0 0000 0002 0\nend fail EIO\n"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, args.size() == 1 ? "Unable to wait for events\u2013Input/output error.\n" : "");
        EXPECT_TRUE(released_in_reverse(r.log));
        std::size_t refused = 0;
        for (const auto& line : r.log)
            refused += line.rfind("ioctl /dev/disp", 0) == 0 && line.ends_with("= -1 " + error);
        EXPECT_EQ(refused, args.size() == 1 ? 5u : 1u);
    }
}

std::string errno_row_name(const testing::TestParamInfo<int>& row) { return name_of(row.param); }

INSTANTIATE_TEST_SUITE_P(fault_matrix, failing_refreshes, testing::ValuesIn(errno_values), errno_row_name);

// The touchscreen's wait and read, failing with each errno.
TEST_F(fault_matrix, touchscreen_waits_and_reads)
{
    const std::string n = std::to_string(event_size());
    const std::string script = "E: 0.0 0000 0002 0\nE: 0.0 0000 0002 0\nend fail EIO\n";
    for (std::size_t e = 0; e < std::size(errno_values); ++e) {
        const std::string error = name_of(errno_values[e]);
        SCOPED_TRACE(error);
        const auto wait = run_tool({.tool = "fbpoke",
                                    .args = {"b"},
                                    .devices = {"--panel=16x8", "--fail=select,/dev/input/event2," + error + ",1"},
                                    .touch = script});
        EXPECT_EQ(wait.status, 0);
        EXPECT_EQ(wait.out, "");
        EXPECT_EQ(wait.err, failure("Unable to wait for events", errno_values[e]));
        EXPECT_TRUE(released_in_reverse(wait.log));

        // An interrupted read drops its event and the mode goes on; any other
        // error means the touchscreen is gone, and the mode ends.
        const auto read = run_tool({.tool = "fbpoke",
                                    .args = {"b"},
                                    .devices = {"--panel=16x8", "--fail=read,/dev/input/event2," + error + ",1"},
                                    .touch = script});
        const std::string short_read = "Unable to read a full input event of " + n + " bytes: only got -1 bytes.\n";
        EXPECT_EQ(read.status, 0);
        if (errno_values[e] == EINTR) {
            // The interrupted read took nothing: both events still come.
            EXPECT_EQ(read.out, "Point: 0\u00D70\nPoint: 0\u00D70\n");
            EXPECT_EQ(read.err, short_read + "Unable to wait for events\u2013Input/output error.\n");
        } else {
            EXPECT_EQ(read.out, "");
            EXPECT_EQ(read.err, short_read);
        }
        EXPECT_TRUE(released_in_reverse(read.log));
    }
}

// The touchscreen unplugged in the middle of a run.
TEST_F(fault_matrix, touchscreen_disappears_mid_run)
{
    const std::string n = std::to_string(event_size());
    const auto r = run_tool({.tool = "fbpoke",
                             .args = {"b"},
                             .devices = {"--panel=16x8"},
                             .touch = "E: 0.0 0003 0035 3\nE: 0.0 0000 0002 0\nreadfail ENODEV\nE: 0.0 0000 0002 0\n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Point: 3\u00D70\n");
    EXPECT_EQ(r.err, "Unable to read a full input event of " + n + " bytes: only got -1 bytes.\n");
    EXPECT_TRUE(released_in_reverse(r.log));
    EXPECT_EQ(lines(r.log.end() - 4, r.log.end()), teardown(256));
}

TEST_F(fault_matrix, mmcnotify_driver_calls)
{
    const lines event = {"ACTION=add", "DEVNAME=/dev/mmcblk0", "DEVTYPE=disk"};
    for (const int value : errno_values)
        for (const auto& [call, status] : {std::pair<const char*, int>{"open", 0}, {"ioctl", 0}, {"close", 255}}) {
            const std::string error = name_of(value);
            SCOPED_TRACE(testing::Message() << call << " " << error);
            const auto r = run_tool({.tool = "mmcnotify",
                                     .env = event,
                                     .devices = {std::string("--fail=") + call + ",/dev/kelm," + error}});
            EXPECT_EQ(r.status, status);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(released_in_reverse(r.log));
            EXPECT_EQ(r.log.size(), std::strcmp(call, "open") == 0 ? 1u : 3u);
        }
}

}  // namespace
