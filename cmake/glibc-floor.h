// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

/*
 * Forced into the device library of the ARM builds (it is preloaded into the
 * programs under test, so it must load wherever they do): binds its
 * references that a current C library would give a newer version to the
 * GLIBC_2.4 ones. Before 2.34, dlsym lives in libdl.so.2, which the library
 * therefore also names.
 */
#include <features.h>

#if defined(__arm__) && __GLIBC_PREREQ(2, 34)
__asm__(".symver dlsym, dlsym@GLIBC_2.4");
__asm__(".symver dlvsym, dlvsym@GLIBC_2.4");
#endif
#if defined(__arm__) && __GLIBC_PREREQ(2, 28)
__asm__(".symver fcntl, fcntl@GLIBC_2.4");
#endif
