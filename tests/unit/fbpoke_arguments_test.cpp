// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "arguments.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Feeds a table of command lines to read_arguments and compares the ink, option flags, file path
// and coordinate list that come back. The flags it returns then go to choose_mode together with
// the argument count, so each row also checks which run mode the command line ends in. A separate
// test covers an argument count of 0, where not even a program name is present.
struct arguments_case {
    std::vector<const char*> argv;  // after the program name
    std::uint32_t ink;
    std::uint32_t option_flags;
    const char* file_path;
    // A null pointer means the argument was absent; "" means it was given but empty, as in the row
    // with "xXyY".
    const char* coordinates;
    run_mode mode;
};

// Ink with a leading 0 is read as a C number: "010" is octal 8, "08" stops at the 8 and gives 0,
// and anything above 0x7FFFFFFF stays there. Other text is taken letter by letter, so "gv" gives
// only the 0xFF00 of g, and "255" gives 0.
const arguments_case cases[] = {
    {{}, 0, 0, nullptr, nullptr, run_mode::none},
    {{"0x10"}, 0x10, 0, nullptr, nullptr, run_mode::pattern},
    {{"010"}, 8, 0, nullptr, nullptr, run_mode::pattern},
    {{"08"}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{"0b1"}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{"0xFFFFFFFF"}, 0x7FFFFFFF, 0, nullptr, nullptr, run_mode::pattern},
    {{"0x80000000"}, 0x7FFFFFFF, 0, nullptr, nullptr, run_mode::pattern},
    {{"0x7FFFFFFF"}, 0x7FFFFFFF, 0, nullptr, nullptr, run_mode::pattern},
    {{"099999999999999999999999"}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{"0x123456789abcdef0123"}, 0x7FFFFFFF, 0, nullptr, nullptr, run_mode::pattern},
    {{"0x1F junk"}, 0x1F, 0, nullptr, nullptr, run_mode::pattern},
    {{"255"}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{""}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{"brag"}, 0xFFFFFFFF, 0, nullptr, nullptr, run_mode::pattern},
    {{"gv"}, 0x0000FF00, 0, nullptr, nullptr, run_mode::pattern},
    {{"B"}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{"bbbb"}, 0xFF, 0, nullptr, nullptr, run_mode::pattern},
    {{"dark"}, 0, 0x1000, nullptr, nullptr, run_mode::file},
    {{"d", "picture.bmp"}, 0, 0x1000, "picture.bmp", nullptr, run_mode::file},
    {{"d", "pxy"}, 0, 0x1000, "pxy", nullptr, run_mode::file},
    {{"D"}, 0, 0, nullptr, nullptr, run_mode::pattern},
    {{".", "p"}, 0, 0x0101, nullptr, nullptr, run_mode::pattern},
    {{".rest", "xY"}, 0, 0x0091, nullptr, nullptr, run_mode::pattern},
    {{"b", "pp", "1,1"}, 0xFF, 0x0100, nullptr, "1,1", run_mode::coordinates},
    {{"b", "p!?", "1,1"}, 0xFF, 0x0100, nullptr, "1,1", run_mode::coordinates},
    {{"b", "px", "1,1"}, 0xFF, 0x0110, nullptr, "1,1", run_mode::pattern},
    {{"b", "P", "1,1"}, 0xFF, 0, nullptr, "1,1", run_mode::pattern},
    {{"0xff", "p"}, 0xFF, 0x0100, nullptr, nullptr, run_mode::coordinates},
    {{"a", "xXyY", "", "ignored"}, 0xFF000000, 0xF0, nullptr, "", run_mode::pattern},
    {{"d", "p", "1,1"}, 0, 0x1000, "p", "1,1", run_mode::file},
};

TEST(read_arguments, fills_ink_flags_path_and_list)
{
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"fbpoke"};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        // A real argv ends in a null pointer that argc does not count: three arguments make a
        // vector of five entries and an argc of 4.
        argv.push_back(nullptr);
        const int argc = static_cast<int>(argv.size()) - 1;
        SCOPED_TRACE(testing::Message() << argc << " " << (argc > 1 ? argv[1] : ""));
        const arguments a = read_arguments(argc, argv.data());
        EXPECT_EQ(a.ink, c.ink);
        EXPECT_EQ(a.option_flags, c.option_flags);
        // EXPECT_STREQ treats two null pointers as equal and a null as different from "".
        EXPECT_STREQ(a.file_path, c.file_path);
        EXPECT_STREQ(a.coordinates, c.coordinates);
        EXPECT_EQ(choose_mode(argc, a.option_flags), c.mode);
    }
}

TEST(read_arguments, empty_argument_vector_runs_the_pattern)
{
    // With argc 0 the pattern is expected, while the table's first row, argc 1, expects none.
    const char* argv[] = {nullptr};
    const arguments a = read_arguments(0, argv);
    EXPECT_EQ(a.ink, 0u);
    EXPECT_EQ(choose_mode(0, a.option_flags), run_mode::pattern);
}

}  // namespace
