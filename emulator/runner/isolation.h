// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The command runs in a mount namespace of its own (inside a user namespace
// of its own when the runner is not root), whose /dev is a fresh tmpfs that
// holds the machine's harmless nodes (null, zero, full, random, urandom, tty,
// ptmx with pts, shm, and the fd links) and, at each emulated device path, a
// tripwire: a symbolic link that leads nowhere, with its access time set to
// 0 on a tmpfs mounted strictatime. A program that steps around the device
// library (a raw system call, a wrapper that drops LD_PRELOAD, a program
// started without it) finds no device of the machine there, and following
// the link (open, stat, readlink) stamps its access time, which the runner
// reads after the command through the /dev the child handed it. Listing /dev
// reads no link and counts as nothing; `ls -l /dev` reads them all (readlink),
// and counts as reaching each device.

#include <string>

struct isolation {
    int dev_fd = -1;  // the command's /dev (O_PATH): in the child, to hand over; in the runner, to check
};

// Why isolating failed, for the child to send its parent.
struct isolation_failure {
    int step = 0;  // what failed; 0: nothing
    int error = 0;
};

// In the child, before exec: the namespaces, the fresh /dev and the
// tripwires; i.dev_fd then holds the new /dev (closed on exec).
isolation_failure isolate(isolation& i);

// The line the runner prints when isolate() failed in the child.
std::string isolation_failure_text(const isolation_failure& f);

// After the command: the emulated path that a program reached outside the
// emulation, or nullptr.
const char* tripwire_reached(const isolation& i);

void isolation_close(isolation& i);
