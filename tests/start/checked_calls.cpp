// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// What the start-up object's answers to the checked calls of _FORTIFY_SOURCE
// must keep (this file is built with it, as the tools are): FD_SET of a
// descriptor inside the set sets its bit and one outside stops the program
// (SIGABRT), and siglongjmp comes back to its sigsetjmp with the value and the
// signal mask that sigsetjmp saved.
// usage: checked_calls DESCRIPTOR
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/select.h>

namespace {

sigjmp_buf back;

bool blocked(int signal)
{
    sigset_t mask;
    sigemptyset(&mask);
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Read at run time, so that FD_SET cannot be checked by the compiler.
    const auto descriptor = static_cast<int>(std::strtol(argv[1], nullptr, 10));
    fd_set set;
    FD_ZERO(&set);
    FD_SET(descriptor, &set);
    std::printf("descriptor %d set: %s\n", descriptor, FD_ISSET(descriptor, &set) ? "yes" : "no");

    const int value = sigsetjmp(back, 1);
    if (value == 0) {
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
        siglongjmp(back, 7);
    }
    std::printf("jumped back with %d, SIGUSR1 %s\n", value, blocked(SIGUSR1) ? "blocked" : "unblocked");
    return 0;
}
