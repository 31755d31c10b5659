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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
// takes it with -E), the device set and the library's sign named.
exec_list command_environment(const options& o, bool preload_by_qemu, const std::string& sign)
{
    exec_list env;
    for (char** e = environ; *e != nullptr; ++e)
        if (!starts_with(*e, "LD_PRELOAD=") && !starts_with(*e, "DEVEMU_DIR=") && !starts_with(*e, "DEVEMU_SIGN=") &&
            !starts_with(*e, "ASAN_OPTIONS="))
            env.text.emplace_back(*e);
    if (!preload_by_qemu)
        env.text.push_back("LD_PRELOAD=" + o.preload);
    env.text.push_back(std::string(device_set::dir_variable) + "=" + o.dir);
    env.text.push_back(std::string(device_set::sign_variable) + "=" + sign);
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

// What the child sends back through a socket that exec closes: the new
// /dev when it isolated the command (with no failure), then nothing more
// when the command started.
struct start_failure {
    int failed = 0;
    isolation_failure isolating;  // step 0: isolated, or not asked to be
    int exec_error = 0;
};

struct started_command {
    pid_t pid = -1;
    int report_fd = -1;  // the runner's end of the child's socket, until read
    start_failure failure;
    bool started = true;
};

void send_report(int report_fd, const start_failure& failure, int fd)
{
    start_failure copy = failure;
    iovec data{&copy, sizeof copy};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof fd)] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof fd);
        std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    (void)!sendmsg(report_fd, &message, MSG_NOSIGNAL);
}

// In the child, which may share the runner's memory until exec (vfork):
// nothing here writes to what the runner keeps, and nothing allocates.
// The runner's descriptors are closed on exec, but the extra descriptors
// (--extra-fds) would fill around them: only the report's is left open
// (and the library's sign, high up, which the command inherits).
[[noreturn]] void run_child(const options& o, int report_fd, int runners_end, char** argv, char** envp)
{
    (void)close(runners_end);
    start_failure failure;
    isolation iso;
    if (o.isolate) {
        failure.isolating = isolate(iso);
        if (failure.isolating.step == 0)
            send_report(report_fd, failure, iso.dev_fd);
        isolation_close(iso);
    }
    if (failure.isolating.step == 0) {
        set_up_descriptors(o);
        execvpe(argv[0], argv, envp);
        failure.exec_error = errno;
    }
    failure.failed = 1;
    send_report(report_fd, failure, -1);
    _exit(127);
}

started_command start(const options& o, char** argv, char** envp)
{
    int report[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, report) != 0)
        fail("cannot make a socket pair", std::strerror(errno));
    std::fflush(nullptr);
    started_command c;
    // Without a window the runner has no signal handler that could run in a
    // child sharing its memory, and the child only isolates itself and
    // execs: vfork spares copying the runner's page tables and the faults
    // that copying on write costs both processes afterwards. The window's
    // library may have handlers of its own: a plain fork there.
    c.pid = o.window ? fork() : vfork();
    if (c.pid < 0)
        fail("cannot fork", std::strerror(errno));
    if (c.pid == 0)
        run_child(o, report[1], report[0], argv, envp);
    close(report[1]);
    c.report_fd = report[0];
    return c;
}

// What the child sent: its new /dev into iso, and whether the command
// started. Before the child has been waited for, blocks until exec or the
// child's end; after, everything it sent is there already, and nothing
// waits.
void read_report(started_command& c, isolation& iso, const char* program, bool child_gone)
{
    for (;;) {
        start_failure got;
        iovec data{&got, sizeof got};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(c.report_fd, &message, MSG_CMSG_CLOEXEC | (child_gone ? MSG_DONTWAIT : 0));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h))
            if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS && h->cmsg_len == CMSG_LEN(sizeof(int))) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(h), sizeof fd);
                isolation_close(iso);
                iso.dev_fd = fd;
            }
        if (n == static_cast<ssize_t>(sizeof got) && got.failed != 0) {
            c.failure = got;
            c.started = false;
        }
    }
    (void)close(c.report_fd);
    c.report_fd = -1;
    if (!c.started && c.failure.isolating.step == 0)
        std::fprintf(stderr, "devemu: cannot run %s: %s\n", program, std::strerror(c.failure.exec_error));
}

// The library's sign: a memory file with no name (nothing of it outlives
// the run, however the runner ends), which the command inherits at a high
// descriptor so that its own numbering stays as on the device; its first
// line and DEVEMU_SIGN share a token.
struct sign_file {
    int fd = -1;
    std::string variable;  // DEVEMU_SIGN's value
};

sign_file make_sign()
{
    sign_file sign;
    const int made = memfd_create("devemu-sign", 0);
    if (made < 0)
        fail("cannot make the device library's sign", std::strerror(errno));
    sign.fd = fcntl(made, F_DUPFD, 512);
    rlimit limit{};
    if (sign.fd < 0 && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 19)
        sign.fd = fcntl(made, F_DUPFD, static_cast<int>(limit.rlim_cur - 16));
    if (sign.fd < 0)
        sign.fd = made;
    else
        (void)close(made);
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        random = static_cast<std::uint64_t>(getpid()) << 32 ^ static_cast<std::uint64_t>(time(nullptr));
    char token[32];
    std::snprintf(token, sizeof token, "%016llx", static_cast<unsigned long long>(random));
    const std::string first = std::string(device_set::sign_token_key) + token + "\n";
    if (write(sign.fd, first.data(), first.size()) != static_cast<ssize_t>(first.size()) ||
        fcntl(sign.fd, F_SETFL, O_APPEND) != 0)
        fail("cannot make the device library's sign", std::strerror(errno));
    sign.variable = std::to_string(sign.fd) + ":" + token;
    return sign;
}

// What the library wrote into its sign.
std::string take_sign(sign_file& sign)
{
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
        const ssize_t n = pread(sign.fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    (void)close(sign.fd);
    sign.fd = -1;
    return text;
}

// The value of the sign's line "<pid> <key><value>", or nullptr.
const char* sign_line(const std::string& sign, pid_t pid, const char* key)
{
    const std::string start = std::to_string(pid) + " " + key;
    for (std::size_t at = 0; at < sign.size();) {
        const std::size_t end = std::min(sign.find('\n', at), sign.size());
        if (sign.compare(at, start.size(), start) == 0 && at + start.size() <= end)
            return sign.c_str() + at + start.size();
        at = end + 1;
    }
    return nullptr;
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
// the library's own figure from inside the program (its sign), else what
// wait4 says, which counts the runner's memory before exec too.
void record_peak_memory(const options& o, const std::string& sign, pid_t pid, const rusage& usage)
{
    long peak = usage.ru_maxrss;
    if (const char* figure = sign_line(sign, pid, peak_memory_key))
        peak = std::strtol(figure, nullptr, 10);
    rewrite_file(in_dir(o, "rusage"), "maxrss_kib " + std::to_string(peak) + "\n");
}

// The runner's status: 125 when the command reached a device outside the
// emulation or the library did not load into it, else the command's.
int verdict(const options& o, const started_command& c, int status, const isolation& iso, const std::string& sign,
            char** command)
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
    const char* loaded = sign_line(sign, c.pid, device_set::loaded_key);
    if (c.started && (loaded == nullptr || (*loaded != '\n' && *loaded != '\0'))) {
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
    sign_file sign = make_sign();
    exec_list env = command_environment(o, preload_by_qemu, sign.variable);
    exec_list argv = command_arguments(o, command, preload_by_qemu);
    isolation iso;
    int refresh_fd = -1;
    int touch_fd = -1;
    panel_start picture;
    if (o.window) {
        open_window_fifos(o, refresh_fd, touch_fd);
        picture = window_start(o);
    }
    started_command c = start(o, argv.seal(), env.seal());
    // The window needs to know at once whether the command started; else the
    // report waits for the command's end, and the runner sleeps once.
    if (o.window) {
        read_report(c, iso, argv.pointers[0], false);
        show_window(o, std::move(picture), c, command, refresh_fd, touch_fd);
    }
    int status = 0;
    rusage usage{};
    while (wait4(c.pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            fail("cannot wait for the command", std::strerror(errno));
    if (!o.window)
        read_report(c, iso, argv.pointers[0], true);
    const std::string signs = take_sign(sign);
    if (c.failure.isolating.step != 0) {
        std::fprintf(stderr, "%s\n", isolation_failure_text(c.failure.isolating).c_str());
        isolation_close(iso);
        return 125;
    }
    record_peak_memory(o, signs, c.pid, usage);
    const int result = verdict(o, c, status, iso, signs, command);
    isolation_close(iso);
    return result;
}
