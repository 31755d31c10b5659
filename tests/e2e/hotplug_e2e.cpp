// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The hot-plug examples, run the way each mechanism runs them: the udev rule
// and the mdev.conf line as installed (their patterns decide whether
// mmcnotify runs), then mmcnotify with the environment that mechanism gives.
// The rig runs the rule under systemd-udevd itself with a card of one
// partition; the matcher here covers what that card cannot show: other
// card numbers, the boot and RPMB areas, a change event.
#include "harness.h"

#include <fnmatch.h>
#include <gtest/gtest.h>
#include <regex.h>

namespace {

using hotplug = e2e_test;

using lines = std::vector<std::string>;

std::string read_example(const char* name) { return read_text_file(std::string(PANEL_EXAMPLES_DIR) + "/" + name); }

// The rule line (the one that is not a comment).
std::string rule_line(const std::string& text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        if (!line.empty() && line[0] != '#')
            return line;
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return {};
}

std::string between(const std::string& text, const std::string& before, const std::string& after)
{
    const auto at = text.find(before);
    if (at == std::string::npos)
        return {};
    const auto from = at + before.size();
    return text.substr(from, text.find(after, from) - from);
}

struct event {
    const char* kernel;
    const char* devtype;
    const char* action;
    const char* code;  // byte 1 of the record sent; null: nothing sent
};

const event events[] = {
    {"mmcblk0", "disk", "add", "a0"},           {"mmcblk0", "disk", "remove", "80"},
    {"mmcblk12", "disk", "add", "a0"},          {"mmcblk0", "disk", "change", "80"},
    {"mmcblk0p1", "partition", "add", nullptr}, {"mmcblk0boot0", "disk", "add", nullptr},
    {"mmcblk0rpmb", "disk", "add", nullptr},    {"sda", "disk", "add", nullptr},
};

lines sent(const char* code)
{
    return {"open /dev/kelm O_RDWR = ok",
            std::string("ioctl /dev/kelm 0xc0114570 card_event 73 ") + code +
                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 = 0",
            "close /dev/kelm = 0"};
}

TEST_F(hotplug, udev_rule_runs_it_for_whole_card_disks)
{
    const std::string rule = rule_line(read_example("90-mmcnotify.rules"));
    ASSERT_FALSE(rule.empty());
    EXPECT_NE(rule.find("RUN+=\"" PANEL_MMCNOTIFY_PATH "\""), std::string::npos) << rule;
    const std::string kernel_patterns = between(rule, "KERNEL==\"", "\"");
    ASSERT_FALSE(kernel_patterns.empty());
    for (const auto& e : events) {
        SCOPED_TRACE(testing::Message() << e.kernel << " " << e.action);
        bool kernel_matches = false;
        for (std::size_t start = 0; start <= kernel_patterns.size();) {
            const std::size_t bar = kernel_patterns.find('|', start);
            const std::string pattern = kernel_patterns.substr(start, bar - start);
            kernel_matches = kernel_matches || fnmatch(pattern.c_str(), e.kernel, 0) == 0;
            start = bar == std::string::npos ? kernel_patterns.size() + 1 : bar + 1;
        }
        const bool runs = kernel_matches && std::string(e.devtype) == "disk";
        EXPECT_EQ(runs, e.code != nullptr);
        if (!runs)
            continue;
        // udev names the node under /dev.
        const auto r =
            run_tool({.tool = "mmcnotify",
                      .env = {std::string("ACTION=") + e.action, "SUBSYSTEM=block",
                              std::string("DEVPATH=/devices/platform/mmc0/mmc_host/mmc0/mmc0:aaaa/block/") + e.kernel,
                              std::string("DEVNAME=/dev/") + e.kernel, std::string("DEVTYPE=") + e.devtype, "MAJOR=179",
                              "MINOR=0", "SEQNUM=2001", "USEC_INITIALIZED=5029931"}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.log, sent(e.code));
    }
}

TEST_F(hotplug, mdev_line_runs_it_for_every_card_event_and_it_filters)
{
    const std::string line = rule_line(read_example("mdev.conf"));
    ASSERT_FALSE(line.empty());
    EXPECT_TRUE(line.ends_with(" *" PANEL_MMCNOTIFY_PATH)) << line;
    const std::string pattern = "^(" + line.substr(0, line.find(' ')) + ")$";  // mdev matches whole names
    regex_t regex;
    ASSERT_EQ(regcomp(&regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB), 0);
    for (const auto& e : events) {
        SCOPED_TRACE(testing::Message() << e.kernel << " " << e.action);
        const bool runs = regexec(&regex, e.kernel, 0, nullptr, 0) == 0;
        if (!runs) {
            EXPECT_EQ(e.code, nullptr);
            continue;
        }
        // The kernel's own event, with the bare device name, and mdev's MDEV.
        const auto r =
            run_tool({.tool = "mmcnotify",
                      .env = {std::string("ACTION=") + e.action, "SUBSYSTEM=block",
                              std::string("DEVPATH=/devices/platform/mmc0/mmc_host/mmc0/mmc0:aaaa/block/") + e.kernel,
                              std::string("DEVNAME=") + e.kernel, std::string("DEVTYPE=") + e.devtype, "MAJOR=179",
                              "MINOR=8", "SEQNUM=77", std::string("MDEV=") + e.kernel, "HOME=/"}});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.log, e.code == nullptr ? lines{} : sent(e.code));
    }
    regfree(&regex);
}

}  // namespace
