// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Record mode (the device set's "record" line, written by devemu --record):
// the one mode in which the library reaches the machine's own devices. Each
// call on a node's path goes to the real node; calls.cpp logs it as it logs
// an emulated call, and hands the answer here, which writes down what the
// board said, in the device set's own terms, for a replay:
//
//   recorded.conf   time, absent and fail lines: the board's clock and its failures
//   screen.before   the fb0 line: the screen information as the driver first reports it
//   screen.after    the fb0.after line: as it reports it after a successful change
//   touch.events    every event read from the touchscreen, and its waits and failures
//   frame-<n>.raw   the memory at the n-th refresh the driver takes (frame-0: when mapped)
//   pending         the touchscreen call under way, for a run that ends by a signal in it

#include "record.h"

#include <cstddef>
#include <ctime>
#include <sys/select.h>
#include <sys/types.h>

namespace devemu {

// At the library's start, with the device set read.
void recorder_start();

// A call the real node answered, counted; one that failed (error not 0)
// is the n-th such call of this process, written as a rule of the device
// set (an open that finds no node: the node is absent).
void recorder_answer(const char* call, device dev, const char* request, int error);

// A request the real node answered (result 0 or more), named as the log
// names it: the screen information read back or written back, the frame of
// a refresh.
void recorder_ioctl(device dev, unsigned long request, const char* name, const void* argument);

// The real framebuffer, mapped and unmapped.
void recorder_mapped(void* address, std::size_t length);
bool recorder_is_mapping(void* address);
void recorder_unmapped(void* address);

// The touchscreen's wait and read, on the real node, logged and recorded.
int recorder_select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout);
ssize_t recorder_read(int fd, void* buffer, std::size_t count);

// The board's clock, recorded at its first reading.
time_t recorder_time(time_t* out);

}  // namespace devemu
