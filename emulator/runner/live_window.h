// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// devemu --window: the panel live on the desktop. It shows what the panel
// shows: only the rectangle of each refresh request the driver takes, with
// the pixels the memory held then (window_channel.h). The left mouse button
// touches the panel as a type-A multi-touch screen does; closing the window
// (or Escape) unplugs the touchscreen, as removing the real one does.

#include "options.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Whether this runner was built with a window (SDL2).
bool window_available();

// What the panel shows before the command's first refresh: the device set's
// memory, read before the command starts (it may draw at once).
struct panel_start {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;
};
panel_start window_start(const options& o);

// Runs the window, starting from `start`, while the command (child) runs: updates come on
// refresh_fd, touch script lines go out on touch_fd (first the script's own,
// then the mouse's). Returns when the window is closed and the command has
// ended, or when the command has ended (without --hold). The command is not
// reaped.
void run_window(const options& o, panel_start start, pid_t child, int refresh_fd, int touch_fd,
                const std::string& title);
