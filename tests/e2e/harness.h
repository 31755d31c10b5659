// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Where the binaries under test are and how to start them: set from the
// command line of the suite (see main.cpp).
struct e2e_target {
    std::string runner;   // the host's devemu
    std::string bin_dir;  // the tools under test and the probe
    std::string preload;  // the device library of the same ABI
    std::string qemu;     // empty on the host
    std::string sysroot;
    std::string expect_machine;  // "arm": refuse binaries of any other machine
};

e2e_target& target();

struct tool_run {
    std::string tool{};                  // a name in bin_dir
    std::vector<std::string> args{};     // after the program name
    std::vector<std::string> env{};      // "NAME=value", the whole environment besides PATH
    std::vector<std::string> devices{};  // runner options: "--absent=/dev/kelm", "--panel=10x4"
    std::string touch{};                 // touch script text
    bool close_std_fds = false;
};

struct tool_result {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> log;  // device log lines without their process id
    std::string dir;               // the device set
    std::string framebuffer() const;
    long max_rss_kib() const;  // the tool's peak resident memory
    std::string file(const char* name) const;
};

// Runs one tool under the emulator and collects everything it left.
tool_result run_tool(const tool_run& run);

// The runner alone, with exactly these arguments (the harness adds none):
// for its own checks and reports.
struct runner_result {
    int status = -1;
    std::string out;
    std::string err;
};
runner_result run_runner(const std::vector<std::string>& args);

// Whether the build under test is present (adding a failure under CI when
// it is not).
bool target_present();

// What every end-to-end test stands on: skipped when the build under test is
// not there, and failed instead when CI is set in the environment, where
// every build is.
class e2e_test : public testing::Test {
protected:
    void SetUp() override
    {
        if (!target_present())
            GTEST_SKIP() << "the build under test is not there (build the armhf and armel presets first)";
    }
};

// A device set prepared once, for runs side by side (--reuse).
std::string prepare_devices(const std::vector<std::string>& devices);

// Starts one tool on a prepared device set without waiting; returns its pid.
int spawn_tool(const std::string& dir, const tool_run& run);

// Device log lines of a device set, each with its process id (-1 for a line
// that is not a log line, kept whole).
struct log_entry {
    long pid;
    std::string line;  // without the pid
};
std::vector<log_entry> raw_log(const std::string& dir);

std::string tool_path(const std::string& tool);

// sizeof(input_event) of the binaries under test: 16 on 32-bit ARM.
unsigned event_size();

// A whole file as text; empty when it cannot be read.
std::string read_text_file(const std::string& path);

// The recording of a real touchscreen in tests/data/recordings, as text.
std::string recording(const std::string& name);

// Writes a file for a test to hand to a tool; returns its path.
std::string scratch_file(const std::string& name, const std::string& contents);

// Temporary directories made by the suite, removed when it ends.
std::vector<std::string>& made_dirs();

// A new temporary directory, removed when the suite ends.
std::string new_dir();

// The runner's options that name the build under test: its library, and
// qemu-user with the target's libraries where the tools are ARM builds.
std::vector<std::string> target_options();
