// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstdint>

// Bits of option_flags. The mode is chosen by comparing the whole word.
constexpr std::uint32_t option_random_ink = 0x0001;  // argument 1 begins with "."
constexpr std::uint32_t option_x = 0x0010;           // column step 2
constexpr std::uint32_t option_y = 0x0020;           // row step 2
constexpr std::uint32_t option_big_x = 0x0040;       // column step 4
constexpr std::uint32_t option_big_y = 0x0080;       // row step 4
constexpr std::uint32_t option_poke = 0x0100;        // coordinate poke mode
constexpr std::uint32_t option_file = 0x1000;        // file mode; argument 2 is the path

struct arguments {
    std::uint32_t ink = 0;
    std::uint32_t option_flags = 0;
    const char* file_path = nullptr;
    const char* coordinates = nullptr;
};

enum class run_mode { none, coordinates, file, pattern };

// Argument 1: a number when it begins with "0", file mode with "d", random
// ink with ".", ink letters otherwise. Argument 2: the file path in file mode,
// option letters otherwise. Argument 3: the coordinate list. Further
// arguments are ignored.
arguments read_arguments(int argc, const char* const* argv);

// No arguments at all: no mode. Then coordinate poke mode for option_flags
// exactly option_poke, file mode for exactly option_file, pattern mode else.
constexpr run_mode choose_mode(int argc, std::uint32_t option_flags)
{
    if (argc == 1)
        return run_mode::none;
    if (option_flags == option_poke)
        return run_mode::coordinates;
    if (option_flags == option_file)
        return run_mode::file;
    return run_mode::pattern;
}
