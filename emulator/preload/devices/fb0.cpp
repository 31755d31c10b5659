// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "framebuffer.h"

#include "device_set.h"
#include "real_calls.h"
#include "record.h"
#include "screen_info.h"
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

struct mapping {
    void* user;
    std::size_t length;
    void* region;
    std::size_t region_length;
};

constexpr std::size_t max_mappings = 8;

// Constant-initialised: the library's start (calls.cpp) may run before
// any dynamic initialiser of this file, and sets the defaults itself.
screen_info::screen screen{};
screen_info::after_change after;
screen_info::after_change given;  // what the device set says of the screen at start
fb_var_screeninfo& var = screen.var;
fb_fix_screeninfo& fix = screen.fix;
mapping maps[max_mappings] = {};
bool snapshots = false;
unsigned refreshes = 0;

std::size_t page_size() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The depth stays changed after a run, as on the device: the next process
// of the same device set starts from it.
void save_screen_state()
{
    char path[max_path];
    char text[4096];
    if (!path_in_dir(path, device_set::fb_state_file))
        return;
    const std::size_t n = framebuffer_screen_text(text, sizeof text, device_set::screen_key, screen);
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

mapping* find_mapping(void* address)
{
    if (address == nullptr)
        return nullptr;
    for (auto& m : maps)
        if (m.user == address)
            return &m;
    return nullptr;
}

}  // namespace

void framebuffer_defaults() { screen = screen_info::defaults(); }

void framebuffer_screen_line(std::string_view fields, bool after_change)
{
    device_set::read_screen_fields(fields, [after_change](std::size_t i, std::uint64_t value) {
        auto& target = after_change ? after : given;
        target.value[i] = value;
        target.set[i] = true;
        if (!after_change)
            screen_info::set_field(screen, device_set::screen_fields[i], value);
    });
    unsigned char id[sizeof fix.id];
    if (!after_change && device_set::read_screen_id(fields, id))
        std::memcpy(fix.id, id, sizeof id);
}

void framebuffer_finish_setup() { screen_info::settle_colours(screen, given); }

std::size_t framebuffer_screen_text(char* out, std::size_t size, std::string_view key, const screen_info::screen& s)
{
    int n = std::snprintf(out, size, "%.*s", static_cast<int>(key.size()), key.data());
    const auto rest = [&] { return size - static_cast<std::size_t>(n); };
    for (const auto& field : device_set::screen_fields)
        n += std::snprintf(out + n, rest(), " %.*s %llu", static_cast<int>(field.name.size()), field.name.data(),
                           static_cast<unsigned long long>(screen_info::get_field(s, field)));
    n += std::snprintf(out + n, rest(), " %.*s ", static_cast<int>(device_set::screen_id_key.size()),
                       device_set::screen_id_key.data());
    for (const char byte : s.fix.id)
        n += std::snprintf(out + n, rest(), "%02x", static_cast<unsigned char>(byte));
    if (static_cast<std::size_t>(n) + 1 >= size)
        return 0;  // no room: nothing rather than half a line
    out[n++] = '\n';
    return static_cast<std::size_t>(n);
}

void framebuffer_keep_snapshots() { snapshots = true; }

void* map_framebuffer(std::size_t length, int prot, int flags, int fd, off_t offset, int& error)
{
    const std::size_t page = page_size();
    const std::size_t rounded = device_set::page_round(length, page);
    if (length == 0 || offset != 0 || rounded > device_set::page_round(fix.smem_len, page)) {
        error = EINVAL;
        return MAP_FAILED;
    }
    // A guard page on either side: a stray store next to the mapping faults.
    std::size_t slot = 0;
    while (slot < max_mappings && maps[slot].user != nullptr)
        ++slot;
    void* region =
        real.mmap(nullptr, rounded + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (slot == max_mappings || region == MAP_FAILED) {
        if (region != MAP_FAILED)
            (void)real.munmap(region, rounded + 2 * page);  // reserved just now, never used
        error = ENOMEM;
        return MAP_FAILED;
    }
    auto* inner = static_cast<char*>(region) + page;
    void* mapped = real.mmap(inner, rounded, prot, (flags & ~MAP_FIXED) | MAP_FIXED, fd, 0);
    if (mapped == MAP_FAILED) {
        error = errno;
        (void)real.munmap(region, rounded + 2 * page);  // reserved just now, never used
        return MAP_FAILED;
    }
    maps[slot] = {mapped, rounded, region, rounded + 2 * page};
    return mapped;
}

bool is_framebuffer_mapping(void* address) { return current.active && find_mapping(address) != nullptr; }

int unmap_framebuffer(void* address, std::size_t length, int& error)
{
    mapping* m = find_mapping(address);
    int result = 0;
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
    screen_view view{nullptr, 0, var.xres, var.yres, fix.line_length, var.bits_per_pixel};
    for (const auto& m : maps)
        if (m.user != nullptr) {
            view.memory = static_cast<const unsigned char*>(m.user);
            view.length = fix.smem_len < m.length ? fix.smem_len : m.length;
        }
    return view;
}

void snapshot_at_refresh()
{
    if (!snapshots)
        return;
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

namespace {

// The two gets copy the record out; the put takes the new variable screen
// information, and the kernel writes the adjusted record back.
int get_fix(void* argument, int&)
{
    std::memcpy(argument, &fix, sizeof fix);
    return 0;
}

int get_var(void* argument, int&)
{
    std::memcpy(argument, &var, sizeof var);
    return 0;
}

int put_var(void* argument, int&)
{
    fb_var_screeninfo requested;
    std::memcpy(&requested, argument, sizeof requested);
    screen_info::put_var(screen, after, requested);
    save_screen_state();  // the depth stays changed for the next process
    std::memcpy(argument, &requested, sizeof requested);
    return 0;
}

// The log shows the whole record that a put asks for, before it is answered.
void describe_put(const char* name, const void* argument, char* details, std::size_t size)
{
    const int n = std::snprintf(details, size, "%s", name);
    if (argument == nullptr || n < 0 || static_cast<std::size_t>(n) + 2 > size)
        return;
    fb_var_screeninfo requested;
    std::memcpy(&requested, argument, sizeof requested);
    details[n] = ' ';
    format_var(details + n + 1, size - static_cast<std::size_t>(n) - 1, requested);
}

constexpr ioctl_row requests[] = {
    {FBIOGET_FSCREENINFO, nullptr, get_fix},
    {FBIOGET_VSCREENINFO, nullptr, get_var},
    {FBIOPUT_VSCREENINFO, describe_put, put_var},
};

}  // namespace

// The memory is the device set's fb0.raw, mapped between guard pages.
const device_record fb0_device = {
    .path = devemu_device_paths[devemu_fb0],
    .major = 29,
    .minor = 0,
    .backing_file = device_set::fb_file,
    .opened = nullptr,
    .ioctls = requests,
    .select = nullptr,
    .read = nullptr,
    .mmap = map_framebuffer,
};

}  // namespace devemu
