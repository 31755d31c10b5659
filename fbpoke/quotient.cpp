// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "quotient.h"

std::uint64_t quotient(std::uint64_t n, std::uint64_t d)
{
    std::uint64_t q = 0;
    std::uint64_t rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        // rest < d, so twice rest plus one bit is below 2d: it passes 64
        // bits only when d has its top bit set, and then is past d.
        const bool carried = (rest >> 63) != 0;
        rest = rest << 1 | (n >> bit & 1);
        if (carried || rest >= d) {
            rest -= d;
            q |= std::uint64_t{1} << bit;
        }
    }
    return q;
}
