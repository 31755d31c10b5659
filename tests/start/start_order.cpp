// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// What the start-up object of the ARM builds must keep: every constructor and
// destructor of a program runs exactly once, in order, on every C library.
// Prints one line per step on standard output, with write, so that nothing
// depends on the C library's buffers.
#include <cstring>
#include <unistd.h>

namespace {

void say(const char* text)
{
    if (write(1, text, std::strlen(text)) < 0)
        _exit(2);
}

void preinit(int, char**, char**) { say("preinit\n"); }
[[gnu::section(".preinit_array"), gnu::used]] void (*const preinit_entry)(int, char**, char**) = preinit;

[[gnu::constructor(101)]] void first_constructor() { say("constructor 101\n"); }
[[gnu::constructor]] void constructor() { say("constructor\n"); }
[[gnu::destructor]] void destructor() { say("destructor\n"); }
[[gnu::destructor(101)]] void last_destructor() { say("destructor 101\n"); }

}  // namespace

int main()
{
    say("main\n");
    return 0;
}
