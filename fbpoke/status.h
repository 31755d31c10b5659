// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// fbpoke's exit statuses, each stated once.
constexpr int status_done = 0;
constexpr int status_set_up_failed = 1;   // the framebuffer (or the standard descriptors)
constexpr int status_no_control = 2;      // /dev/disp could not be opened
constexpr int status_missing_input = 10;  // no coordinate list, no file, or a file that cannot be opened
constexpr int status_stat_failed = 11;    // the file's size cannot be read
constexpr int status_map_failed = 12;     // the file cannot be mapped
constexpr int status_read_failed = 13;    // the file was cut short while it was read
