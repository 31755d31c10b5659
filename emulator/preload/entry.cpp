// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The device library: preloaded (LD_PRELOAD) into a program to stand in for
// the device nodes of the panel board, so that the programs run unmodified on
// any Linux machine, and under qemu-user with the ARM build of this library.
//
// This file holds the C library's entry points it stands in for, and nothing
// else: a call on an emulated node goes to calls.cpp or, for the
// calls only some nodes answer (read, select, mmap), to the node's record
// when it answers them; every other call goes to the C library untouched,
// and time() and sleep() answer from the device set. Without DEVEMU_DIR in the environment the library does nothing
// at all. Only these entry points are exported: the library is built with
// hidden visibility, so that no name of its own can take the place of one of
// the program's.

#include "calls.h"
#include "cut_file.h"
#include "framebuffer.h"
#include "log.h"
#include "real_calls.h"
#include "record.h"
#include "recorder.h"
#include "session.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define DEVEMU_ENTRY __attribute__((visibility("default")))

namespace {

mode_t open_mode(int flags, va_list args)
{
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        return static_cast<mode_t>(va_arg(args, unsigned));
    return 0;
}

// The record of the node behind fd when it answers this call itself.
template <typename Call> const devemu::device_record* answering(int fd, Call devemu::device_record::*call)
{
    const devemu::device_record* record = devemu::record_of(devemu::device_of_fd(fd));
    return record != nullptr && record->*call != nullptr ? record : nullptr;
}

}  // namespace

using namespace devemu;

extern "C" {

DEVEMU_ENTRY int __fxstat(int version, int fd, struct stat* info);
DEVEMU_ENTRY int __fxstat64(int version, int fd, struct stat64* info);

DEVEMU_ENTRY int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    return open_common(path, flags, mode);
}

DEVEMU_ENTRY int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    return open_common(path, flags, mode);
}

DEVEMU_ENTRY int __open_2(const char* path, int flags) { return open_common(path, flags, 0); }
DEVEMU_ENTRY int __open64_2(const char* path, int flags) { return open_common(path, flags, 0); }

DEVEMU_ENTRY int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    resolve_all();
    if (current.active && path[0] == '/' && device_of_path(path) != device::none)
        return open_device(device_of_path(path), flags);
    return note_opened_file(path, real.openat(dirfd, path, flags, mode));
}

DEVEMU_ENTRY int openat64(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = open_mode(flags, args);
    va_end(args);
    return openat(dirfd, path, flags, mode);
}

DEVEMU_ENTRY int close(int fd)
{
    resolve_all();
    const device dev = device_of_fd(fd);
    note_closed_file(fd);
    if (dev == device::none)
        return real.close(fd);
    return device_close(dev, fd);
}

DEVEMU_ENTRY ssize_t read(int fd, void* buffer, std::size_t count)
{
    resolve_all();
    if (current.recording && device_of_fd(fd) == device::touch)
        return recorder_read(fd, buffer, count);
    if (const device_record* record = answering(fd, &device_record::read))
        return record->read(buffer, count, fault("read", device_of_fd(fd)));
    return real.read(fd, buffer, count);
}

DEVEMU_ENTRY ssize_t __read_chk(int fd, void* buffer, std::size_t count, std::size_t /*buffer_size*/)
{
    return read(fd, buffer, count);
}

DEVEMU_ENTRY int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    resolve_all();
    const device dev = device_of_fd(fd);
    if (dev == device::none)
        return real.ioctl(fd, request, argument);
    return device_ioctl(dev, fd, request, argument);
}

DEVEMU_ENTRY void* mmap(void* address, std::size_t length, int prot, int flags, int fd, off_t offset) __THROW
{
    resolve_all();
    if (answering(fd, &device_record::mmap) != nullptr)
        return device_mmap(device_of_fd(fd), address, length, prot, flags, fd, offset);
    return note_mapped_file(fd, real.mmap(address, length, prot, flags, fd, offset));
}

DEVEMU_ENTRY void* mmap64(void* address, std::size_t length, int prot, int flags, int fd, off64_t offset) __THROW
{
    resolve_all();
    if (answering(fd, &device_record::mmap) != nullptr)
        return device_mmap(device_of_fd(fd), address, length, prot, flags, fd, static_cast<off_t>(offset));
    static void* (*real_mmap64)(void*, std::size_t, int, int, int, off64_t) = nullptr;
    return note_mapped_file(fd, real_call(real_mmap64, "mmap64")(address, length, prot, flags, fd, offset));
}

DEVEMU_ENTRY int munmap(void* address, std::size_t length) __THROW
{
    resolve_all();
    if (!is_framebuffer_mapping(address) && !(current.recording && recorder_is_mapping(address)))
        return real.munmap(address, length);
    return device_munmap(address, length);
}

DEVEMU_ENTRY int select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout)
{
    resolve_all();
    if (current.recording && readfds != nullptr) {
        for (int fd = 0; fd < nfds && fd < FD_SETSIZE && fd < static_cast<int>(max_tracked_fds); ++fd)
            if (fds[fd] == device::touch && FD_ISSET(fd, readfds))
                return recorder_select(nfds, readfds, writefds, exceptfds, timeout);
    } else if (current.active && readfds != nullptr) {
        const int limit = nfds < static_cast<int>(max_tracked_fds) ? nfds : static_cast<int>(max_tracked_fds);
        for (int fd = 0; fd < limit && fd < FD_SETSIZE; ++fd)
            if (const device_record* record = answering(fd, &device_record::select);
                record != nullptr && FD_ISSET(fd, readfds))
                return record->select(readfds, writefds, exceptfds, timeout, fd, fault("select", fds[fd]));
    }
    return real.select(nfds, readfds, writefds, exceptfds, timeout);
}

DEVEMU_ENTRY int fstat(int fd, struct stat* info) __THROW
{
    resolve_all();
    static int (*real_fstat)(int, struct stat*) = nullptr;
    if (const device dev = device_of_fd(fd); dev != device::none && !current.recording)
        return device_stat(dev, info);
    const int result = real_call(real_fstat, "fstat") == nullptr ? missing_entry() : real_fstat(fd, info);
    return device_of_fd(fd) == device::none ? result : recorded_stat(device_of_fd(fd), result);
}

DEVEMU_ENTRY int fstat64(int fd, struct stat64* info) __THROW
{
    resolve_all();
    static int (*real_fstat64)(int, struct stat64*) = nullptr;
    if (const device dev = device_of_fd(fd); dev != device::none && !current.recording)
        return device_stat(dev, info);
    const int result = real_call(real_fstat64, "fstat64") == nullptr ? missing_entry() : real_fstat64(fd, info);
    return device_of_fd(fd) == device::none ? result : recorded_stat(device_of_fd(fd), result);
}

DEVEMU_ENTRY int __fxstat(int version, int fd, struct stat* info)
{
    resolve_all();
    static int (*real_fxstat)(int, int, struct stat*) = nullptr;
    if (const device dev = device_of_fd(fd); dev != device::none && !current.recording)
        return device_stat(dev, info);
    const int result =
        real_call(real_fxstat, "__fxstat", true) == nullptr ? missing_entry() : real_fxstat(version, fd, info);
    return device_of_fd(fd) == device::none ? result : recorded_stat(device_of_fd(fd), result);
}

DEVEMU_ENTRY int __fxstat64(int version, int fd, struct stat64* info)
{
    resolve_all();
    static int (*real_fxstat64)(int, int, struct stat64*) = nullptr;
    if (const device dev = device_of_fd(fd); dev != device::none && !current.recording)
        return device_stat(dev, info);
    const int result =
        real_call(real_fxstat64, "__fxstat64", true) == nullptr ? missing_entry() : real_fxstat64(version, fd, info);
    return device_of_fd(fd) == device::none ? result : recorded_stat(device_of_fd(fd), result);
}

DEVEMU_ENTRY unsigned int sleep(unsigned int seconds)
{
    resolve_all();
    if (!current.active)
        return real.sleep(seconds);
    log_line("sleep", nullptr, nullptr, "%u", seconds);
    return current.real_sleep || current.recording ? real.sleep(seconds) : 0;
}

DEVEMU_ENTRY time_t time(time_t* out) __THROW
{
    resolve_all();
    if (!current.active)
        return real.time(out);
    if (current.recording)
        return recorder_time(out);
    char result[32];
    std::snprintf(result, sizeof result, "%lld", static_cast<long long>(current.now));
    log_line("time", nullptr, result, "%s", "");
    if (out != nullptr)
        *out = current.now;
    return current.now;
}

}  // extern "C"
