// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "harness.h"

#include <gtest/gtest.h>

namespace {

using tricmp = e2e_test;

struct tricmp_case {
    std::vector<std::string> args;
    // 1 when the first argument sorts lower, 2 when higher, 0 when equal, 255 unless there are
    // exactly two.
    int status;
};

// Only the first three bytes count, so "abcdef" equals "abcxyz"; a shorter prefix sorts lower.
// Bytes compare as unsigned: 7F is below 80.
const tricmp_case cases[] = {
    {{"abc", "abd"}, 1},
    {{"abd", "abc"}, 2},
    {{"abcdef", "abcxyz"}, 0},
    {{"ab", "abc"}, 1},
    {{"abc", "ab"}, 2},
    {{"a", "a"}, 0},
    {{"", ""}, 0},
    {{"", "a"}, 1},
    {{"Z", "a"}, 1},
    {{"\xC3\xA9t\xC3\xA9", "z"}, 2},
    {{"\x7F", "\x80"}, 1},
    {{"\xFF\xFF\xFF", "\xFF\xFF\xFE"}, 2},
    {{}, 255},
    {{"abc"}, 255},
    {{"abc", "abd", "abe"}, 255},
};

TEST_F(tricmp, answers_through_the_exit_status_alone)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.args.size() << " arguments"
                                        << (c.args.empty() ? "" : ", first \"" + c.args[0] + "\""));
        const auto r = run_tool({.tool = "tricmp", .args = c.args});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        // front() is evaluated only when the check fails, so never on an empty log.
        EXPECT_TRUE(r.log.empty()) << r.log.front();
    }
}

}  // namespace
