// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The runner's command line: what the device set is to be, and how to start
// the command. Everything it is told is checked here, up front: a request it
// cannot keep ends the runner with one line naming it and status 125.

#include "device_set.h"

#include <cstdint>
#include <string>
#include <vector>

struct geometry {
    std::uint32_t xres = device_set::default_xres;
    std::uint32_t yres = device_set::default_yres;
    std::uint32_t xres_virtual = 0;  // 0: as the panel
    std::uint32_t yres_virtual = 0;
    std::uint32_t bits_per_pixel = device_set::default_bits_per_pixel;
    std::uint32_t line_length = 0;  // 0: computed
    std::uint64_t smem_len = 0;
    bool smem_given = false;  // else computed
};

struct after_geometry {
    std::string fields;  // "xres 600 smem_len 1000 ..."
    std::uint64_t smem_len = 0;
    bool smem_given = false;
};

struct options {
    std::string dir;
    bool reuse = false;
    bool prepare_only = false;
    bool quiet = false;
    bool whole_log = false;
    bool png = true;
    std::string png_path;
    geometry screen;
    after_geometry after;
    unsigned fill = 0x00;
    std::vector<std::string> settings;  // absent and fail lines
    std::string touch;
    std::string script;  // the touch script's text, read and checked up front
    std::uint64_t time = device_set::default_time;
    bool close_std_fds = false;
    unsigned extra_fds = 0;
    unsigned limit_fds = 0;  // 0: the runner's own limit
    std::string preload;
    std::string qemu;
    std::string sysroot;
    std::vector<std::string> qemu_args;  // before the program, such as -plugin FILE
    bool window = false;                 // --window: the panel live, touched with the mouse
    unsigned window_scale = 0;           // 0: the largest that fits the desktop
    bool hold = false;                   // keep the window after the command ends
    bool isolate = true;                 // a /dev of its own for the command (--no-isolation: the machine's)
    bool record = false;                 // --record: the machine's own devices, their answers kept
    bool replay = false;                 // --replay: the recorded board, emulated
    std::string recording;               // the recording's directory
};

// Reads and checks the options; command is the index of the command's first
// argument in argv. The device set directory is made and absolute.
options read_options(int argc, char** argv, int& command);

[[noreturn]] void fail(const char* what, const std::string& detail);

std::string in_dir(const options& o, const char* name);
