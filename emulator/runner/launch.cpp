// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "launch.h"

#include "checks.h"
#include "device_set.h"
#include "isolation.h"
#include "library_mark.h"
#include "live_window.h"
#include "peak_memory.h"
#include "text_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace {

// Strings and the null-terminated array of pointers that exec takes.
struct exec_list {
    std::vector<std::string> text;
    std::vector<char*> pointers;

    char** seal()
    {
        pointers.clear();
        pointers.reserve(text.size() + 1);
        for (auto& t : text)
            pointers.push_back(t.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
};

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The runner's environment, with the library preloaded (unless qemu-user
// takes it with -E) and the device set named.
exec_list command_environment(const options& o, bool preload_by_qemu)
{
    exec_list env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!starts_with(*e, "LD_PRELOAD=") && !starts_with(*e, "DEVEMU_DIR=") && !starts_with(*e, "ASAN_OPTIONS="))
            env.text.emplace_back(*e);
    if (!preload_by_qemu)
        env.text.push_back("LD_PRELOAD=" + o.preload);
    env.text.push_back(std::string(device_set::dir_variable) + "=" + o.dir);
    // A sanitized program whose runtime is not first in the library list.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.text.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan != nullptr && *asan ? ":" : "") +
                       (asan != nullptr ? asan : ""));
    return env;
}

// The command, behind qemu-user and its options when it runs under one.
exec_list command_arguments(const options& o, char** command, bool preload_by_qemu)
{
    exec_list argv;
    if (!o.qemu.empty()) {
        argv.text.push_back(o.qemu);
        if (!o.sysroot.empty()) {
            argv.text.emplace_back("-L");
            argv.text.push_back(o.sysroot);
        }
        if (preload_by_qemu) {
            argv.text.emplace_back("-E");
            argv.text.push_back("LD_PRELOAD=" + o.preload);
        }
        argv.text.insert(argv.text.end(), o.qemu_args.begin(), o.qemu_args.end());
    }
    for (char** a = command; *a != nullptr; ++a)
        argv.text.emplace_back(*a);
    return argv;
}

// In the child: the descriptors the command is to start with.
void set_up_descriptors(const options& o)
{
    if (o.close_std_fds) {
        close(0);
        close(1);
        close(2);
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (o.limit_fds > 0) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, o.limit_fds);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    // Descriptors left open by whatever started the command, so that its
    // own come out with high numbers.
    if (o.extra_fds > 0) {
        const rlim_t wanted = std::min<rlim_t>(limit.rlim_max, static_cast<rlim_t>(o.extra_fds) + 64);
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (unsigned i = 0; i < o.extra_fds; ++i)
            if (open("/dev/null", O_RDONLY) < 0)
                break;
    }
}

// What the child sends back through a pipe that exec closes: nothing when
// the command started.
struct start_failure {
    isolation_failure isolating;  // step 0: isolated, or not asked to be
    int exec_error = 0;
};

struct started_command {
    pid_t pid = -1;
    start_failure failure;
    bool started = false;
};

[[noreturn]] void run_child(const options& o, isolation& iso, int report_fd, char** argv, char** envp)
{
    start_failure failure;
    if (o.isolate)
        failure.isolating = isolate(iso);
    if (failure.isolating.step == 0) {
        set_up_descriptors(o);
        execvpe(argv[0], argv, envp);
        failure.exec_error = errno;
    }
    (void)!write(report_fd, &failure, sizeof failure);
    _exit(127);
}

started_command start(const options& o, isolation& iso, char** argv, char** envp)
{
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        fail("cannot make a pipe", std::strerror(errno));
    std::fflush(nullptr);
    started_command c;
    c.pid = fork();
    if (c.pid < 0)
        fail("cannot fork", std::strerror(errno));
    if (c.pid == 0) {
        close(report[0]);
        run_child(o, iso, report[1], argv, envp);
    }
    close(report[1]);
    ssize_t got = 0;
    do
        got = read(report[0], &c.failure, sizeof c.failure);
    while (got < 0 && errno == EINTR);
    close(report[0]);
    c.started = got != static_cast<ssize_t>(sizeof c.failure);
    if (!c.started && c.failure.isolating.step == 0)
        std::fprintf(stderr, "devemu: cannot run %s: %s\n", argv[0], std::strerror(c.failure.exec_error));
    return c;
}

// The live window's two FIFOs, held open before the program starts: the
// library sends its refreshes into one, and reads the touchscreen from the
// other.
void open_window_fifos(const options& o, int& refresh_fd, int& touch_fd)
{
    refresh_fd = open(in_dir(o, device_set::window_file).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    touch_fd = open(in_dir(o, device_set::touch_file).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (refresh_fd < 0 || touch_fd < 0)
        fail("cannot open the window's FIFOs in", o.dir);
}

void show_window(const options& o, panel_start start, const started_command& c, char** command, int refresh_fd,
                 int touch_fd)
{
    std::string title = "devemu \u2014";
    for (char** a = command; *a != nullptr; ++a)
        title += std::string(" ") + *a;
    if (c.started)
        run_window(o, std::move(start), c.pid, refresh_fd, touch_fd, title);
    else
        (void)close(touch_fd);  // nobody to read it
    (void)close(refresh_fd);
}

// The command's peak memory, for tests that want it flat over a long run:
// the library's own figure from inside the program (loaded.<pid>), else
// what wait4 says, which counts the runner's memory before exec too.
void record_peak_memory(const options& o, const std::string& loaded, const rusage& usage)
{
    std::string text;
    long peak = usage.ru_maxrss;
    if (read_file(loaded, text) && text.rfind(peak_memory_key, 0) == 0)
        peak = std::strtol(text.c_str() + std::strlen(peak_memory_key), nullptr, 10);
    write_file(in_dir(o, "rusage"), "maxrss_kib " + std::to_string(peak) + "\n");
}

// The runner's status: 125 when the command reached a device outside the
// emulation or the library did not load into it, else the command's.
int verdict(const options& o, const started_command& c, int status, const isolation& iso, char** command)
{
    if (const char* reached = o.isolate ? tripwire_reached(iso) : nullptr) {
        std::fprintf(stderr,
                     "devemu: %s reached %s outside the emulation: a program in it ran without the device "
                     "library; it found no device of this machine there\n",
                     command[0], reached);
        return 125;
    }
    // The library's sign that it ran in the command: without it, nothing the
    // command did at its devices was emulated.
    const std::string loaded = in_dir(o, (device_set::loaded_prefix + std::to_string(c.pid)).c_str());
    if (c.started && unlink(loaded.c_str()) != 0) {
        std::fprintf(
            stderr, "devemu: the device library %s did not load into %s: its device calls were not emulated%s\n",
            o.preload.c_str(), command[0], o.isolate ? "" : " and may have reached this machine's own devices");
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

}  // namespace

int launch(const options& o, char** command)
{
    const std::string unmarked = library_marked(o.preload);
    if (!unmarked.empty())
        fail(unmarked.c_str(), {});
    // A dynamically linked qemu-user would load the guest's library itself:
    // it gets the preload as the guest's own environment instead.
    const bool preload_by_qemu = !o.qemu.empty() && dynamically_linked(o.qemu);
    exec_list env = command_environment(o, preload_by_qemu);
    exec_list argv = command_arguments(o, command, preload_by_qemu);
    isolation iso;
    if (o.isolate && isolation_prepare(iso) != 0)
        fail("cannot watch the command's device nodes", std::strerror(errno));
    int refresh_fd = -1;
    int touch_fd = -1;
    panel_start picture;
    if (o.window) {
        open_window_fifos(o, refresh_fd, touch_fd);
        picture = window_start(o);
    }
    const started_command c = start(o, iso, argv.seal(), env.seal());
    if (o.window)
        show_window(o, std::move(picture), c, command, refresh_fd, touch_fd);
    int status = 0;
    rusage usage{};
    while (wait4(c.pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("cannot wait for the command", std::strerror(errno));
    if (c.failure.isolating.step != 0) {
        std::fprintf(stderr, "%s\n", isolation_failure_text(c.failure.isolating).c_str());
        return 125;
    }
    record_peak_memory(o, in_dir(o, (device_set::loaded_prefix + std::to_string(c.pid)).c_str()), usage);
    const int result = verdict(o, c, status, iso, command);
    isolation_close(iso);
    return result;
}
