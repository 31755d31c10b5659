// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "harness.h"

#include "device_log.h"

#include "device_set.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The one description of what is under test. The reference is writable, and the helpers read it
// anew on each call, so it has to be filled in before the first of them runs.
e2e_target& target()
{
    static e2e_target t;
    return t;
}

namespace {

// Reads a file as raw bytes, zeros included. A file that cannot be opened gives an empty string,
// the same as an empty file, so a missing output shows up as a failed comparison in the test.
std::string slurp(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return text;
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    std::fclose(f);
    return text;
}

// The ELF machine of a binary, to prove that an armhf run really runs ARM code.
int elf_machine(const std::string& path)
{
    const std::string head = slurp(path).substr(0, sizeof(Elf32_Ehdr));
    // Too short a file or a wrong magic gives -1, which matches no machine. Reading a 64-bit file
    // through the 32-bit header is fine here, because e_machine lies at the same offset in both.
    if (head.size() < sizeof(Elf32_Ehdr) || head.compare(0, 4, ELFMAG) != 0)
        return -1;
    Elf32_Ehdr header;
    std::memcpy(&header, head.data(), sizeof header);
    return header.e_machine;
}

// Builds the runner's command line: its own options first, then the run's device options, then the
// tool and its arguments. With reuse the runner is told to take the device set already in dir.
std::vector<std::string> runner_argv(const std::string& dir, const tool_run& run, bool reuse)
{
    const auto& t = target();
    std::vector<std::string> argv = {t.runner, "--quiet", "--no-png", "--dir=" + dir, "--preload=" + t.preload};
    if (reuse)
        argv.emplace_back("--reuse");
    if (!t.qemu.empty()) {
        argv.push_back("--qemu=" + t.qemu);
        argv.push_back("--sysroot=" + t.sysroot);
    }
    for (const auto& d : run.devices)
        argv.push_back(d);
    if (run.close_std_fds)
        argv.emplace_back("--close-std-fds");
    // Ends the runner's options, so a tool argument that starts with a dash is not taken for one
    // of them.
    argv.emplace_back("--");
    argv.push_back(tool_path(run.tool));
    for (const auto& a : run.args)
        argv.push_back(a);
    return argv;
}

// The environment is built from nothing rather than inherited, so a run does not depend on the
// caller's shell. The sanitizer options are passed on if set, and the run's own entries come last.
std::vector<std::string> child_env(const tool_run& run)
{
    std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(keep))
            env.push_back(std::string(keep) + "=" + value);
    for (const auto& e : run.env)
        env.push_back(e);
    return env;
}

// Starts a program without waiting and returns its pid, or -1 if it could not be started. The
// caller has to collect the pid, as wait_status does.
int spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& env_text, const std::string& out,
          const std::string& err)
{
    // These pointers borrow from the strings passed in, which outlive the call. posix_spawn wants
    // non-const pointers and a null at the end of both arrays.
    std::vector<char*> argv;
    for (const auto& a : argv_text)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env_text)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // No PATH search takes place, so argv[0] must be a usable path. The result is an error number,
    // and pid counts only when it is 0.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? -1 : pid;
}

int wait_status(int pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    // An exit with 13 gives 13; a death by signal 15 gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// Makes a fresh directory and notes it in made_dirs. On failure the result is an empty string and
// nothing is noted.
std::string new_dir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/e2e.XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so pattern is the final path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    made_dirs().push_back(pattern);
    return pattern;
}

// A static inside the function exists from the first call on, even if that comes from another
// static's initialiser.
std::vector<std::string>& made_dirs()
{
    static std::vector<std::string> dirs;
    return dirs;
}

// An input event is two time fields, two 16-bit numbers and a 32-bit value: 4 + 4 + 2 + 2 + 4 = 16
// bytes, or 24 with 8-byte time fields. The ARM check comes first because sizeof(long) describes
// the test program, not the tool run under emulation.
unsigned event_size() { return target().expect_machine == "arm" ? 16 : sizeof(long) == 8 ? 24 : 16; }

std::string tool_path(const std::string& tool) { return target().bin_dir + "/" + tool; }

std::string read_text_file(const std::string& path) { return slurp(path); }

std::string recording(const std::string& name)
{
    const std::string text = slurp(std::string(PANEL_RECORDINGS_DIR) + "/" + name);
    if (text.empty())
        ADD_FAILURE() << "no recording " << name;
    return text;
}

std::string scratch_file(const std::string& name, const std::string& contents)
{
    // One directory serves the whole test process, so a second call with the same name replaces
    // the earlier contents.
    static const std::string dir = new_dir();
    const std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // Empty contents pass, as 0 bytes written equals the size 0. A failure is recorded but the
    // path is still returned.
    if (f == nullptr || std::fwrite(contents.data(), 1, contents.size(), f) != contents.size())
        ADD_FAILURE() << "cannot write " << path;
    if (f != nullptr)
        std::fclose(f);
    return path;
}

// Returns false if a needed file cannot be read, which counts as a test failure only when CI is
// set. A tool of the wrong machine is a failure everywhere, since an ARM run would otherwise prove
// nothing.
bool target_present()
{
    const auto& t = target();
    std::vector<std::string> needed = {
        t.runner, t.preload, tool_path("fbpoke"), tool_path("tricmp"), tool_path("mmcnotify"), tool_path("probe")};
    if (!t.qemu.empty())
        needed.push_back(t.sysroot + "/lib");  // the ARM C library the tools run on
    for (const auto& path : needed)
        if (access(path.c_str(), R_OK) != 0) {
            if (std::getenv("CI") != nullptr)
                ADD_FAILURE() << "missing from the build under test: " << path;
            return false;
        }
    if (t.expect_machine == "arm")
        for (const char* tool : {"fbpoke", "tricmp", "mmcnotify", "probe"})
            if (elf_machine(tool_path(tool)) != EM_ARM) {
                ADD_FAILURE() << tool_path(tool) << " is not an ARM binary";
                return false;
            }
    return true;
}

std::string tool_result::framebuffer() const { return file(device_set::fb_file); }

long tool_result::max_rss_kib() const
{
    const std::string text = file("rusage");
    const auto space = text.find(' ');
    // The figure is the number after the first space; -1 means the file is missing or has no
    // space.
    return space == std::string::npos ? -1 : std::strtol(text.c_str() + space + 1, nullptr, 10);
}

std::string tool_result::file(const char* name) const { return slurp(dir + "/devices/" + name); }

std::vector<log_entry> raw_log(const std::string& dir)
{
    std::vector<log_entry> entries;
    // The text read here lives only until this call ends, so the callback copies each view into a
    // string of its own.
    devemu_for_each_log_line(slurp(dir + "/" + device_set::log_file),
                             [&entries](const devemu_log_line& line, std::string_view text) {
                                 if (line.call.start == nullptr)
                                     entries.push_back({-1, std::string(text)});  // no log line: shown whole
                                 else
                                     entries.push_back({line.pid, std::string(devemu_view(line.body))});
                             });
    return entries;
}

// Runs a tool in a device set of its own and gathers all it left behind. The touch script has to
// be written before the start, and the outputs and the log are read after the wait, when they are
// complete.
tool_result run_tool(const tool_run& run)
{
    tool_result result;
    result.dir = new_dir();
    std::string touch_path;
    std::vector<std::string> devices = run.devices;
    if (!run.touch.empty()) {
        touch_path = result.dir + "/touch.script";
        FILE* f = std::fopen(touch_path.c_str(), "w");
        if (f == nullptr || std::fwrite(run.touch.data(), 1, run.touch.size(), f) != run.touch.size())
            ADD_FAILURE() << "cannot write the touch script " << touch_path;
        if (f != nullptr)
            std::fclose(f);
    }
    // The run is const, so the touch option goes into a copy; without a script no option is added.
    tool_run with_touch = run;
    if (!touch_path.empty())
        with_touch.devices.push_back("--touch=" + touch_path);
    const std::string out = result.dir + "/stdout";
    const std::string err = result.dir + "/stderr";
    const int pid = spawn(runner_argv(result.dir + "/devices", with_touch, false), child_env(run), out, err);
    result.status = pid < 0 ? -1 : wait_status(pid);
    result.out = slurp(out);
    result.err = slurp(err);
    for (auto& entry : raw_log(result.dir + "/devices"))
        result.log.push_back(std::move(entry.line));
    return result;
}

// Runs the runner with just the given arguments. Nothing is added for the target, so a caller that
// needs its preload library or emulator passes target_options as well.
runner_result run_runner(const std::vector<std::string>& args)
{
    runner_result result;
    const std::string dir = new_dir();
    std::vector<std::string> argv = {target().runner};
    argv.insert(argv.end(), args.begin(), args.end());
    const int pid = spawn(argv, {"PATH=/usr/bin:/bin"}, dir + "/stdout", dir + "/stderr");
    result.status = pid < 0 ? -1 : wait_status(pid);
    result.out = slurp(dir + "/stdout");
    result.err = slurp(dir + "/stderr");
    return result;
}

std::vector<std::string> target_options()
{
    const auto& t = target();
    std::vector<std::string> options = {"--preload=" + t.preload};
    if (!t.qemu.empty()) {
        options.push_back("--qemu=" + t.qemu);
        options.push_back("--sysroot=" + t.sysroot);
    }
    return options;
}

// Has the runner set up the devices without starting a tool, and returns the directory that
// spawn_tool can then use. A failure is recorded, and the path is returned all the same.
std::string prepare_devices(const std::vector<std::string>& devices)
{
    const std::string dir = new_dir();
    std::vector<std::string> argv = {target().runner, "--quiet", "--prepare", "--dir=" + dir + "/devices",
                                     "--preload=" + target().preload};
    for (const auto& d : devices)
        argv.push_back(d);
    const int pid = spawn(argv, {"PATH=/usr/bin:/bin"}, dir + "/stdout", dir + "/stderr");
    if (pid < 0 || wait_status(pid) != 0)
        ADD_FAILURE() << "cannot prepare a device set in " << dir;
    return dir + "/devices";
}

// Starts a tool on a prepared device set and returns at once with the pid or -1; the caller has to
// wait for it. Standard output is discarded, and standard error goes beside the device directory.
// run.touch has no effect here, as run_tool is what turns it into an option.
int spawn_tool(const std::string& dir, const tool_run& run)
{
    return spawn(runner_argv(dir, run, true), child_env(run), "/dev/null", dir + "/../stderr");
}
