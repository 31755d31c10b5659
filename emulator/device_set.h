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
// The runner's sign is no file of the device set, nor any file with a name:
// a memory file (memfd) that the command inherits as a descriptor, named to
// the library by DEVEMU_SIGN as "<descriptor>:<token>" and starting with the
// line "devemu-sign <token>", so that no other descriptor of that number is
// taken for it. As the library starts in a process it appends
// "<pid> loaded", the runner's proof that the program's device calls were
// emulated; as the process ends, "<pid> peak_kib <VmHWM>" (peak_memory.h).
// Preloaded by hand, without DEVEMU_SIGN, the library leaves no sign.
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
inline constexpr const char* sign_token_key = "devemu-sign ";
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

// Fields of the screen information that a device set may set by name:
// every number of both records (the fixed record's id is written apart, in
// hexadecimal, as the last pair of a line: see screen_id_key).
struct screen_field {
    std::string_view name;
    bool fixed;          // in fb_fix_screeninfo, else fb_var_screeninfo
    std::size_t offset;  // of a field of size bytes
    std::size_t size = 4;
};

#define DEVEMU_VAR(field)                                                                                              \
    {                                                                                                                  \
#field, false, offsetof(fb_var_screeninfo, field)                                                              \
    }
#define DEVEMU_VAR_AS(name, field)                                                                                     \
    {                                                                                                                  \
        name, false, offsetof(fb_var_screeninfo, field)                                                                \
    }
#define DEVEMU_FIX(field)                                                                                              \
    {                                                                                                                  \
#field, true, offsetof(fb_fix_screeninfo, field), sizeof(fb_fix_screeninfo::field)                             \
    }
#define DEVEMU_FIX_AS(name, field)                                                                                     \
    {                                                                                                                  \
        name, true, offsetof(fb_fix_screeninfo, field), sizeof(fb_fix_screeninfo::field)                               \
    }

// The first ten are those a device set sets by hand (and the runner's
// options); the rest are what a recording of a real driver adds.
inline constexpr screen_field screen_fields[] = {
    DEVEMU_VAR(xres),
    DEVEMU_VAR(yres),
    DEVEMU_VAR(xres_virtual),
    DEVEMU_VAR(yres_virtual),
    DEVEMU_VAR(xoffset),
    DEVEMU_VAR(yoffset),
    DEVEMU_VAR(bits_per_pixel),
    DEVEMU_VAR(grayscale),
    DEVEMU_FIX(line_length),
    DEVEMU_FIX(smem_len),
    DEVEMU_VAR_AS("red_offset", red.offset),
    DEVEMU_VAR_AS("red_length", red.length),
    DEVEMU_VAR_AS("red_msb_right", red.msb_right),
    DEVEMU_VAR_AS("green_offset", green.offset),
    DEVEMU_VAR_AS("green_length", green.length),
    DEVEMU_VAR_AS("green_msb_right", green.msb_right),
    DEVEMU_VAR_AS("blue_offset", blue.offset),
    DEVEMU_VAR_AS("blue_length", blue.length),
    DEVEMU_VAR_AS("blue_msb_right", blue.msb_right),
    DEVEMU_VAR_AS("transp_offset", transp.offset),
    DEVEMU_VAR_AS("transp_length", transp.length),
    DEVEMU_VAR_AS("transp_msb_right", transp.msb_right),
    DEVEMU_VAR(nonstd),
    DEVEMU_VAR(activate),
    DEVEMU_VAR(height),
    DEVEMU_VAR(width),
    DEVEMU_VAR(accel_flags),
    DEVEMU_VAR(pixclock),
    DEVEMU_VAR(left_margin),
    DEVEMU_VAR(right_margin),
    DEVEMU_VAR(upper_margin),
    DEVEMU_VAR(lower_margin),
    DEVEMU_VAR(hsync_len),
    DEVEMU_VAR(vsync_len),
    DEVEMU_VAR(sync),
    DEVEMU_VAR(vmode),
    DEVEMU_VAR(rotate),
    DEVEMU_VAR(colorspace),
    DEVEMU_VAR_AS("var_reserved0", reserved[0]),
    DEVEMU_VAR_AS("var_reserved1", reserved[1]),
    DEVEMU_VAR_AS("var_reserved2", reserved[2]),
    DEVEMU_VAR_AS("var_reserved3", reserved[3]),
    DEVEMU_FIX(smem_start),
    DEVEMU_FIX(type),
    DEVEMU_FIX(type_aux),
    DEVEMU_FIX(visual),
    DEVEMU_FIX(xpanstep),
    DEVEMU_FIX(ypanstep),
    DEVEMU_FIX(ywrapstep),
    DEVEMU_FIX(mmio_start),
    DEVEMU_FIX(mmio_len),
    DEVEMU_FIX(accel),
    DEVEMU_FIX(capabilities),
    DEVEMU_FIX_AS("fix_reserved0", reserved[0]),
    DEVEMU_FIX_AS("fix_reserved1", reserved[1]),
};

#undef DEVEMU_VAR
#undef DEVEMU_VAR_AS
#undef DEVEMU_FIX
#undef DEVEMU_FIX_AS

// The fields the runner's options set, first in the table.
inline constexpr std::size_t hand_set_fields = 10;
static_assert(screen_fields[hand_set_fields - 1].name == "smem_len");

// Every number of both records has its row: the variable record is all
// 32-bit words, the fixed one its words, half-words and addresses besides
// the 16 bytes of its id.
constexpr std::size_t field_bytes(bool fixed)
{
    std::size_t total = 0;
    for (const auto& field : screen_fields)
        if (field.fixed == fixed)
            total += field.size;
    return total;
}
static_assert(field_bytes(false) == sizeof(fb_var_screeninfo));
// The fixed record's padding: after ywrapstep and at its end, and on a
// 64-bit ABI before mmio_start too.
static_assert(field_bytes(true) + sizeof(fb_fix_screeninfo::id) + (sizeof(long) == 8 ? 8 : 4) ==
              sizeof(fb_fix_screeninfo));

// The fixed record's id, "id <32 hexadecimal digits>" at the end of a line.
inline constexpr std::string_view screen_id_key = "id";

// The largest value a field of this size holds.
constexpr std::uint64_t field_max(const screen_field& field)
{
    return field.size >= 8 ? UINT64_MAX : (std::uint64_t{1} << (8 * field.size)) - 1;
}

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
// names; stops at the first pair it cannot read (the id, say).
template <typename Found> constexpr void read_screen_fields(std::string_view rest, Found&& found)
{
    for (;;) {
        const auto name = text::next_word(rest);
        const auto value_text = text::next_word(rest);
        std::uint64_t value = 0;
        if (name.empty() || !text::parse_unsigned(value_text, value))
            return;
        for (std::size_t i = 0; i < std::size(screen_fields); ++i)
            if (screen_fields[i].name == name && value <= field_max(screen_fields[i]))
                found(i, value);
    }
}

// The id's 16 bytes from the "id <hex>" pair of a line; false without one.
constexpr bool read_screen_id(std::string_view line, unsigned char (&id)[16])
{
    for (;;) {
        const auto word = text::next_word(line);
        if (word.empty())
            return false;
        if (word != screen_id_key)
            continue;
        const auto hex = text::next_word(line);
        if (hex.size() != 2 * sizeof id)
            return false;
        for (std::size_t i = 0; i < sizeof id; ++i) {
            std::int64_t byte = 0;
            if (!text::parse_number(text::slice(hex, 2 * i, 2), 16, byte))
                return false;
            id[i] = static_cast<unsigned char>(byte);
        }
        return true;
    }
}

}  // namespace device_set
