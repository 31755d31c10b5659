// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// tricmp: answers through its exit status alone which of two arguments orders
// first by their first three bytes: 1 the first, 2 the second, 0 neither.
// Any other number of arguments ends with -1 (status 255).
#include "compare_three.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return -1;
    return compare_three(argv[1], argv[2]);
}
