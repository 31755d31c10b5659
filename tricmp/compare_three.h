// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Orders two strings by their first three bytes, compared as unsigned values.
// Returns 1 when the first orders before the second, 2 when the second orders
// before the first, 0 when the three bytes are equal or both strings end at the
// same position, and -1 when either string is absent. Nothing past the third
// byte, and nothing past a terminator that both strings share, is read.
constexpr int compare_three(const char* first, const char* second)
{
    if (first == nullptr || second == nullptr)
        return -1;
    for (int i = 0; i < 3; ++i) {
        const auto a = static_cast<unsigned char>(first[i]);
        const auto b = static_cast<unsigned char>(second[i]);
        if (a < b)
            return 1;
        if (a > b)
            return 2;
        if (a == 0)
            return 0;
    }
    return 0;
}
