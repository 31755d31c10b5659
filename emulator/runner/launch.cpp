// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "launch.h"

#include "checks.h"
#include "device_set.h"
#include "text_files.h"
#include "window.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int launch(const options& o, char** command)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "DEVEMU_DIR=", 11) != 0 &&
            std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env_text.emplace_back(*e);
    // A dynamically linked qemu-user would load the guest's library itself:
    // it gets the preload as the guest's own environment instead.
    const bool preload_by_qemu = !o.qemu.empty() && dynamically_linked(o.qemu);
    if (!preload_by_qemu)
        env_text.push_back("LD_PRELOAD=" + o.preload);
    env_text.push_back(std::string(device_set::dir_variable) + "=" + o.dir);
    // A sanitized program whose runtime is not first in the library list.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_text.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan != nullptr && *asan ? ":" : "") +
                       (asan != nullptr ? asan : ""));
    std::vector<char*> envp;
    envp.reserve(env_text.size() + 1);
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text;
    if (!o.qemu.empty()) {
        argv_text.push_back(o.qemu);
        if (!o.sysroot.empty()) {
            argv_text.emplace_back("-L");
            argv_text.push_back(o.sysroot);
        }
        if (preload_by_qemu) {
            argv_text.emplace_back("-E");
            argv_text.push_back("LD_PRELOAD=" + o.preload);
        }
        argv_text.insert(argv_text.end(), o.qemu_args.begin(), o.qemu_args.end());
    }
    for (char** a = command; *a != nullptr; ++a)
        argv_text.emplace_back(*a);
    std::vector<char*> argv;
    argv.reserve(argv_text.size() + 1);
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The window's two FIFOs, held open before the program starts: the
    // library sends its refreshes into one, and reads the touchscreen from
    // the other.
    int refresh_fd = -1;
    int touch_fd = -1;
    if (o.window) {
        refresh_fd = open(in_dir(o, device_set::window_file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        touch_fd = open(in_dir(o, device_set::touch_file).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (refresh_fd < 0 || touch_fd < 0)
            fail("cannot open the window's FIFOs in", o.dir);
    }
    // exec's failure comes back through a pipe that exec itself closes.
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0)
        fail("cannot make a pipe", std::strerror(errno));
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        fail("cannot fork", std::strerror(errno));
    if (child == 0) {
        close(exec_pipe[0]);
        if (o.close_std_fds) {
            close(0);
            close(1);
            close(2);
        }
        if (o.limit_fds > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, o.limit_fds);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        // Descriptors left open by whatever started the command, so that its
        // own come out with high numbers.
        if (o.extra_fds > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(o.extra_fds) + 64);
            if (limit.rlim_cur < wanted) {
                limit.rlim_cur = wanted;
                setrlimit(RLIMIT_NOFILE, &limit);
            }
            for (unsigned i = 0; i < o.extra_fds; ++i)
                if (open("/dev/null", O_RDONLY) < 0)
                    break;
        }
        execvpe(argv[0], argv.data(), envp.data());
        const int error = errno;
        (void)!write(exec_pipe[1], &error, sizeof error);
        _exit(127);
    }
    close(exec_pipe[1]);
    int exec_error = 0;
    const bool started = read(exec_pipe[0], &exec_error, sizeof exec_error) != static_cast<ssize_t>(sizeof exec_error);
    close(exec_pipe[0]);
    if (!started)
        std::fprintf(stderr, "devemu: cannot run %s: %s\n", argv[0], std::strerror(exec_error));
    if (o.window) {
        std::string title = "devemu \u2014";
        for (char** a = command; *a != nullptr; ++a)
            title += std::string(" ") + *a;
        if (started)
            run_window(o, child, refresh_fd, touch_fd, title);
        else
            (void)close(touch_fd);  // nobody to read it
        (void)close(refresh_fd);
    }
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("cannot wait for the command", std::strerror(errno));
    // The command's peak memory, for tests that want it flat over a long run.
    write_file(in_dir(o, "rusage"), "maxrss_kib " + std::to_string(usage.ru_maxrss) + "\n");
    // The library's sign that it ran in the command: without it, nothing the
    // command did at its devices was emulated.
    const std::string loaded = in_dir(o, (device_set::loaded_prefix + std::to_string(child)).c_str());
    if (started && unlink(loaded.c_str()) != 0) {
        std::fprintf(stderr,
                     "devemu: the device library %s did not load into %s: its device calls were not emulated "
                     "and may have reached this machine's own devices\n",
                     o.preload.c_str(), command[0]);
        return 125;
    }
    if (WIFSIGNALED(status)) {
        if (!o.quiet)
            std::printf("devemu: %s ended by signal %d (%s)\n", command[0], WTERMSIG(status),
                        strsignal(WTERMSIG(status)));
        return 128 + WTERMSIG(status);
    }
    const int code = WEXITSTATUS(status);
    if (!o.quiet)
        std::printf("devemu: %s exited with status %d\n", command[0], code);
    return code;
}
