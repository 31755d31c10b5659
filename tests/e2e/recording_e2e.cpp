// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// devemu --record and --replay: a run on the machine's own devices recorded,
// and a recorded board emulated again.

#include "device_log.h"
#include "harness.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class recording : public e2e_test {};

// The runner with the build under test's options, then these.
runner_result runner(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"--quiet"};
    for (const auto& option : target_options())
        all.push_back(option);
    for (const auto& arg : args)
        all.push_back(arg);
    return run_runner(all);
}

void write_text(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
}

// The device log's lines without their process numbers.
std::vector<std::string> log_lines(const std::string& dir)
{
    std::vector<std::string> lines;
    for (auto& entry : raw_log(dir))
        lines.push_back(entry.line);
    return lines;
}

constexpr const char* no_framebuffer = "Unable to open framebuffer device\u2013No such file or directory.\n";

}  // namespace

// On a machine without the board's devices: the recording holds the failed
// open, and its replay fails the same way. Never where a device node is:
// recording there would draw on a real console.
TEST_F(recording, a_failed_open_is_recorded_and_replayed)
{
    // Not while the isolation tests have their stand-ins at the device paths
    // (they hold this lock alone while theirs are there).
    const int lock = open("/tmp/devemu-e2e-machine-nodes.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0)
        (void)flock(lock, LOCK_SH);
    struct lock_release {
        int fd;
        ~lock_release()
        {
            if (fd >= 0)
                close(fd);
        }
    } release{lock};
    for (const char* path : devemu_device_paths) {
        struct stat info {};
        if (lstat(path, &info) == 0)
            GTEST_SKIP() << "SKIPPED LOUDLY: this machine has " << path
                         << "; recording would reach it, so the record and replay test does not run here";
    }
    const std::string dir = new_dir();
    const std::string board = dir + "/board";
    const auto recorded = runner({"--record=" + board, "--", tool_path("fbpoke"), "1"});
    EXPECT_EQ(recorded.status, 1);
    EXPECT_EQ(recorded.out, "");
    const std::string warning = "devemu: recording: " + tool_path("fbpoke") +
                                " runs on this machine's own devices (/dev/fb0 /dev/disp /dev/input/event2 "
                                "/dev/kelm), not emulated and not isolated; their answers go to " +
                                board + "\n";
    EXPECT_EQ(recorded.err, warning + no_framebuffer);
    const auto lines = log_lines(board);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("time = ", 0), 0u) << "the machine's own clock";
    EXPECT_EQ(lines[1], "open /dev/fb0 O_RDWR = -1 ENOENT");
    EXPECT_NE(read_text_file(board + "/recorded.conf").find("absent /dev/fb0\n"), std::string::npos);
    EXPECT_EQ(read_text_file(board + "/status"), "1\n");
    EXPECT_EQ(read_text_file(board + "/command"), "fbpoke 1\n");

    const auto replayed =
        runner({"--no-png", "--dir=" + dir + "/again", "--replay=" + board, "--", tool_path("fbpoke"), "1"});
    EXPECT_EQ(replayed.status, 1);
    EXPECT_EQ(replayed.out, "");
    EXPECT_EQ(replayed.err, no_framebuffer);
    EXPECT_EQ(log_lines(dir + "/again"), lines);
    EXPECT_EQ(read_text_file(dir + "/again/replay"), "follows the recording: 2 log lines and 0 frames alike\n");

    // A second recording into the same directory replaces the first; a
    // directory of other files is refused untouched.
    EXPECT_EQ(runner({"--record=" + board, "--", tool_path("fbpoke"), "1"}).status, 1);
    EXPECT_EQ(log_lines(board).size(), 2u);
    mkdir((dir + "/other").c_str(), 0755);
    write_text(dir + "/other/keep", "mine");
    const auto refused = runner({"--record=" + dir + "/other", "--", tool_path("fbpoke"), "1"});
    EXPECT_EQ(refused.status, 125);
    EXPECT_EQ(read_text_file(dir + "/other/keep"), "mine");
}

// A recording written as a board would leave it, from an emulated run of
// the probe on a board with odd timings, a refresh that fails and a
// touchscreen: the replay answers field for field, fails where the board
// failed, plays the events and keeps the same frames; a replay of another
// command says where it leaves the recording.
TEST_F(recording, a_replay_answers_as_the_recorded_board)
{
    const std::vector<std::string> probe = {"time", "fb",      "poke", "5", "7", "refresh", "4", "0",     "9", "0",
                                            "9",    "refresh", "4",    "0", "9", "0",       "9", "touch", "2", "close"};
    const std::string script = "E: 10.000001 0003 0035 12\nE: 10.000002 0000 0000 0\n";
    // What the board did, as the emulator plays it.
    const auto board = run_tool({.tool = "probe",
                                 .args = probe,
                                 .devices = {"--panel=64x48", "--field=pixclock=12345", "--field=left_margin=7",
                                             "--fail=ioctl:0x402,/dev/disp,EIO,2", "--frames", "--time=1234567"},
                                 .touch = script});
    ASSERT_EQ(board.status, 0) << board.err;
    ASSERT_NE(board.file("frame-1.raw"), "");

    // The recording as the board's library and runner leave it.
    const std::string rec = new_dir();
    write_text(rec + "/devices.conf", "record\n");
    write_text(rec + "/log", read_text_file(board.dir + "/devices/log"));
    write_text(rec + "/screen.before",
               "fb0 xres 64 yres 48 xres_virtual 64 yres_virtual 48 bits_per_pixel 16 line_length 128 smem_len 6144 "
               "pixclock 12345 left_margin 7\n");
    write_text(rec + "/recorded.conf", "time 1234567\nfail ioctl:0x402 /dev/disp EIO 2\n");
    write_text(rec + "/touch.events", script);
    write_text(rec + "/frame-1.raw", board.file("frame-1.raw"));
    write_text(rec + "/status", "0\n");
    std::string command = "probe";
    for (const auto& a : probe)
        command += " " + a;
    write_text(rec + "/command", command + "\n");

    std::vector<std::string> args = {"--no-png", "--dir=" + rec + "/replay", "--replay=" + rec, "--",
                                     tool_path("probe")};
    args.insert(args.end(), probe.begin(), probe.end());
    const auto replayed = runner(args);
    EXPECT_EQ(replayed.status, 0);
    EXPECT_EQ(replayed.out, board.out);
    EXPECT_EQ(replayed.err, "");
    EXPECT_EQ(log_lines(rec + "/replay"), board.log);
    EXPECT_EQ(read_text_file(rec + "/replay/replay"),
              "follows the recording: " + std::to_string(board.log.size()) + " log lines and 1 frames alike\n");

    // Another command: one refresh, no touch.
    const auto other = runner({"--no-png", "--dir=" + rec + "/other", "--replay=" + rec, "--", tool_path("probe"),
                               "time", "fb", "poke", "5", "8", "refresh", "4", "0", "9", "0", "9"});
    EXPECT_EQ(other.status, 0);
    const std::string refreshes = "ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0004 reserved2=0 "
                                  "x_start=0 x_end=9 y_start=0 y_end=9";
    std::size_t at = 0;
    while (at < board.log.size() && board.log[at].rfind(refreshes, 0) != 0)
        ++at;
    ASSERT_LT(at + 1, board.log.size());
    EXPECT_EQ(other.err, "devemu: replay: the device log leaves the recording at line " + std::to_string(at + 2) +
                             ": the run ends where the board went on with \"" + board.log[at + 1] +
                             "\"\ndevemu: replay: frame 1 differs from the recorded one, first at byte 5\n");
}
