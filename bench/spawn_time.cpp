// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// spawn_time RUNS command [argument...]: starts the command RUNS times, one
// after the other, and prints the mean wall time of one run in microseconds,
// so that whole-process times are measured without a shell in between.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: spawn_time RUNS command [argument...]\n", stderr);
        return 2;
    }
    const long runs = std::strtol(argv[1], nullptr, 10);
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (long i = 0; i < runs; ++i) {
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0)
            return 1;
        int status = 0;
        waitpid(pid, &status, 0);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double micros =
        static_cast<double>(end.tv_sec - start.tv_sec) * 1e6 + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e3;
    std::printf("%.0f\n", micros / static_cast<double>(runs));
    return 0;
}
