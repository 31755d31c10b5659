// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The machine's own devices are out of the command's reach by construction:
// it runs on a /dev of its own, and a program that steps around the device
// library (a system call of its own, a program started without the library,
// another library in its place) ends the run with status 125, naming the
// path, while the machine's node at that path is never opened.
#include "device_log.h"
#include "device_set.h"
#include "harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using isolation = e2e_test;

// The machine's nodes at the emulated paths, watched for opens: a plain
// file stands in where the path is free (made for the test and removed
// afterwards). Runs of the suite side by side take turns (a lock file), so
// that one does not remove a stand-in that another watches.
class machine_nodes {
public:
    machine_nodes()
    {
        lock_ = open("/tmp/devemu-e2e-machine-nodes.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock_ >= 0)
            (void)flock(lock_, LOCK_EX);
        watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        for (const char* path :
             {devemu_device_paths[devemu_fb0], devemu_device_paths[devemu_disp], devemu_device_paths[devemu_kelm]}) {
            const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (made >= 0) {
                close(made);
                made_.emplace_back(path);
            }
            if (inotify_add_watch(watch_, path, IN_OPEN) >= 0)
                ++watched_;
        }
        if (inotify_add_watch(watch_, devemu_device_paths[devemu_touch], IN_OPEN) >= 0)
            ++watched_;
        if (watched_ < 3 && std::getenv("CI") != nullptr)
            ADD_FAILURE() << "cannot put stand-ins at /dev/fb0, /dev/disp and /dev/kelm to watch";
    }
    machine_nodes(const machine_nodes&) = delete;
    machine_nodes& operator=(const machine_nodes&) = delete;

    ~machine_nodes()
    {
        for (const auto& path : made_)
            unlink(path.c_str());
        close(watch_);
        if (lock_ >= 0)
            close(lock_);
    }

    // Whether any of them was opened since the watch began.
    bool opened() const
    {
        alignas(inotify_event) char events[4096];
        const ssize_t n = read(watch_, events, sizeof events);
        return n > 0;
    }

    int watched() const { return watched_; }

private:
    int lock_ = -1;
    int watch_ = -1;
    int watched_ = 0;
    std::vector<std::string> made_;
};

// The runner's arguments for the build under test, with the library given.
std::vector<std::string> runner_args(const std::string& preload, const std::vector<std::string>& command)
{
    std::vector<std::string> args = {"--no-png", "--preload=" + preload};
    if (!target().qemu.empty()) {
        args.push_back("--qemu=" + target().qemu);
        args.push_back("--sysroot=" + target().sysroot);
    }
    args.emplace_back("--");
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

struct escape {
    const char* what;
    bool host_only;  // a program of the host's own: not an ARM program
    std::vector<std::string> command;
    const char* reached;
};

TEST_F(isolation, every_way_around_the_library_ends_with_125_and_the_machine_untouched)
{
    const escape escapes[] = {
        {"a system call of the program's own", false, {tool_path("probe"), "raw-open", "/dev/kelm"}, "/dev/kelm"},
        {"a program started without the library (env -i)",
         true,
         {"/usr/bin/env", "-i", "ACTION=add", "DEVNAME=/dev/mmcblk0", "DEVTYPE=disk", tool_path("mmcnotify")},
         "/dev/kelm"},
        {"a wrapper that drops LD_PRELOAD",
         true,
         {"/bin/sh", "-c", "unset LD_PRELOAD; exec \"$0\" b", tool_path("fbpoke")},
         "/dev/fb0"},
    };
    for (const auto& e : escapes) {
        if (e.host_only && !target().qemu.empty())
            continue;
        SCOPED_TRACE(e.what);
        const machine_nodes nodes;
        const auto r = run_runner(runner_args(target().preload, e.command));
        EXPECT_EQ(r.status, 125);
        EXPECT_NE(r.err.find(std::string(" reached ") + e.reached + " outside the emulation"), std::string::npos)
            << r.err;
        EXPECT_FALSE(nodes.opened()) << "a node of this machine was opened";
    }
}

// Another library of the right class in the device library's place is
// refused before anything runs.
TEST_F(isolation, another_library_is_refused_before_anything_runs)
{
    std::string other = "/lib/x86_64-linux-gnu/libm.so.6";
    if (!target().qemu.empty())
        other = target().sysroot + "/lib/libm.so.6";
    if (access(other.c_str(), R_OK) != 0)
        other = target().sysroot + "/lib/arm-linux-gnueabihf/libm.so.6";
    ASSERT_EQ(access(other.c_str(), R_OK), 0) << other;
    const machine_nodes nodes;
    const auto r = run_runner(runner_args(other, {tool_path("fbpoke"), "b"}));
    EXPECT_EQ(r.status, 125);
    EXPECT_NE(r.err.find("devemu: the device library " + other + " is not the emulator's"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("exited"), std::string::npos) << r.out;
    EXPECT_FALSE(nodes.opened()) << "a node of this machine was opened";
}

// The command's /dev: the machine's harmless nodes, and a tripwire at each
// emulated path.
TEST_F(isolation, the_command_sees_a_dev_of_its_own)
{
    // The host's own shell and library, whichever build is under test.
    // Listing /dev reads no tripwire: no alarm.
    const std::string listing =
        "cd /dev && echo * input/* && ls -a . input > /dev/null && test -c null && test -c zero && test -c urandom";
    const auto r = run_runner({"--quiet", "--no-png", "--", "/bin/sh", "-c", listing});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "disp fb0 fd full input kelm null ptmx pts random shm stderr stdin stdout tty urandom zero "
                     "input/event2\n");
}

// The library's sign that it loaded is no file: a memory file the command
// inherits as a descriptor, so that nothing of it is left anywhere after
// the run; and a descriptor of the command's own that bears its number is
// never taken for it.
TEST_F(isolation, the_librarys_sign_is_no_file_and_never_another_descriptor)
{
    const std::string dir = prepare_devices({});
    const std::string other = scratch_file("not-the-sign", "");
    // The shell leaves its sign, then puts a file of its own at the sign's
    // number; true, started with the library, must leave that file alone.
    const std::string script = "fd=${DEVEMU_SIGN%%:*}; echo \"$DEVEMU_SIGN\"; readlink /proc/self/fd/$fd; "
                               "cat /proc/self/fd/$fd; eval \"exec $fd<>$0\"; /bin/true";
    const auto r =
        run_runner({"--quiet", "--no-png", "--reuse", "--dir=" + dir, "--", "/bin/bash", "-c", script, other});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string variable = r.out.substr(0, r.out.find('\n'));
    const std::string token = variable.substr(variable.find(':') + 1);
    EXPECT_NE(r.out.find("\n/memfd:devemu-sign (deleted)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\ndevemu-sign " + token + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" loaded\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_text_file(other), "") << "the library wrote into a descriptor of the program's own";
    DIR* listing = opendir(dir.c_str());
    ASSERT_NE(listing, nullptr);
    for (const dirent* e = readdir(listing); e != nullptr; e = readdir(listing)) {
        const std::string name = e->d_name;
        EXPECT_NE(name.rfind("loaded.", 0), 0u) << name;
        EXPECT_EQ(name.find("sign"), std::string::npos) << name;
    }
    closedir(listing);
}

// Without isolation the devices are still emulated, as far as the library
// reaches.
TEST_F(isolation, without_isolation_the_library_still_emulates)
{
    const auto r = run_tool({.tool = "mmcnotify",
                             .env = {"ACTION=add", "DEVNAME=/dev/mmcblk0", "DEVTYPE=disk"},
                             .devices = {"--no-isolation"}});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.log.size(), 3u);
    EXPECT_EQ(r.log[0], "open /dev/kelm O_RDWR = ok");
}

// Runs the runner as user 1001 in a user namespace of root's making that
// allows no user namespace inside it, as on a machine where they are closed;
// returns its status, its standard error in err.
int run_where_user_namespaces_are_closed(const std::vector<std::string>& args, std::string& err)
{
    int ready[2];
    int unshared[2];
    int output[2];
    if (pipe(ready) != 0 || pipe(unshared) != 0 || pipe(output) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        char go = 0;
        close(ready[1]);
        close(unshared[0]);
        close(output[0]);
        if (unshare(CLONE_NEWUSER) != 0 || write(unshared[1], "u", 1) != 1 || read(ready[0], &go, 1) != 1)
            _exit(126);
        FILE* limit = std::fopen("/proc/sys/user/max_user_namespaces", "w");
        if (limit == nullptr || std::fputs("0\n", limit) < 0 || std::fclose(limit) != 0)
            _exit(126);
        if (setgroups(0, nullptr) != 0 || setresgid(1001, 1001, 1001) != 0 || setresuid(1001, 1001, 1001) != 0)
            _exit(126);
        dup2(output[1], 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(target().runner.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(ready[0]);
    close(unshared[1]);
    close(output[1]);
    char step = 0;
    (void)!read(unshared[0], &step, 1);
    close(unshared[0]);
    // Root maps the users of the new namespace onto its own.
    for (const char* map : {"uid_map", "gid_map"}) {
        const std::string path = "/proc/" + std::to_string(child) + "/" + map;
        FILE* f = std::fopen(path.c_str(), "w");
        if (f != nullptr) {
            std::fputs("0 0 2000\n", f);
            std::fclose(f);
        }
    }
    (void)!write(ready[1], "g", 1);
    close(ready[1]);
    char chunk[4096];
    for (ssize_t n = 0; (n = read(output[0], chunk, sizeof chunk)) > 0;)
        err.append(chunk, static_cast<std::size_t>(n));
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Without user namespaces the runner refuses, naming the kernel settings,
// and --no-isolation runs the command anyway.
TEST_F(isolation, refuses_without_user_namespaces_unless_told)
{
    if (getuid() != 0) {
        if (std::getenv("CI") != nullptr)
            ADD_FAILURE() << "closing user namespaces for a test needs root";
        GTEST_SKIP() << "closing user namespaces for a test needs root";
    }
    std::string err;
    const std::vector<std::string> run = {"--quiet", "--no-png", "--", "/bin/true"};
    EXPECT_EQ(run_where_user_namespaces_are_closed(run, err), 125);
    EXPECT_NE(err.find("user.max_user_namespaces"), std::string::npos) << err;
    EXPECT_NE(err.find("--no-isolation runs it anyway"), std::string::npos) << err;
    err.clear();
    const std::vector<std::string> anyway = {"--quiet", "--no-png", "--no-isolation", "--", "/bin/true"};
    EXPECT_EQ(run_where_user_namespaces_are_closed(anyway, err), 0) << err;
}

}  // namespace
