// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The files of one emulated device set, a directory shared by the runner and
// the preloaded device library (named to it by DEVEMU_DIR):
//
//   devices.conf   what the devices are and how they fail (written by the runner)
//   fb0.raw        the framebuffer memory; past smem_len, canary bytes up to the page end
//   fb0.state      screen information as left by the last successful FBIOPUT_VSCREENINFO
//   touch.events   the touch script
//   log            one line per device call, "<pid> <call> <device> ... = <result>"
//   window.fifo    with --window: every refresh the driver takes, with its pixels
//                  (window_channel.h); touch.events is then a FIFO the window writes
//
// The runner's sign file, named by DEVEMU_SIGN, lies outside the device set:
// a file of its own on the machine's /dev/shm (a tmpfs, reachable inside the
// isolation too), or sign.<random> in the device set where there is none.
// As the library starts in a process it appends "<pid> loaded", the runner's
// proof that the program's device calls were emulated; as the process ends,
// "<pid> peak_kib <VmHWM>" (peak_memory.h). Preloaded by hand, without
// DEVEMU_SIGN, the library leaves no sign.
//
// devices.conf and fb0.state hold one setting a line:
//
//   time <seconds>                          what time() answers
//   fb0 <field> <value> ...                 screen information at start
//   fb0.after <field> <value> ...           what the driver sets when the depth changes
//   absent <device>                         opening the device fails with ENOENT
//   fail <call> <device> <errno> [<n>]      the n-th such call fails (every one when n is 0)
//   snapshots                               copy the framebuffer to frame-<n>.raw at every refresh
//   canary <offset>                         where the canary bytes of fb0.raw begin (the runner's)
//   sleep real                              sleep() waits for real (a person watches the window)
//   cut <path> <length>                     once the program has mapped the file it opened as
//                                           <path>, truncate the file to <length> bytes
//
// <call> is open, close, read, select, mmap, munmap, fstat, ioctl (every
// request) or ioctl:<request> with the request's name or hexadecimal number
// (ioctl:FBIOPUT_VSCREENINFO, ioctl:0x402).

#include "device_log.h"
#include "text.h"

#include <cstddef>
#include <cstdint>
#include <linux/fb.h>
#include <string_view>

namespace device_set {

inline constexpr const char* dir_variable = "DEVEMU_DIR";
inline constexpr const char* config_file = "devices.conf";
inline constexpr const char* fb_file = "fb0.raw";
inline constexpr const char* fb_state_file = "fb0.state";
inline constexpr const char* touch_file = "touch.events";
inline constexpr const char* log_file = "log";
inline constexpr const char* sign_variable = "DEVEMU_SIGN";
inline constexpr const char* loaded_key = "loaded";
inline constexpr const char* window_file = "window.fifo";

inline constexpr std::uint8_t canary = 0xA5;
inline constexpr const char* canary_setting = "canary";

// The calls that a fail rule names: ioctl fails every request, ioctl:REQUEST
// one of them.
inline constexpr std::string_view rule_calls[] = {"open", "close",  "read",  "select",
                                                  "mmap", "munmap", "fstat", "ioctl"};

// The requests that the log and the fail rules name by name rather than by
// number (ioctl:FBIOPUT_VSCREENINFO): the framebuffer's.
struct named_request {
    int device;  // its node in the list of nodes (device_log.h)
    std::string_view name;
    unsigned long number;
};

inline constexpr named_request named_requests[] = {
    {devemu_fb0, "FBIOGET_VSCREENINFO", FBIOGET_VSCREENINFO},
    {devemu_fb0, "FBIOPUT_VSCREENINFO", FBIOPUT_VSCREENINFO},
    {devemu_fb0, "FBIOGET_FSCREENINFO", FBIOGET_FSCREENINFO},
};

// The name of a request on a node, or an empty view for one known by number.
constexpr std::string_view request_name(int device, unsigned long number)
{
    for (const auto& known : named_requests)
        if (known.device == device && known.number == number)
            return known.name;
    return {};
}

// Fields of the screen information that a device set may set by name.
struct screen_field {
    std::string_view name;
    bool fixed;          // in fb_fix_screeninfo, else fb_var_screeninfo
    std::size_t offset;  // of a 32-bit field
};

inline constexpr screen_field screen_fields[] = {
    {"xres", false, offsetof(fb_var_screeninfo, xres)},
    {"yres", false, offsetof(fb_var_screeninfo, yres)},
    {"xres_virtual", false, offsetof(fb_var_screeninfo, xres_virtual)},
    {"yres_virtual", false, offsetof(fb_var_screeninfo, yres_virtual)},
    {"xoffset", false, offsetof(fb_var_screeninfo, xoffset)},
    {"yoffset", false, offsetof(fb_var_screeninfo, yoffset)},
    {"bits_per_pixel", false, offsetof(fb_var_screeninfo, bits_per_pixel)},
    {"grayscale", false, offsetof(fb_var_screeninfo, grayscale)},
    {"line_length", true, offsetof(fb_fix_screeninfo, line_length)},
    {"smem_len", true, offsetof(fb_fix_screeninfo, smem_len)},
};

constexpr std::size_t page_round(std::size_t length, std::size_t page) { return (length + page - 1) / page * page; }

// A screen when the device set says nothing: 800 x 600 at 16 bits per pixel,
// and the calendar time that time() answers.
inline constexpr std::uint32_t default_xres = 800;
inline constexpr std::uint32_t default_yres = 600;
inline constexpr std::uint32_t default_bits_per_pixel = 16;
inline constexpr std::uint64_t default_time = 1700000000;

inline constexpr std::string_view screen_key = "fb0";
inline constexpr std::string_view screen_after_key = "fb0.after";

// Reads the "<field> <value> ..." pairs of an fb0 or fb0.after line (after its
// key), calling found(index into screen_fields, value) for each field it
// names; stops at the first pair it cannot read.
template <typename Found> constexpr void read_screen_fields(std::string_view rest, Found&& found)
{
    for (;;) {
        const auto name = text::next_word(rest);
        const auto value_text = text::next_word(rest);
        std::uint64_t value = 0;
        if (name.empty() || !text::parse_unsigned(value_text, value) || value > UINT32_MAX)
            return;
        for (std::size_t i = 0; i < std::size(screen_fields); ++i)
            if (screen_fields[i].name == name)
                found(i, static_cast<std::uint32_t>(value));
    }
}

}  // namespace device_set
