// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "isolation.h"

#include "device_log.h"
#include "device_set.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// What isolate() does, in order; a failure names its step.
enum step : int {
    step_none,
    step_unshare,
    step_map_user,
    step_private,
    step_open_dev,
    step_tmpfs,
    step_node,
    step_directory,
    step_link,
    step_tripwire,
    step_hold_dev,
};

constexpr std::array<const char*, 11> step_names = {
    "",
    "cannot make a mount namespace (unshare)",
    "cannot map the user into its namespace",
    "cannot make the mounts private",
    "cannot open /dev",
    "cannot mount a tmpfs on /dev",
    "cannot make a node of /dev",
    "cannot bind a directory of /dev",
    "cannot make a link in /dev",
    "cannot make a tripwire",
    "cannot hold the new /dev open",
};
static_assert(step_names.size() == step_hold_dev + 1);

// The machine's nodes that every program may use, bound from its /dev.
constexpr std::array<const char*, 6> nodes = {"null", "zero", "full", "random", "urandom", "tty"};
constexpr std::array<const char*, 2> directories = {"pts", "shm"};
struct dev_link {
    const char* name;
    const char* target;
};
// New pseudo-terminals come from the machine's devpts, through its own ptmx
// (a bound /dev/ptmx would look for pts beside the machine's /dev, outside
// this namespace); where that node admits only root (ptmxmode=000), others
// open none under the emulator.
constexpr std::array<dev_link, 5> links = {{
    {"ptmx", "pts/ptmx"},
    {"fd", "/proc/self/fd"},
    {"stdin", "/proc/self/fd/0"},
    {"stdout", "/proc/self/fd/1"},
    {"stderr", "/proc/self/fd/2"},
}};

// A tripwire at each emulated node: the device list itself.
constexpr auto& tripwires = devemu_device_paths;
// Where a tripwire leads: into a directory that is not there, so that no
// open through it finds a file or makes one.
constexpr const char* nowhere = "/dev/.outside-the-emulation/";
constexpr std::size_t dev_prefix = 5;  // "/dev/", with which every emulated path begins

isolation_failure failed(int s) { return {s, errno}; }

bool write_text(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool written = write(fd, text, static_cast<std::size_t>(length)) == length;
    return close(fd) == 0 && written;
}

// The user and group keep their numbers inside the new user namespace.
bool map_user(uid_t uid, gid_t gid)
{
    char line[64];
    std::snprintf(line, sizeof line, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
    if (!write_text("/proc/self/uid_map", line))
        return false;
    if (!write_text("/proc/self/setgroups", "deny"))
        return false;
    std::snprintf(line, sizeof line, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
    return write_text("/proc/self/gid_map", line);
}

// A new user namespace only where the runner lacks the right to mount;
// as_root tells which.
bool unshare_namespaces(uid_t uid, gid_t gid, bool& as_root, int& s)
{
    s = step_unshare;
    as_root = uid == 0 && unshare(CLONE_NEWNS) == 0;
    if (as_root)
        return true;
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    s = step_map_user;
    return map_user(uid, gid);
}

// The machine's node `name` (through the old /dev, held open as old_dev)
// in the new /dev: made again with its device number where the runner may
// make device nodes (root, outside a user namespace), else bound onto a
// placeholder of the same name. Binds cost the namespace's teardown more.
bool copy_from(int old_dev, const char* name, bool directory, bool make_nodes)
{
    char source[64];
    char target[64];
    std::snprintf(source, sizeof source, "/proc/self/fd/%d/%s", old_dev, name);
    std::snprintf(target, sizeof target, "/dev/%s", name);
    struct stat info {};
    if (stat(source, &info) != 0)
        return errno == ENOENT;  // a machine without it: the program does without it too
    if (make_nodes && S_ISCHR(info.st_mode))
        return mknod(target, info.st_mode, info.st_rdev) == 0 && chmod(target, info.st_mode & 07777) == 0;
    const int made = directory ? mkdir(target, 0755) : mknod(target, S_IFREG | 0666, 0);
    return made == 0 && mount(source, target, nullptr, MS_BIND | (directory ? MS_REC : 0), nullptr) == 0;
}

bool make_tripwires(int& s)
{
    s = step_tripwire;
    if (mkdir("/dev/input", 0755) != 0)
        return false;
    // An access time of 0: a follow stamps the time of day, which no
    // coarse clock can leave equal to it.
    const timespec never[2] = {{0, 0}, {0, UTIME_OMIT}};
    for (const char* path : tripwires) {
        char target[64];
        std::snprintf(target, sizeof target, "%s%s", nowhere, path + dev_prefix);
        if (symlink(target, path) != 0 || utimensat(AT_FDCWD, path, never, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
    }
    return true;
}

bool fill_dev(int old_dev, bool make_nodes, int& s)
{
    s = step_node;
    for (const char* name : nodes)
        if (!copy_from(old_dev, name, false, make_nodes))
            return false;
    s = step_directory;
    for (const char* name : directories)
        if (!copy_from(old_dev, name, true, false))
            return false;
    s = step_link;
    for (const auto& l : links) {
        char target[64];
        std::snprintf(target, sizeof target, "/dev/%s", l.name);
        if (symlink(l.target, target) != 0)
            return false;
    }
    return true;
}

}  // namespace

isolation_failure isolate(isolation& i)
{
    int s = step_none;
    bool as_root = false;
    if (!unshare_namespaces(getuid(), getgid(), as_root, s))
        return failed(s);
    // Nothing mounted here may reach the machine's own mount table.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return failed(step_private);
    // The machine's /dev as this namespace has it (a bind takes its source
    // from the namespace's own mounts), held open once the tmpfs covers it.
    const int old_dev = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (old_dev < 0)
        return failed(step_open_dev);
    // Every access stamps the time, not only the first of a day.
    if (mount("devemu", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC | MS_STRICTATIME, "mode=0755,size=1m") != 0)
        return failed(step_tmpfs);
    if (!fill_dev(old_dev, as_root, s) || !make_tripwires(s))
        return failed(s);
    (void)close(old_dev);
    // For the runner, which reads the tripwires once the namespace is gone:
    // the descriptor keeps the tmpfs alive.
    i.dev_fd = open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (i.dev_fd < 0)
        return failed(step_hold_dev);
    return {};
}

std::string isolation_failure_text(const isolation_failure& f)
{
    std::string text = std::string("devemu: ") + step_names.at(static_cast<std::size_t>(f.step)) + ": " +
                       std::strerror(f.error) + ": the command would reach this machine's own devices";
    if (f.step == step_unshare || f.step == step_map_user)
        text += "; user namespaces are not open to this user here (sysctl user.max_user_namespaces, "
                "kernel.unprivileged_userns_clone); --no-isolation runs it anyway";
    return text;
}

const char* tripwire_reached(const isolation& i)
{
    if (i.dev_fd < 0)
        return nullptr;
    for (const char* path : tripwires) {
        struct stat info {};
        if (fstatat(i.dev_fd, path + dev_prefix, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode) &&
            (info.st_atim.tv_sec != 0 || info.st_atim.tv_nsec != 0))
            return path;
    }
    return nullptr;
}

void isolation_close(isolation& i)
{
    if (i.dev_fd >= 0)
        (void)close(i.dev_fd);
    i.dev_fd = -1;
}
