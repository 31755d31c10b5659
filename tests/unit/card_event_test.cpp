// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "card_event.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>

namespace {

struct name_case {
    const char* name;
    bool passes;
};

// A passing name is "mmcblk" and one or more decimal digits up to the terminator, with "/dev/"
// before it once or not at all, in exactly this case. The row with \xB0 ends in the byte of '0'
// with its top bit set (0x30 + 0x80), which must not count as a digit.
constexpr name_case names[] = {
    {"/dev/mmcblk0", true},
    {"mmcblk1", true},
    {"/dev/mmcblk12", true},
    {"mmcblk907", true},
    {"/dev/mmcblk0p1", false},
    {"mmcblk0p1", false},
    {"/dev/mmcblk0boot0", false},
    {"/dev/mmcblk0rpmb", false},
    {"/dev/sda", false},
    {"/dev/", false},
    {"mmcblk", false},
    {"/dev/mmcblk", false},
    {"", false},
    {"/dev/mmcblk0 ", false},
    {"/dev//mmcblk0", false},
    {"/DEV/mmcblk0", false},
    {"/dev/MMCBLK0", false},
    {"dev/mmcblk0", false},
    {"/dev/mmcblk-1", false},
    {"/dev/mmcblk\xB0", false},
    {"x/dev/mmcblk0", false},
};

TEST(card_disk_name, whole_mmc_disks_pass)
{
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_card_disk_name(c.name), c.passes);
    }
}

TEST(card_disk_name, reads_nothing_past_the_terminator)
{
    // Each prefix of a passing name, in a buffer that ends right after it.
    const std::string_view full = "/dev/mmcblk3";
    // The bound is inclusive so that the whole name is tried too. It is the one prefix that
    // passes: at n = 11 the text is "/dev/mmcblk", still without a digit, and n = 0 is the empty
    // string.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::array<char, 16> buffer{};
        // The text is placed so that its terminator is the array's last byte: with n = 12 it
        // starts at index 3, fills 3 to 14, and the terminator is at 15. A read beyond it leaves
        // the array, where AddressSanitizer can report it.
        std::memcpy(buffer.data() + buffer.size() - n - 1, full.data(), n);
        buffer.back() = '\0';
        EXPECT_EQ(is_card_disk_name(buffer.data() + buffer.size() - n - 1), n == full.size()) << n;
    }
}

struct event_case {
    const char* action;
    const char* devname;
    const char* devtype;
    int verdict;
    std::uint8_t code;  // when sent
};

// Only the exact action "add" gives 0xA0; another action that is set, even an empty one, gives
// 0x80.
constexpr event_case events[] = {
    {"add", "/dev/mmcblk0", "disk", 1, 0xA0},
    {"remove", "/dev/mmcblk0", "disk", 1, 0x80},
    {"change", "mmcblk1", "disk", 1, 0x80},
    {"", "/dev/mmcblk0", "disk", 1, 0x80},
    {"ad", "/dev/mmcblk0", "disk", 1, 0x80},
    {"adds", "/dev/mmcblk0", "disk", 1, 0x80},
    {"ADD", "/dev/mmcblk0", "disk", 1, 0x80},
    {nullptr, "/dev/mmcblk0", "disk", -1, 0},
    {"add", nullptr, "disk", -1, 0},
    {"add", "/dev/mmcblk0", nullptr, -1, 0},
    {nullptr, nullptr, nullptr, -1, 0},
    {"add", "/dev/mmcblk0", "partition", 0, 0},
    {"add", "/dev/mmcblk0", "disks", 0, 0},
    {"add", "/dev/mmcblk0", "dis", 0, 0},
    {"add", "/dev/mmcblk0", "Disk", 0, 0},
    {"add", "/dev/mmcblk0", "", 0, 0},
    {"add", "/dev/mmcblk0p1", "disk", 0, 0},
    {"add", "/dev/sda", "disk", 0, 0},
    // A missing variable is refused before any test of the others.
    {nullptr, "/dev/sda", "partition", -1, 0},
    {"add", "/dev/sda", nullptr, -1, 0},
};

TEST(prepare_card_event, decides_by_the_event_alone)
{
    for (const auto& c : events) {
        SCOPED_TRACE(testing::Message() << (c.action ? c.action : "(unset)") << " "
                                        << (c.devname ? c.devname : "(unset)") << " "
                                        << (c.devtype ? c.devtype : "(unset)"));
        card_event event;
        // Filling the event with 0xEE first makes a byte that is left unwritten differ from the
        // zeros expected after the first two.
        std::memset(&event, 0xEE, sizeof event);
        ASSERT_EQ(prepare_card_event(c.action, c.devname, c.devtype, event), c.verdict);
        if (c.verdict != 1)
            continue;
        std::array<std::uint8_t, 17> expected{};
        expected[0] = 0x73;
        expected[1] = c.code;
        std::array<std::uint8_t, 17> sent{};
        std::memcpy(sent.data(), &event, sizeof event);
        EXPECT_EQ(sent, expected);
    }
}

TEST(card_event, request_encodes_direction_type_number_and_size)
{
    // The four parts together make 0xc0114570: both directions, size 17 (0x11), type 'E' (0x45)
    // and number 0x70.
    EXPECT_EQ(_IOC_DIR(card_event_request), unsigned{_IOC_READ | _IOC_WRITE});
    EXPECT_EQ(_IOC_TYPE(card_event_request), unsigned{'E'});
    EXPECT_EQ(_IOC_NR(card_event_request), 0x70u);
    EXPECT_EQ(_IOC_SIZE(card_event_request), 17u);
}

}  // namespace
