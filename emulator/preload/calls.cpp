// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// Which descriptor is which emulated node, and every call that reaches one:
// each applies the device set's rules once, hands the call to the node's
// record (devices/), and logs it. The library's start in each process is
// here too.

#include "calls.h"

#include "cut_file.h"
#include "device_set.h"
#include "faults.h"
#include "framebuffer.h"
#include "log.h"
#include "real_calls.h"
#include "record.h"
#include "recorder.h"
#include "session.h"
#include "settings.h"
#include "touchscreen.h"
#include "window_feed.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace devemu {

device fds[max_tracked_fds] = {};

device device_of_fd(int fd)
{
    if (!current.active || fd < 0 || static_cast<std::size_t>(fd) >= max_tracked_fds)
        return device::none;
    return fds[fd];
}

// The device set's rule for this call, as the errno it fails with (0: none).
int fault(std::string_view call, device dev, std::string_view request)
{
    int error = 0;
    return injected_failure(call, request, dev, error) ? error : 0;
}

namespace {

void format_open_flags(char* out, std::size_t size, int flags)
{
    const int access = flags & O_ACCMODE;
    int n = std::snprintf(out, size, "%s",
                          access == O_RDONLY   ? "O_RDONLY"
                          : access == O_WRONLY ? "O_WRONLY"
                          : access == O_RDWR   ? "O_RDWR"
                                               : "O_ACCMODE");
    struct flag_name {
        int flag;
        const char* name;
    };
    constexpr flag_name names[] = {
        {O_CREAT, "O_CREAT"},         {O_EXCL, "O_EXCL"},         {O_NOCTTY, "O_NOCTTY"}, {O_TRUNC, "O_TRUNC"},
        {O_APPEND, "O_APPEND"},       {O_NONBLOCK, "O_NONBLOCK"}, {O_SYNC, "O_SYNC"},     {O_CLOEXEC, "O_CLOEXEC"},
        {O_DIRECTORY, "O_DIRECTORY"}, {O_NOFOLLOW, "O_NOFOLLOW"},
    };
    int rest = flags & ~O_ACCMODE;
    for (const auto& entry : names)
        if ((rest & entry.flag) == entry.flag && entry.flag != 0) {
            n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "|%s", entry.name);
            rest &= ~entry.flag;
        }
    if (rest != 0)
        std::snprintf(out + n, size - static_cast<std::size_t>(n), "|0x%x", static_cast<unsigned>(rest));
}

}  // namespace

int open_device(device dev, int flags)
{
    const device_record& record = *record_of(dev);
    char flag_text[256];
    char result[64];
    format_open_flags(flag_text, sizeof flag_text, flags);
    int error = is_absent(dev) ? ENOENT : fault("open", dev);
    int fd = -1;
    if (current.recording) {
        // The machine's own node, as the program asks for it, save that
        // the library never makes a file at a device's path.
        fd = real.open(record.path, flags & ~O_CREAT);
        error = fd < 0 ? errno : 0;
        recorder_answer("open", dev, "", error);
        if (fd >= 0 && static_cast<std::size_t>(fd) < max_tracked_fds)
            fds[fd] = dev;
    } else if (error == 0) {
        // A real descriptor stands for the node, so that its number is the
        // one the kernel would give and close() releases it.
        const int keep = flags & (O_ACCMODE | O_CLOEXEC | O_NONBLOCK);
        char backing[max_path];
        if (record.backing_file != nullptr && path_in_dir(backing, record.backing_file))
            fd = real.open(backing, keep);
        else
            fd = real.open("/dev/null", keep);
        if (fd < 0)
            error = errno;
        else if (static_cast<std::size_t>(fd) < max_tracked_fds)
            fds[fd] = dev;
        if (fd >= 0 && record.opened != nullptr)
            record.opened();
    }
    // The descriptor number is left out of the log, as it differs between
    // the host and qemu-user, except for the standard ones: a program started
    // without them gets its device as descriptor 0, 1 or 2.
    if (fd > 2)
        std::snprintf(result, sizeof result, "ok");
    else if (fd >= 0)
        std::snprintf(result, sizeof result, "ok fd %d", fd);
    else
        result_text(result, sizeof result, -1, error);
    log_line("open", record.path, result, "%s", flag_text);
    if (fd < 0)
        errno = error;
    return fd;
}

int open_common(const char* path, int flags, mode_t mode)
{
    resolve_all();
    const device dev = current.active ? device_of_path(path) : device::none;
    if (dev != device::none)
        return open_device(dev, flags);
    return note_opened_file(path, real.open(path, flags, mode));
}

// fstat of an emulated node answers as the character device it stands for
// (no size: a file mode that maps /dev/fb0 fails as on the device), through
// each stat entry a program may call: fstat and fstat64 of current C
// libraries, and the versioned __fxstat and __fxstat64 that older ones and
// programs built for them call.
namespace {

template <typename Stat> int stat_device(device dev, Stat* info)
{
    int error = fault("fstat", dev);
    if (error == 0 && info == nullptr)
        error = EFAULT;
    if (error == 0) {
        std::memset(info, 0, sizeof *info);
        info->st_mode = S_IFCHR | 0660;
        info->st_nlink = 1;
        info->st_rdev = makedev(record_of(dev)->major, record_of(dev)->minor);
        info->st_blksize = 4096;
    }
    const int result = error == 0 ? 0 : -1;
    char text[64];
    log_line("fstat", path_of(dev), result_text(text, sizeof text, result, error), "%s", "");
    if (result < 0)
        errno = error;
    return result;
}

}  // namespace

int device_stat(device dev, struct stat* info) { return stat_device(dev, info); }

int recorded_stat(device dev, int result)
{
    const int error = result < 0 ? errno : 0;
    char text[64];
    log_line("fstat", path_of(dev), result_text(text, sizeof text, result, error), "%s", "");
    recorder_answer("fstat", dev, "", error);
    errno = error;
    return result;
}
int device_stat(device dev, struct stat64* info) { return stat_device(dev, info); }

int missing_entry()
{
    errno = ENOSYS;
    return -1;
}

// Every request on a node: described for the log, refused by a rule of the
// device set, or answered by the node's record (ENOTTY for one it does not
// know).
int device_ioctl(device dev, int fd, unsigned long request, void* argument)
{
    const device_record& record = *record_of(dev);
    const ioctl_row* row = nullptr;
    for (const auto& candidate : record.ioctls)
        if (candidate.request == request)
            row = &candidate;
    char name[32];
    const auto known = device_set::request_name(node_index(dev), request);
    if (known.empty())
        std::snprintf(name, sizeof name, "0x%lx", request);
    else
        std::snprintf(name, sizeof name, "%.*s", static_cast<int>(known.size()), known.data());
    char details[2048];
    if (row != nullptr && row->describe != nullptr)
        row->describe(name, argument, details, sizeof details);
    else
        std::snprintf(details, sizeof details, "%s", name);
    int error = fault("ioctl", dev, name);
    int result = -1;
    if (current.recording) {
        result = real.ioctl(fd, request, argument);
        error = result < 0 ? errno : 0;
        if (result < 0)
            recorder_answer("ioctl", dev, name, error);
        else
            recorder_ioctl(dev, request, name, argument);
    } else if (error == 0 && row == nullptr)
        error = ENOTTY;
    else if (error == 0 && argument == nullptr)
        error = EFAULT;  // every request a node answers carries a record
    else if (error == 0)
        result = row->answer(argument, error);
    char text[64];
    log_line("ioctl", record.path, result_text(text, sizeof text, result, error), "%s", details);
    if (result < 0)
        errno = error;
    return result;
}

void* device_mmap(device dev, void* hint, std::size_t length, int prot, int flags, int fd, off_t offset)
{
    const device_record& record = *record_of(dev);
    int error = fault("mmap", dev);
    void* mapped = MAP_FAILED;
    if (current.recording) {
        mapped = real.mmap(hint, length, prot, flags, fd, offset);
        error = mapped == MAP_FAILED ? errno : 0;
        recorder_answer("mmap", dev, "", error);
        if (mapped != MAP_FAILED)
            recorder_mapped(mapped, length);
    } else if (error == 0) {
        mapped = record.mmap(length, prot, flags, fd, offset, error);
    }
    char result[64];
    log_line("mmap", record.path, mapped != MAP_FAILED ? "ok" : result_text(result, sizeof result, -1, error),
             "len=%zu prot=%s%s%s flags=%s offset=%lld hint=%s", length, (prot & PROT_READ) != 0 ? "READ" : "",
             (prot & (PROT_READ | PROT_WRITE)) == (PROT_READ | PROT_WRITE) ? "|" : "",
             (prot & PROT_WRITE) != 0 ? "WRITE" : "", (flags & MAP_SHARED) != 0 ? "SHARED" : "PRIVATE",
             static_cast<long long>(offset), hint == nullptr ? "none" : "given");
    if (mapped == MAP_FAILED)
        errno = error;
    return mapped;
}

// On Linux the descriptor is released even when close reports an error.
int device_close(device dev, int fd)
{
    fds[fd] = device::none;
    const int injected = fault("close", dev);
    int result = real.close(fd);
    int error = result < 0 ? errno : 0;
    if (injected != 0) {
        result = -1;
        error = injected;
    }
    if (current.recording)
        recorder_answer("close", dev, "", error);
    char text[64];
    log_line("close", path_of(dev), result_text(text, sizeof text, result, error), "%s", "");
    if (result < 0)
        errno = error;
    return result;
}

int device_munmap(void* address, std::size_t length)
{
    int error = fault("munmap", device::fb0);
    int result = -1;
    if (current.recording) {
        result = real.munmap(address, length);
        error = result < 0 ? errno : 0;
        recorder_answer("munmap", device::fb0, "", error);
        recorder_unmapped(address);
    } else if (error == 0) {
        result = unmap_framebuffer(address, length, error);
    }
    char text[64];
    log_line("munmap", path_of(device::fb0), result_text(text, sizeof text, result, error), "len=%zu", length);
    if (result < 0)
        errno = error;
    return result;
}

namespace {

// The library's start in each process: read the device set, and leave the
// runner its sign that the library is in this process (without it, the
// program's device calls went to the machine's own devices).
__attribute__((constructor)) void start_emulator()
{
    resolve_all();
    const char* dir = std::getenv(device_set::dir_variable);
    if (dir == nullptr || dir[0] == '\0' || std::strlen(dir) >= max_path)
        return;
    std::memcpy(current.dir, dir, std::strlen(dir) + 1);
    read_device_set();
    if (current.recording)
        recorder_start();
    touchscreen_setup();
    window_setup();
    current.active = true;
    if (const char* sign = std::getenv(device_set::sign_variable))
        take_sign(sign);
}

}  // namespace

}  // namespace devemu
