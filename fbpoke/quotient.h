// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstdint>

// n / d, rounded down, for d not 0: one bit of the quotient a step. Every
// division of the program is once a call or once a list, never once a pixel,
// and this loop of some twenty instructions stands in for the compiler's
// 64-bit division routine (about 400 bytes on 32-bit ARM, and the C
// library's raise() for a division by zero).
std::uint64_t quotient(std::uint64_t n, std::uint64_t d);
