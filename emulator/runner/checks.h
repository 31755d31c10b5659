// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// What the runner checks before it starts a command, so that nothing it was
// asked for is dropped silently: rules for the device set, the touch script,
// and whether the device library can be preloaded into the program at all.
// Each returns an empty text when all is well, else one line saying what is
// wrong.

#include <cstddef>
#include <string>

// The emulated nodes' paths, and the calls a fail rule can name, as words
// separated by spaces: for messages and the help.
std::string emulated_devices();
std::string rule_calls();

// "CALL,DEVICE,ERRNO[,N]" of --fail, rewritten into the device-set line
// "fail CALL DEVICE ERRNO N" with the request of ioctl:REQUEST in the form
// the library logs it (a name for the framebuffer's, else 0x...).
std::string fail_rule(const char* text, std::string& line);

// DEVICE of --absent: one of the emulated nodes.
std::string absent_device(const char* text);

// Reads a touch script: a regular file of at most max_touch_script bytes,
// every line of which the library understands.
inline constexpr std::size_t max_touch_script = 64u << 20;
std::string read_touch_script(const std::string& path, std::string& script);

// Whether the loader will preload `library` into `program` (found on PATH
// when it names no directory): a dynamically linked program, and a library
// of its ELF class and machine.
std::string preload_fits(const std::string& program, const std::string& library);

// Whether a program (found on PATH when it names no directory) is linked
// dynamically: a dynamic qemu-user must get the guest's preload with -E, as
// its own loader would otherwise try to load the guest's library.
bool dynamically_linked(const std::string& program);
