// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "framebuffer.h"

#include <cstdint>
#include <cstdio>
#include <linux/input.h>
#include <span>

// The point being built from touchscreen events, in the touchscreen's own
// coordinates, used as pixel coordinates as they are. It starts at 0, 0 and
// is never reset: a contact that leaves out a position keeps the one before.
struct touch_point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// What an event did (results of decode_touch_event and read_touch_event).
constexpr int touch_point_complete = 1;
constexpr int touch_event_taken = 0;
constexpr int touch_event_dropped = -1;
constexpr int touch_device_gone = -2;  // read_touch_event only: end of file or a lasting error

// Applies one event to the point, multi-touch protocol type A: positions
// set x and y, SYN_MT_REPORT completes the point. Events it does not handle
// print their message on `messages` and change nothing.
int decode_touch_event(const input_event& event, touch_point& point, std::FILE* messages);

// One read of one event, decoded when it arrived whole.
int read_touch_event(int touch_fd, touch_point& point);

// Blackens the plus of nine pixels centred on the point, arms two pixels
// long, rows xres_virtual bytes apart; of its bytes only those inside memory.
void mark_plus(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, touch_point point);

// Reports the point on standard output, marks it and refreshes the 5×5
// square around it.
int mark_point(const framebuffer& fb, int control_fd, touch_point point);

// Waits for touch events and marks every completed point, until the wait
// fails or the touchscreen goes away.
void run_touch_poke(const framebuffer& fb, int control_fd, int touch_fd);
