// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The C library's own functions behind the ones this library stands in for,
// found with dlsym(RTLD_NEXT) the first time any entry point runs.

#include <cstddef>
#include <ctime>
#include <sys/select.h>
#include <sys/types.h>

namespace devemu {

struct real_calls {
    int (*open)(const char*, int, ...);
    int (*openat)(int, const char*, int, ...);
    int (*close)(int);
    ssize_t (*read)(int, void*, std::size_t);
    int (*ioctl)(int, unsigned long, ...);
    void* (*mmap)(void*, std::size_t, int, int, int, off_t);
    int (*munmap)(void*, std::size_t);
    int (*select)(int, fd_set*, fd_set*, fd_set*, timeval*);
    unsigned (*sleep)(unsigned);
    time_t (*time)(time_t*);
};

extern real_calls real;

void resolve_all();

// Finds one function by name (by its first version of the C library when
// versioned: the entries that later libraries keep only for old programs).
void* find_real(const char* name, bool versioned);

template <typename F> F real_call(F& slot, const char* name, bool versioned = false)
{
    if (slot == nullptr)
        slot = reinterpret_cast<F>(find_real(name, versioned));
    return slot;
}

}  // namespace devemu
