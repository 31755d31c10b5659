// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Small readers of the emulator's text files (device sets, touch scripts,
// logs), over string views: words split by blanks, numbers in a base. None
// throws and none allocates, so that the preloaded library can use them.

#include <cstdint>
#include <string_view>

namespace text {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// substr without its range check, whose exception would pull the C++ runtime
// into the preloaded library; callers keep pos within the view.
constexpr std::string_view slice(std::string_view text, std::size_t pos, std::size_t n = std::string_view::npos)
{
    const std::size_t rest = text.size() - pos;
    return std::string_view(text.data() + pos, n < rest ? n : rest);
}

// The next word of line, which loses it and what came before.
constexpr std::string_view next_word(std::string_view& line)
{
    std::size_t i = 0;
    while (i < line.size() && is_space(line[i]))
        ++i;
    std::size_t j = i;
    while (j < line.size() && !is_space(line[j]))
        ++j;
    const auto word = slice(line, i, j - i);
    line.remove_prefix(j);
    return word;
}

constexpr int digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// An optionally signed number in the given base; false on anything else or on
// a value outside the 64-bit range this reader keeps to (|value| < 2^62).
constexpr bool parse_number(std::string_view word, int base, std::int64_t& out)
{
    bool negative = false;
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty())
        return false;
    std::int64_t value = 0;
    for (const char c : word) {
        const int d = digit_value(c);
        if (d >= base || value > (std::int64_t{1} << 58))
            return false;
        value = value * base + d;
    }
    out = negative ? -value : value;
    return true;
}

// A decimal, or with 0x a hexadecimal, number that is not negative.
constexpr bool parse_unsigned(std::string_view word, std::uint64_t& out)
{
    std::int64_t value = 0;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        if (!parse_number(slice(word, 2), 16, value))
            return false;
    } else if (!parse_number(word, 10, value)) {
        return false;
    }
    if (value < 0)
        return false;
    out = static_cast<std::uint64_t>(value);
    return true;
}

}  // namespace text
