// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The end-to-end suite: GoogleTest's own flags, then where the build under
// test is:
//   --runner=PATH --bin-dir=DIR --preload=LIB [--qemu=PATH --sysroot=DIR]
//   [--expect-machine=arm]
#include "harness.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto& t = target();
    const struct {
        const char* prefix;
        std::string* value;
    } flags[] = {
        {"--runner=", &t.runner}, {"--bin-dir=", &t.bin_dir}, {"--preload=", &t.preload},
        {"--qemu=", &t.qemu},     {"--sysroot=", &t.sysroot}, {"--expect-machine=", &t.expect_machine},
    };
    for (int i = 1; i < argc; ++i) {
        bool known = false;
        for (const auto& flag : flags)
            if (std::strncmp(argv[i], flag.prefix, std::strlen(flag.prefix)) == 0) {
                *flag.value = argv[i] + std::strlen(flag.prefix);
                known = true;
            }
        if (!known) {
            std::fprintf(stderr, "e2e: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    const int status = RUN_ALL_TESTS();
    if (std::getenv("E2E_KEEP") == nullptr)
        for (const auto& dir : made_dirs())
            std::filesystem::remove_all(dir);
    return status;
}
