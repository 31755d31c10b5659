// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "arguments.h"

#include <cstdlib>

namespace {

// A number as strtol reads it with base 0 (0x hexadecimal, else octal after
// the leading 0), kept to 32 bits: above 0x7FFFFFFF it is 0x7FFFFFFF, as on
// the device, whose long has 32 bits, also where long is wider.
std::uint32_t ink_number(const char* text)
{
    long value = std::strtol(text, nullptr, 0);
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

std::uint32_t ink_letters(const char* text)
{
    std::uint32_t ink = 0;
    for (; *text != '\0'; ++text) {
        switch (*text) {
        case 'a': ink |= 0xFF000000; break;
        case 'b': ink |= 0x000000FF; break;
        case 'g':
        case 'v': ink |= 0x0000FF00; break;
        case 'r': ink |= 0x00FF0000; break;
        default: break;
        }
    }
    return ink;
}

std::uint32_t option_letters(const char* text)
{
    std::uint32_t flags = 0;
    for (; *text != '\0'; ++text) {
        switch (*text) {
        case 'X': flags |= option_big_x; break;
        case 'Y': flags |= option_big_y; break;
        case 'p': flags |= option_poke; break;
        case 'x': flags |= option_x; break;
        case 'y': flags |= option_y; break;
        default: break;
        }
    }
    return flags;
}

}  // namespace

arguments read_arguments(int argc, const char* const* argv)
{
    arguments a;
    if (argc > 1) {
        const char* first = argv[1];
        switch (first[0]) {
        case '0': a.ink = ink_number(first); break;
        case 'd': a.option_flags = option_file; break;
        case '.': a.option_flags = option_random_ink; break;
        default: a.ink = ink_letters(first); break;
        }
    }
    if (argc > 2) {
        if (a.option_flags == option_file)
            a.file_path = argv[2];
        else
            a.option_flags |= option_letters(argv[2]);
    }
    if (argc > 3)
        a.coordinates = argv[3];
    return a;
}
