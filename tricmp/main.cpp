// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// tricmp: answers through its exit status alone which of two arguments orders
// first by their first three bytes: 1 the first, 2 the second, 0 neither.
// Any other number of arguments ends with -1 (status 255).
#include "compare_three.h"

namespace {
constexpr int status_refused = -1;  // not exactly two arguments: 255 to the shell
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return status_refused;
    return compare_three(argv[1], argv[2]);  // 0, 1 or 2
}
