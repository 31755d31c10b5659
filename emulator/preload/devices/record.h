// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// An emulated device node is one record, in a file of its own in this folder
// (fb0.cpp, disp.cpp, touch.cpp, kelm.cpp), for one row of the list of
// nodes (DEVEMU_DEVICES, device_log.h): its path, how fstat describes it,
// what stands behind its descriptor, and what each call on it does. The
// calls that reach a node (calls.cpp) apply the device set's rules, log the
// call and hand it to the record. A read, select or mmap that the record
// does not answer goes to the descriptor behind the node; a request it does
// not list fails with ENOTTY.

#include "device_log.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/select.h>
#include <sys/types.h>

namespace devemu {

enum class device : std::uint8_t {
    none,
#define DEVEMU_DEVICE_ENUM(name, path) name,
    DEVEMU_DEVICES(DEVEMU_DEVICE_ENUM)
#undef DEVEMU_DEVICE_ENUM
};
constexpr std::size_t device_count = devemu_device_count + 1;  // and none

// The node's row in the list of nodes (device_log.h); -1 for none.
constexpr int node_index(device dev) { return static_cast<int>(dev) - 1; }

// One request a node answers. describe writes the log's details of the
// call, the request's name (as the log names it) and what the argument
// holds (nullptr: the name alone); answer, given the argument (never nullptr:
// that is EFAULT before any answer), returns 0, or -1 with error set.
struct ioctl_row {
    unsigned long request;
    void (*describe)(const char* name, const void* argument, char* details, std::size_t size);
    int (*answer)(void* argument, int& error);
};

struct device_record {
    const char* path;                   // the row's path in the list of nodes
    unsigned major, minor;              // fstat answers a character device of these numbers
    const char* backing_file;           // in the device set, behind the descriptor; nullptr: /dev/null
    void (*opened)();                   // after a successful open (nullptr: nothing to do)
    std::span<const ioctl_row> ioctls;  // any other request fails with ENOTTY
    // The wait and the read; nullptr: the descriptor behind the node answers.
    // injected is the errno the device set makes this call fail with, or 0.
    int (*select)(fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout, int fd, int injected);
    ssize_t (*read)(void* buffer, std::size_t count, int injected);
    // The mapping; nullptr: the descriptor behind the node maps (or refuses).
    void* (*mmap)(std::size_t length, int prot, int flags, int fd, off_t offset, int& error);
};

// The records, one for each row of the list, each defined in its own file.
#define DEVEMU_DEVICE_RECORD(name, path) extern const device_record name##_device;
DEVEMU_DEVICES(DEVEMU_DEVICE_RECORD)
#undef DEVEMU_DEVICE_RECORD

// nullptr for device::none.
const device_record* record_of(device dev);
device device_of_path(const char* path);
const char* path_of(device dev);

}  // namespace devemu
