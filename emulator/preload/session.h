// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The device set this process runs on (DEVEMU_DIR), and the library's own
// descriptors, kept out of the program's way.

#include <cstddef>
#include <ctime>

namespace devemu {

constexpr std::size_t max_path = 4096;

struct session {
    bool active = false;  // without DEVEMU_DIR the library does nothing at all
    char dir[max_path] = {};
    time_t now = 0;           // what time() answers
    bool real_sleep = false;  // sleep() waits (a person watches the window)
    bool recording = false;   // the machine's own nodes answer, and the answers are recorded (recorder.h)
    int sign_fd = -1;         // the runner's sign (DEVEMU_SIGN); -1: none asked for
    int pid = 0;              // the process that left its sign there
};

// Takes the runner's sign that DEVEMU_SIGN names ("<descriptor>:<token>"),
// if the descriptor is that sign, and leaves "<pid> loaded" in it.
void take_sign(const char* named);

// Appends one line to the runner's sign: "<pid> <text>".
void leave_sign(const char* text);

extern session current;

// DIR/name into out (max_path bytes); false when it does not fit.
bool path_in_dir(char* out, const char* name);

// Moves a descriptor of the library's own to 512 or above, or near the top
// of a lower descriptor limit, so that the program's numbering stays as on
// the device (the lowest free one first). Without room for it, or for a
// failed open (fd < 0), the process ends with "devemu: <what>: <error>" and
// status 125 rather than lose its log or its touch script.
int private_fd(int fd, const char* what);

[[noreturn]] void give_up(const char* what);

}  // namespace devemu
