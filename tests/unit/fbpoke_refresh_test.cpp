// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The refresh request record: its region as sent, and its saturation.
#include "refresh.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

// Checks the record that make_refresh_request builds from a mode and the bounds left, right, top
// and bottom. Starts are passed on as given, while ends become one past the last column or row,
// and both are held within 32 bits.
TEST(refresh_request, carries_the_region_one_past_its_last_column_and_row)
{
    const auto full = make_refresh_request(refresh_mode_full, 0, 800, 0, 600);
    EXPECT_EQ(full.reserved0, 0u);
    EXPECT_EQ(full.reserved1, 0u);
    EXPECT_EQ(full.reserved2, 0u);
    EXPECT_EQ(full.mode, 0x0004u);
    EXPECT_EQ(full.x_start, 0);
    EXPECT_EQ(full.x_end, 801);
    EXPECT_EQ(full.y_start, 0);
    EXPECT_EQ(full.y_end, 601);

    const auto corner = make_refresh_request(refresh_mode_grey, -2, 2, 8, 12);
    EXPECT_EQ(corner.x_start, -2);
    EXPECT_EQ(corner.x_end, 3);
    EXPECT_EQ(corner.mode, 0x0484u);

    // Reversed bounds are not swapped: the right bound 0 becomes an end of 1, below the start of
    // 800.
    const auto backwards = make_refresh_request(refresh_mode_mono, 800, 0, 600, 0);
    EXPECT_EQ(backwards.x_start, 800);
    EXPECT_EQ(backwards.x_end, 1);
    EXPECT_EQ(backwards.mode, 0x0482u);
}

TEST(refresh_request, saturates_instead_of_wrapping)
{
    // The bounds are 64-bit, so they can lie outside the range of the record's fields. INT32_MAX
    // plus one stays at INT32_MAX, and INT32_MIN - 3 is still too low after the one is added, so
    // it becomes INT32_MIN.
    const auto r = make_refresh_request(refresh_mode_grey, std::int64_t{INT32_MIN} - 2, INT32_MAX,
                                        std::int64_t{INT32_MAX} + 5, std::int64_t{INT32_MIN} - 3);
    EXPECT_EQ(r.x_start, INT32_MIN);
    EXPECT_EQ(r.x_end, INT32_MAX);
    EXPECT_EQ(r.y_start, INT32_MAX);
    EXPECT_EQ(r.y_end, INT32_MIN);
}

}  // namespace
