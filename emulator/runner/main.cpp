// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// devemu: runs a command on an emulated panel board. It prepares a device
// set (framebuffer geometry, touch script, devices that are absent or fail),
// starts the command with the device library preloaded, and afterwards
// writes what the framebuffer shows as a PNG and prints the refresh requests
// (or the whole device log). Its exit status is the command's, or 128 plus
// the signal that ended it; 125 when it refused, or its library did not load.

#include "launch.h"
#include "live_window.h"
#include "options.h"
#include "prepare.h"
#include "recording.h"
#include "report.h"

#include <cstdio>

int main(int argc, char** argv)
{
    int command = 0;
    options o = read_options(argc, argv, command);
    if (o.window && !window_available())
        fail("--window", "this devemu was built without a window (SDL2)");
    if (o.record) {
        prepare_recording(o, argv + command);
        const int status = launch(o, argv + command);
        finish_recording(o, status);
        return status;
    }
    if (o.replay)
        read_recording(o);
    if (!o.reuse)
        prepare(o);
    if (o.replay)
        seed_replay(o);
    if (o.prepare_only)
        return 0;
    if (!o.quiet)
        std::printf("devemu: device set in %s\n", o.dir.c_str());
    const int status = launch(o, argv + command);
    if (!o.quiet || !o.png_path.empty())
        report(o);
    if (o.replay)
        compare_replay(o, argv + command, status);
    return status;
}
