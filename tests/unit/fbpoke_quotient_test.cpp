// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The program's own 64-bit division against the compiler's.
#include "quotient.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

TEST(quotient, is_the_rounded_down_quotient_at_the_edges)
{
    struct division {
        std::uint64_t n, d;
    };
    constexpr std::uint64_t top = std::uint64_t{1} << 63;
    constexpr division cases[] = {
        {0, 1},
        {7, 1},
        {UINT64_MAX, 1},
        {3, 4},
        {4, 4},
        {UINT64_MAX, 2},
        {UINT64_MAX, UINT32_MAX},
        {std::uint64_t{UINT32_MAX} * 2 + 1, UINT32_MAX},
        {std::uint64_t{1} << 32, 3},
        {UINT64_MAX, UINT64_MAX},
        {UINT64_MAX - 1, UINT64_MAX},
        {UINT64_MAX, top},  // a divisor with its top bit set: the remainder carries past 64 bits
        {top - 1, top},
        {top, top + 1},
        {UINT64_MAX, top + 1},
        {0x0123456789ABCDEF, 0x10000},
        {0xFEDCBA9876543210, 0x123456789},
    };
    for (const division& c : cases)
        EXPECT_EQ(quotient(c.n, c.d), c.n / c.d) << c.n << " / " << c.d;
}

TEST(quotient, agrees_with_the_compiler_over_mixed_widths)
{
    // Dividends and divisors of every width from 1 to 64 bits.
    std::uint64_t x = 0x9E3779B97F4A7C15;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t n = next() >> (next() % 64);
        std::uint64_t d = next() >> (next() % 64);
        if (d == 0)
            d = 1;
        ASSERT_EQ(quotient(n, d), n / d) << n << " / " << d;
    }
}

}  // namespace
