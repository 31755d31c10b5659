// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "harness.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>

namespace {

using mmcnotify = e2e_test;

using lines = std::vector<std::string>;

// Fifteen zero bytes, each with its leading space: after the two bytes that differ from case to
// case they make a 17-byte record. Log lines are compared whole, so one zero too many or too few
// fails every case that sends.
const std::string zeros15 = " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
const std::string sent_added = "ioctl /dev/kelm 0xc0114570 card_event 73 a0" + zeros15 + " = 0";
// Expected for every ACTION but exactly "add", an empty one included; only the second byte
// differs, 80 instead of a0.
const std::string sent_other = "ioctl /dev/kelm 0xc0114570 card_event 73 80" + zeros15 + " = 0";
const std::string opened = "open /dev/kelm O_RDWR = ok";
const std::string closed = "close /dev/kelm = 0";

// Has no ACTION, so that each case adds its own; the "no ACTION" case uses it as it is.
const lines card_env = {"DEVNAME=/dev/mmcblk0", "DEVTYPE=disk"};

// Takes env by value: the push lands in a copy, and card_env stays without ACTION for the next
// case.
lines with(lines env, const std::string& more)
{
    env.push_back(more);
    return env;
}

struct notify_case {
    const char* what;
    lines env;
    lines devices;
    // 255 for a missing variable or a failed close; a failed open or ioctl still ends with 0.
    int status;
    // The whole log in order; an empty list means that no device call may be logged at all.
    lines log;
};

// Must stay below the constants: its rows copy them during initialization, which runs in file
// order. DEVTYPE and the name both have to fit: mmcblk0p1 sends nothing even as "disk", while
// mmcblk12 does send. After a failed open no close is expected, after a failed ioctl one is.
const notify_case cases[] = {
    {"card added", with(card_env, "ACTION=add"), {}, 0, {opened, sent_added, closed}},
    {"card removed", with(card_env, "ACTION=remove"), {}, 0, {opened, sent_other, closed}},
    {"other action", with(card_env, "ACTION=change"), {}, 0, {opened, sent_other, closed}},
    {"empty action", with(card_env, "ACTION="), {}, 0, {opened, sent_other, closed}},
    {"action ad", with(card_env, "ACTION=ad"), {}, 0, {opened, sent_other, closed}},
    {"action adds", with(card_env, "ACTION=adds"), {}, 0, {opened, sent_other, closed}},
    {"bare kernel name", {"ACTION=add", "DEVNAME=mmcblk1", "DEVTYPE=disk"}, {}, 0, {opened, sent_added, closed}},
    {"two-digit card", {"ACTION=add", "DEVNAME=/dev/mmcblk12", "DEVTYPE=disk"}, {}, 0, {opened, sent_added, closed}},
    {"no ACTION", card_env, {}, 255, {}},
    {"no DEVNAME", {"ACTION=add", "DEVTYPE=disk"}, {}, 255, {}},
    {"no DEVTYPE", {"ACTION=add", "DEVNAME=/dev/mmcblk0"}, {}, 255, {}},
    {"nothing set", {}, {}, 255, {}},
    {"partition", {"ACTION=add", "DEVNAME=/dev/mmcblk0p1", "DEVTYPE=partition"}, {}, 0, {}},
    {"disks", {"ACTION=add", "DEVNAME=/dev/mmcblk0", "DEVTYPE=disks"}, {}, 0, {}},
    {"Disk", {"ACTION=add", "DEVNAME=/dev/mmcblk0", "DEVTYPE=Disk"}, {}, 0, {}},
    {"partition named as a disk", {"ACTION=add", "DEVNAME=/dev/mmcblk0p1", "DEVTYPE=disk"}, {}, 0, {}},
    {"boot area", {"ACTION=add", "DEVNAME=/dev/mmcblk0boot0", "DEVTYPE=disk"}, {}, 0, {}},
    {"other disk", {"ACTION=add", "DEVNAME=/dev/sda", "DEVTYPE=disk"}, {}, 0, {}},
    {"no driver node", with(card_env, "ACTION=add"), {"--absent=/dev/kelm"}, 0, {"open /dev/kelm O_RDWR = -1 ENOENT"}},
    {"open refused",
     with(card_env, "ACTION=add"),
     {"--fail=open,/dev/kelm,EACCES"},
     0,
     {"open /dev/kelm O_RDWR = -1 EACCES"}},
    {"driver refuses the record",
     with(card_env, "ACTION=add"),
     {"--fail=ioctl,/dev/kelm,EIO"},
     0,
     {opened, "ioctl /dev/kelm 0xc0114570 card_event 73 a0" + zeros15 + " = -1 EIO", closed}},
    {"close fails",
     with(card_env, "ACTION=remove"),
     {"--fail=close,/dev/kelm,EIO"},
     255,
     {opened, sent_other, "close /dev/kelm = -1 EIO"}},
};

TEST_F(mmcnotify, sends_one_record_for_whole_card_disks)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_tool({.tool = "mmcnotify", .env = c.env, .devices = c.devices});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.log, c.log);
    }
}

// Every argument but an exact --help or --version as the first is ignored.
TEST_F(mmcnotify, ignores_its_arguments)
{
    const auto r =
        run_tool({.tool = "mmcnotify", .args = {"--helpx", "--version", ""}, .env = with(card_env, "ACTION=add")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.log, (lines{opened, sent_added, closed}));
}

// Started with no standard descriptors, as a hot-plug mechanism may do: the
// driver node then opens as descriptor 0, and the event still goes out.
TEST_F(mmcnotify, delivers_when_the_node_opens_as_descriptor_0)
{
    const auto r = run_tool({.tool = "mmcnotify", .env = with(card_env, "ACTION=add"), .close_std_fds = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.log, (lines{"open /dev/kelm O_RDWR = ok fd 0", sent_added, closed}));
}

// Many events at once, as when several cards and partitions appear together:
// every record arrives exactly once, whole, and nothing else does.
TEST_F(mmcnotify, runs_side_by_side_each_deliver_their_record)
{
    // One directory for all runs, so that their log lines mix as those of simultaneous events
    // would.
    const std::string dir = prepare_devices({});
    constexpr int runs = 1000;
    int expected_added = 0;
    int expected_other = 0;
    std::vector<int> pids;
    for (int i = 0; i < runs; ++i) {
        lines env;
        switch (i % 4) {
        case 0:
            env = with(card_env, "ACTION=add");
            ++expected_added;
            break;
        case 1:
            env = with(card_env, "ACTION=remove");
            ++expected_other;
            break;
        // Raises neither count: a partition must leave no line in the log.
        case 2: env = {"ACTION=add", "DEVNAME=/dev/mmcblk0p1", "DEVTYPE=partition"}; break;
        default: env = {"ACTION=change", "DEVNAME=mmcblk" + std::to_string(i), "DEVTYPE=disk"}; ++expected_other;
        }
        const int pid = spawn_tool(dir, {.tool = "mmcnotify", .env = env});
        // waitpid takes 0 or -1 as "any child", so a failed spawn must not reach the list.
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    // Waiting starts after the last spawn: a child not yet waited for keeps its process number, so
    // no two runs share one. It also ends before the log is read, which is then complete.
    for (const int pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    // Lines of different processes may interleave; grouped by process, each run's own calls keep
    // their order.
    std::map<long, lines> by_process;
    for (const auto& entry : raw_log(dir)) {
        ASSERT_GE(entry.pid, 0) << entry.line;
        by_process[entry.pid].push_back(entry.line);
    }
    int added = 0;
    int other = 0;
    for (const auto& [pid, calls] : by_process) {
        SCOPED_TRACE(pid);
        // Stops here on any other count, since the checks below index three lines.
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0], opened);
        EXPECT_TRUE(calls[1] == sent_added || calls[1] == sent_other) << calls[1];
        EXPECT_EQ(calls[2], closed);
        (calls[1] == sent_added ? added : other) += 1;
    }
    // A run that logged nothing has no entry above, so only these totals show it: of 1000 runs,
    // 250 added and 500 other.
    EXPECT_EQ(added, expected_added);
    EXPECT_EQ(other, expected_other);
}

}  // namespace
