// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The command runs in a mount namespace of its own (inside a user namespace
// of its own when the runner is not root), whose /dev is a fresh tmpfs that
// holds the machine's harmless nodes (null, zero, full, random, urandom, tty,
// ptmx with pts, shm, and the fd links) and, at each emulated device path, a
// tripwire: an empty file watched for opens. A program that steps around the
// device library (a raw system call, a wrapper that drops LD_PRELOAD, a
// program started without it) finds no device of the machine there, and its
// open is seen.

#include <string>

struct isolation {
    int watch_fd = -1;  // inotify instance shared with the child: opens of the tripwires
};

// Before the fork: the inotify instance that the child's watches go into.
// Returns 0, or an errno.
int isolation_prepare(isolation& i);

// Why isolating failed, for the child to send its parent.
struct isolation_failure {
    int step = 0;  // what failed; 0: nothing
    int error = 0;
};

// In the child, before exec: the namespaces, the fresh /dev and the tripwires.
isolation_failure isolate(isolation& i);

// The line the runner prints when isolate() failed in the child.
std::string isolation_failure_text(const isolation_failure& f);

// After the command: the emulated path that a program opened outside the
// emulation, or nullptr.
const char* tripwire_reached(const isolation& i);

void isolation_close(isolation& i);
