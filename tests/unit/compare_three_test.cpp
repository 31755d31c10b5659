// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "compare_three.h"

#include <gtest/gtest.h>

namespace {

struct compare_case {
    const char* first;
    const char* second;
    int expected;
};

constexpr compare_case cases[] = {
    {"abc", "abd", 1},
    {"abd", "abc", 2},
    {"abcdef", "abcxyz", 0},
    {"ab", "abc", 1},
    {"abc", "ab", 2},
    {"a", "a", 0},
    {"", "", 0},
    {"", "a", 1},
    {"Z", "a", 1},
    {"\xC3\xA9", "z", 2},
    {"z", "\xC3\xA9", 1},
    {"\x7F", "\x80", 1},
    {"\xFF", "\xFE", 2},
    {"ab\xFF", "ab\x01", 2},
};

TEST(compare_three, orders_by_unsigned_bytes)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.first << "\" vs \"" << c.second << '"');
        EXPECT_EQ(compare_three(c.first, c.second), c.expected);
    }
}

TEST(compare_three, absent_string_is_refused)
{
    EXPECT_EQ(compare_three(nullptr, "a"), -1);
    EXPECT_EQ(compare_three("a", nullptr), -1);
    EXPECT_EQ(compare_three(nullptr, nullptr), -1);
}

// Every pair of byte values at the first position: the answer is the
// unsigned order, never the signed one of a plain char.
TEST(compare_three, every_byte_pair_compares_unsigned)
{
    for (int a = 1; a < 256; ++a)
        for (int b = 1; b < 256; ++b) {
            const char first[] = {static_cast<char>(a), 'x', 'x', '\0'};
            const char second[] = {static_cast<char>(b), 'x', 'x', '\0'};
            const int expected = a < b ? 1 : a > b ? 2 : 0;
            ASSERT_EQ(compare_three(first, second), expected) << a << " vs " << b;
        }
}

// Nothing past the shared terminator, or past the third byte, is read
// (AddressSanitizer reports a read past the end of these arrays).
TEST(compare_three, reads_no_further_than_needed)
{
    static_assert(compare_three("ab", "ab") == 0);
    const char short_one[] = {'a', '\0'};
    const char three[] = {'a', 'b', 'c'};  // no terminator at all
    EXPECT_EQ(compare_three(short_one, short_one), 0);
    EXPECT_EQ(compare_three(three, three), 0);
}

}  // namespace
