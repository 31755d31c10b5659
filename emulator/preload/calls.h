// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Calls that reach an emulated node, for the C library's entry points
// (entry.cpp): each is handed to the node's record (devices/).

#include "record.h"

#include <cstddef>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace devemu {

constexpr std::size_t max_tracked_fds = 4096;
extern device fds[max_tracked_fds];

device device_of_fd(int fd);

// The errno the device set makes this call fail with, or 0.
int fault(std::string_view call, device dev, std::string_view request = {});

int open_common(const char* path, int flags, mode_t mode);
int open_device(device dev, int flags);
int device_stat(device dev, struct stat* info);
int device_stat(device dev, struct stat64* info);
int device_ioctl(device dev, int fd, unsigned long request, void* argument);
// Record mode: the machine's own fstat of the node answered result, logged
// and recorded (errno as the call left it).
int recorded_stat(device dev, int result);
// A node whose record maps (device_record::mmap).
void* device_mmap(device dev, void* hint, std::size_t length, int prot, int flags, int fd, off_t offset);
int device_munmap(void* address, std::size_t length);
int device_close(device dev, int fd);

// An entry with no real counterpart in this C library (fstat before 2.33).
int missing_entry();

}  // namespace devemu
