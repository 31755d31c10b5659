// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "real_calls.h"

#include <dlfcn.h>

// The first symbol version of the C library on this machine, under which
// the old stat entries stay.
#if defined(__arm__)
#define DEVEMU_BASE_VERSION "GLIBC_2.4"
#elif defined(__x86_64__)
#define DEVEMU_BASE_VERSION "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define DEVEMU_BASE_VERSION "GLIBC_2.17"
#else
#define DEVEMU_BASE_VERSION "GLIBC_2.0"
#endif

namespace devemu {

real_calls real{};

void* find_real(const char* name, bool versioned)
{
    return versioned ? dlvsym(RTLD_NEXT, name, DEVEMU_BASE_VERSION) : dlsym(RTLD_NEXT, name);
}

void resolve_all()
{
    real_call(real.open, "open");
    real_call(real.openat, "openat");
    real_call(real.close, "close");
    real_call(real.read, "read");
    real_call(real.ioctl, "ioctl");
    real_call(real.mmap, "mmap");
    real_call(real.munmap, "munmap");
    real_call(real.select, "select");
    real_call(real.sleep, "sleep");
    real_call(real.time, "time");
}

}  // namespace devemu
