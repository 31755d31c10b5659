// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "framebuffer.h"

#include "device_set.h"
#include "real_calls.h"
#include "session.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/mman.h>
#include <unistd.h>

namespace devemu {

namespace {

// Keeps one emulated framebuffer for the process: its variable and fixed screen information, the
// memory mappings handed out, and the switches for per-refresh snapshots. Setup fills the defaults
// first, then the device set's screen lines override them, and the finishing step derives the
// colour layout from the resulting depth. After that, ioctl requests read or replace the records.
// Changing the variable record also applies the stored after-change values and writes the state
// file. Mappings are recorded in a small table, which unmapping, the screen view and the snapshots
// search for the memory to work on.
struct mapping {
    // The address the program got, one page into region; nullptr marks a free slot.
    void* user;
    std::size_t length;
    // The whole reservation including both guard pages, which is what has to be unmapped in the
    // end.
    void* region;
    std::size_t region_length;
};

// A ninth mapping held at the same time fails with ENOMEM.
constexpr std::size_t max_mappings = 8;

fb_var_screeninfo var{};
fb_fix_screeninfo fix{};
// Values to apply after a mode change, indexed like screen_fields. The flags in after_set tell a
// value of 0 that was given from one that was never given.
std::uint32_t after[std::size(device_set::screen_fields)] = {};
bool after_set[std::size(device_set::screen_fields)] = {};
mapping maps[max_mappings] = {};
bool snapshots = false;
unsigned refreshes = 0;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// A field is a byte offset into one of the two kernel records; its fixed flag picks fix over var.
unsigned char* field_at(const device_set::screen_field& field)
{
    auto* base = field.fixed ? reinterpret_cast<unsigned char*>(&fix) : reinterpret_cast<unsigned char*>(&var);
    return base + field.offset;
}

// Exactly four bytes are copied, so a field in the table has to be at least 32 bits wide.
std::uint32_t get_field(const device_set::screen_field& field)
{
    std::uint32_t value = 0;
    std::memcpy(&value, field_at(field), sizeof value);
    return value;
}

void set_field(const device_set::screen_field& field, std::uint32_t value)
{
    std::memcpy(field_at(field), &value, sizeof value);
}

// Colour layout that a driver reports for a depth.
void set_colour_fields()
{
    // RGB565: each triple is offset, length, msb_right, so full red is 31 << 11 = 0xF800.
    if (var.bits_per_pixel == 16) {
        var.red = {11, 5, 0};
        var.green = {5, 6, 0};
        var.blue = {0, 5, 0};
        fix.visual = FB_VISUAL_TRUECOLOR;
    } else if (var.bits_per_pixel == 8) {
        // At 8 bits all channels cover the same byte, because the pixel is an index and not a
        // packed colour; grayscale only changes which visual is reported.
        var.red = var.green = var.blue = {0, 8, 0};
        fix.visual = var.grayscale != 0 ? FB_VISUAL_STATIC_PSEUDOCOLOR : FB_VISUAL_PSEUDOCOLOR;
    } else {
        // Any other depth, not just 24 and 32, is reported as 8-8-8 with red in the highest of the
        // three bytes.
        var.red = {16, 8, 0};
        var.green = {8, 8, 0};
        var.blue = {0, 8, 0};
        fix.visual = FB_VISUAL_TRUECOLOR;
    }
    var.transp = {0, 0, 0};
}

// The depth stays changed after a run, as on the device: the next process
// of the same device set starts from it.
void save_screen_state()
{
    char path[max_path];
    char text[1024];
    if (!path_in_dir(path, device_set::fb_state_file))
        return;
    // One line is built: the screen key, then " name value" for each field in table order, then a
    // newline. n is the running length and the place where the next piece goes.
    int n = std::snprintf(text, sizeof text, "%.*s", static_cast<int>(device_set::screen_key.size()),
                          device_set::screen_key.data());
    for (const auto& field : device_set::screen_fields)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " %.*s %u",
                           static_cast<int>(field.name.size()), field.name.data(), get_field(field));
    text[n++] = '\n';
    const int fd = real.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // A state that cannot be kept leaves the next run at the device set's start.
    (void)!write(fd, text, static_cast<std::size_t>(n));
    (void)real.close(fd);
}

int format_bitfield(char* out, std::size_t size, const char* name, const fb_bitfield& field)
{
    return std::snprintf(out, size, " %s=%u/%u/%u", name, field.offset, field.length, field.msb_right);
}

// Every field of a variable screen information record, in the kernel's order.
void format_var(char* out, std::size_t size, const fb_var_screeninfo& v)
{
    int n = std::snprintf(out, size,
                          "xres=%u yres=%u xres_virtual=%u yres_virtual=%u xoffset=%u yoffset=%u "
                          "bits_per_pixel=%u grayscale=%u",
                          v.xres, v.yres, v.xres_virtual, v.yres_virtual, v.xoffset, v.yoffset, v.bits_per_pixel,
                          v.grayscale);
    // Captures n by reference, so each call gives the room left after the pieces written so far.
    const auto rest = [&] { return size - static_cast<std::size_t>(n); };
    n += format_bitfield(out + n, rest(), "red", v.red);
    n += format_bitfield(out + n, rest(), "green", v.green);
    n += format_bitfield(out + n, rest(), "blue", v.blue);
    n += format_bitfield(out + n, rest(), "transp", v.transp);
    std::snprintf(out + n, rest(),
                  " nonstd=%u activate=%u height=%u width=%u accel_flags=%u pixclock=%u "
                  "left_margin=%u right_margin=%u upper_margin=%u lower_margin=%u hsync_len=%u "
                  "vsync_len=%u sync=%u vmode=%u rotate=%u colorspace=%u reserved=%u,%u,%u,%u",
                  v.nonstd, v.activate, v.height, v.width, v.accel_flags, v.pixclock, v.left_margin, v.right_margin,
                  v.upper_margin, v.lower_margin, v.hsync_len, v.vsync_len, v.sync, v.vmode, v.rotate, v.colorspace,
                  v.reserved[0], v.reserved[1], v.reserved[2], v.reserved[3]);
}

// What the driver does with a new variable screen information: take it, then
// apply the geometry that the device set says this depth brings.
void put_var(fb_var_screeninfo& requested)
{
    // The order matters: the requested record comes first, then the device set's variable fields
    // over it, because the line length below is computed from the final width and depth.
    var = requested;
    for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i)
        if (after_set[i] && !device_set::screen_fields[i].fixed)
            set_field(device_set::screen_fields[i], after[i]);
    // Bits are rounded up to whole bytes: 800 pixels at 16 bits give 800 * (23 / 8) = 1600 bytes.
    // The fixed fields follow, so a line length given by the device set wins over this one.
    // smem_len is not recomputed here and changes only if the device set gives it.
    fix.line_length = var.xres_virtual * ((var.bits_per_pixel + 7) / 8);
    for (std::size_t i = 0; i < std::size(device_set::screen_fields); ++i)
        if (after_set[i] && device_set::screen_fields[i].fixed)
            set_field(device_set::screen_fields[i], after[i]);
    // Comes after both loops, since the device set may have changed the depth or grayscale that
    // the layout depends on.
    set_colour_fields();
    requested = var;  // the kernel writes the adjusted record back
    save_screen_state();
}

mapping* find_mapping(void* address)
{
    // Free slots hold nullptr, so without this check a null address would match the first of them.
    if (address == nullptr)
        return nullptr;
    for (auto& m : maps)
        if (m.user == address)
            return &m;
    return nullptr;
}

}  // namespace

// Has to run before the screen lines are read, as it would overwrite what they set. The colour
// fields are left to framebuffer_finish_setup.
void framebuffer_defaults()
{
    var.xres = var.xres_virtual = device_set::default_xres;
    var.yres = var.yres_virtual = device_set::default_yres;
    var.bits_per_pixel = device_set::default_bits_per_pixel;
    var.height = 90;
    var.width = 120;
    var.pixclock = 40000;
    var.left_margin = 40;
    var.right_margin = 40;
    var.upper_margin = 10;
    var.lower_margin = 10;
    var.hsync_len = 20;
    var.vsync_len = 5;
    // Copies the nine characters without a terminator; the rest of id is still zero from the
    // initialisation and ends the string.
    std::memcpy(fix.id, "devemu-fb", 9);
    fix.smem_start = 0x8f000000;
    fix.type = FB_TYPE_PACKED_PIXELS;
    fix.ypanstep = 1;
    fix.accel = FB_ACCEL_NONE;
    fix.line_length = device_set::default_xres * ((device_set::default_bits_per_pixel + 7) / 8);
    fix.smem_len = fix.line_length * device_set::default_yres;
}

// With after_change the values are only stored until put_var applies them on the next mode change;
// otherwise they take effect at once.
void framebuffer_screen_line(std::string_view fields, bool after_change)
{
    device_set::read_screen_fields(fields, [after_change](std::size_t i, std::uint32_t value) {
        if (after_change) {
            after[i] = value;
            after_set[i] = true;
        } else {
            set_field(device_set::screen_fields[i], value);
        }
    });
}

// Call it once the last screen line is in, because any of them may change the depth.
void framebuffer_finish_setup() { set_colour_fields(); }

void framebuffer_keep_snapshots() { snapshots = true; }

const char* fb_request_name(unsigned long request)
{
    switch (request) {
    case FBIOGET_VSCREENINFO: return "FBIOGET_VSCREENINFO";
    case FBIOPUT_VSCREENINFO: return "FBIOPUT_VSCREENINFO";
    case FBIOGET_FSCREENINFO: return "FBIOGET_FSCREENINFO";
    default: return nullptr;
    }
}

// Only a put carries data worth logging on the way in; for other requests details is left as it
// was.
void fb_describe(unsigned long request, const void* argument, char* details, std::size_t size)
{
    if (request != FBIOPUT_VSCREENINFO || argument == nullptr || size < 2)
        return;
    fb_var_screeninfo requested;
    std::memcpy(&requested, argument, sizeof requested);
    details[0] = ' ';
    format_var(details + 1, size - 1, requested);
}

// A null argument breaks out of the switch to EFAULT below, while an unknown request fails with
// ENOTTY whatever its argument.
int fb_answer(unsigned long request, void* argument, int& error)
{
    switch (request) {
    case FBIOGET_FSCREENINFO:
        if (argument == nullptr)
            break;
        std::memcpy(argument, &fix, sizeof fix);
        return 0;
    case FBIOGET_VSCREENINFO:
        if (argument == nullptr)
            break;
        std::memcpy(argument, &var, sizeof var);
        return 0;
    case FBIOPUT_VSCREENINFO: {
        if (argument == nullptr)
            break;
        // put_var changes the record it is given, so it works on a local copy, and the adjusted
        // values are then copied back to the caller.
        fb_var_screeninfo requested;
        std::memcpy(&requested, argument, sizeof requested);
        put_var(requested);
        std::memcpy(argument, &requested, sizeof requested);
        return 0;
    }
    default: error = ENOTTY; return -1;
    }
    error = EFAULT;
    return -1;
}

void* map_framebuffer(std::size_t length, int prot, int flags, int fd, off_t offset, int& error)
{
    const std::size_t page = page_size();
    const std::size_t rounded = device_set::page_round(length, page);
    // The limit is compared in whole pages: with 4096-byte pages and a smem_len of 768000, up to
    // 770048 bytes may be mapped. Only offset 0 is accepted.
    if (length == 0 || offset != 0 || rounded > device_set::page_round(fix.smem_len, page)) {
        error = EINVAL;
        return MAP_FAILED;
    }
    // A guard page on either side: a stray store next to the mapping faults.
    std::size_t slot = 0;
    while (slot < max_mappings && maps[slot].user != nullptr)
        ++slot;
    // Reserves the pages and both guards in one piece without access. A length of 5000 rounds to
    // 8192 and reserves 16384 bytes, with the program's part starting at 4096.
    void* region =
        real.mmap(nullptr, rounded + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (slot == max_mappings || region == MAP_FAILED) {
        if (region != MAP_FAILED)
            (void)real.munmap(region, rounded + 2 * page);  // reserved just now, never used
        error = ENOMEM;
        return MAP_FAILED;
    }
    auto* inner = static_cast<char*>(region) + page;
    // MAP_FIXED replaces the middle of the reservation in place and leaves the guards on both
    // sides. The program's own address hint plays no part.
    void* mapped = real.mmap(inner, rounded, prot, (flags & ~MAP_FIXED) | MAP_FIXED, fd, 0);
    if (mapped == MAP_FAILED) {
        // Saved before the munmap, which could overwrite errno.
        error = errno;
        (void)real.munmap(region, rounded + 2 * page);  // reserved just now, never used
        return MAP_FAILED;
    }
    maps[slot] = {mapped, rounded, region, rounded + 2 * page};
    return mapped;
}

// Matches only the exact start address of a mapping; munmap in entry.cpp uses this to decide
// whether the call is handled here.
bool is_framebuffer_mapping(void* address) { return current.active && find_mapping(address) != nullptr; }

int unmap_framebuffer(void* address, std::size_t length, int& error)
{
    mapping* m = find_mapping(address);
    int result = 0;
    // Lengths are compared after rounding, so unmapping 5000 bytes matches a mapping kept as 8192.
    // The guard pages then go too.
    if (m != nullptr && device_set::page_round(length, page_size()) == m->length) {
        result = real.munmap(m->region, m->region_length);
        *m = mapping{};
    } else {
        result = real.munmap(address, length);
    }
    if (result < 0)
        error = errno;
    return result;
}

screen_view current_screen_view()
{
    // Without a mapping, memory stays nullptr and length 0, but the geometry is still filled in.
    screen_view view{nullptr, 0, var.xres, var.yres, fix.line_length, var.bits_per_pixel};
    for (const auto& m : maps)
        if (m.user != nullptr) {
            view.memory = static_cast<const unsigned char*>(m.user);
            // The mapping is rounded up to pages, so smem_len cuts off the padding behind the last
            // line. With several mappings, the one in the highest slot is used.
            view.length = fix.smem_len < m.length ? fix.smem_len : m.length;
        }
    return view;
}

void snapshot_at_refresh()
{
    if (!snapshots)
        return;
    // Counted before the checks below, so the number in the file name is that of the refresh, and
    // a refresh without a mapping leaves a gap.
    ++refreshes;
    const mapping* fb_map = nullptr;
    for (const auto& m : maps)
        if (m.user != nullptr)
            fb_map = &m;
    char name[64];
    char path[max_path];
    std::snprintf(name, sizeof name, "frame-%u.raw", refreshes);
    if (fb_map == nullptr || !path_in_dir(path, name))
        return;
    const int fd = real.open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::size_t length = fix.smem_len < fb_map->length ? fix.smem_len : fb_map->length;
    // A frame that cannot be kept is missing from the pictures, nothing more.
    (void)!write(fd, fb_map->user, length);
    (void)real.close(fd);
}

}  // namespace devemu
