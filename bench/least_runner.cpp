// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// least_runner command [argument...]: the least that any runner of two
// processes does, as the floor that devemu's own cost is measured against.
// It starts the command in the runner's isolation (the same code: a mount
// namespace, a fresh /dev with the machine's harmless nodes and the
// tripwires), with the environment as given (the device library preloaded
// by the caller), waits for it and exits with its status. It checks nothing:
// no library sign, no tripwire read, no device set. Linked statically, so
// that its own start is the least a program's can be.
#include "isolation.h"

#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: least_runner command [argument...]\n", stderr);
        return 2;
    }
    const pid_t pid = vfork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        isolation iso;
        if (isolate(iso).step == 0)
            execvpe(argv[1], argv + 1, environ);
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        ;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
