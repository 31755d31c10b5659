// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// devemu --window: the panel live on the desktop. It shows what the panel
// shows: only the rectangle of each refresh request the driver takes, with
// the pixels the memory held then (window_channel.h). The left mouse button
// touches the panel as a type-A multi-touch screen does; closing the window
// (or Escape) unplugs the touchscreen, as removing the real one does.

#include "options.h"

#include <string>
#include <sys/types.h>

// Whether this runner was built with a window (SDL2).
bool window_available();

// Runs the window while the command (child) runs: updates come on
// refresh_fd, touch script lines go out on touch_fd (first the script's own,
// then the mouse's). Returns when the window is closed and the command has
// ended, or when the command has ended (without --hold). The command is not
// reaped.
void run_window(const options& o, pid_t child, int refresh_fd, int touch_fd, const std::string& title);
