// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "prepare.h"

#include "device_set.h"
#include "text_files.h"

#include <cerrno>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The geometry the options leave open: virtual size as the panel, the line
// length from the depth, the memory from the line length.
void settle_geometry(geometry& s)
{
    if (s.xres_virtual == 0)
        s.xres_virtual = s.xres;
    if (s.yres_virtual == 0)
        s.yres_virtual = s.yres;
    if (s.line_length == 0) {
        const std::uint64_t line = std::uint64_t{s.xres_virtual} * ((s.bits_per_pixel + 7) / 8);
        if (line > UINT32_MAX)
            fail("a line of the virtual width is longer than 4 GiB", {});
        s.line_length = static_cast<std::uint32_t>(line);
    }
    if (!s.smem_given)
        s.smem_len = std::uint64_t{s.line_length} * s.yres_virtual;
    if (s.smem_len > UINT32_MAX)
        fail("framebuffer memory larger than 4 GiB", {});
}

// What the program can map: the memory after a depth change where given.
std::uint64_t mapped_length(const options& o) { return o.after.smem_given ? o.after.smem_len : o.screen.smem_len; }

void write_config(const options& o)
{
    const auto& s = o.screen;
    std::string conf = "time " + std::to_string(o.time) + "\n";
    conf += "fb0 xres " + std::to_string(s.xres) + " yres " + std::to_string(s.yres) + " xres_virtual " +
            std::to_string(s.xres_virtual) + " yres_virtual " + std::to_string(s.yres_virtual) + " bits_per_pixel " +
            std::to_string(s.bits_per_pixel) + " grayscale 0 line_length " + std::to_string(s.line_length) +
            " smem_len " + std::to_string(s.smem_len) + "\n";
    if (!o.after.fields.empty())
        conf += "fb0.after" + o.after.fields + "\n";
    for (const auto& line : o.settings)
        conf += line + "\n";
    // Where the canary bytes begin: past what the program can map.
    conf += std::string(device_set::canary_setting) + " " + std::to_string(mapped_length(o)) + "\n";
    if (o.window)
        conf += "sleep real\n";
    if (!write_file(in_dir(o, device_set::config_file), conf))
        fail("cannot write", in_dir(o, device_set::config_file));
}

// The framebuffer memory, then canary bytes to the end of its last page:
// a store past smem_len that the page protection cannot catch shows there.
void write_framebuffer(const options& o)
{
    const std::uint64_t mapped = mapped_length(o);
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t largest = mapped > o.screen.smem_len ? mapped : o.screen.smem_len;
    const std::uint64_t file_size = (largest + page - 1) / page * page;
    const int fd = open(in_dir(o, device_set::fb_file).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(file_size)) != 0)
        fail("cannot make the framebuffer file", in_dir(o, device_set::fb_file));
    std::vector<unsigned char> chunk(1 << 20);
    for (std::uint64_t at = 0; at < file_size; at += chunk.size()) {
        const auto n = static_cast<std::size_t>(file_size - at < chunk.size() ? file_size - at : chunk.size());
        for (std::size_t i = 0; i < n; ++i)
            chunk[i] = at + i < mapped ? static_cast<unsigned char>(o.fill) : device_set::canary;
        if (pwrite(fd, chunk.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
            fail("cannot fill the framebuffer file", {});
    }
    close(fd);
}

// What an earlier run left: its screen state, frames and log.
void clear_earlier_run(const options& o)
{
    unlink(in_dir(o, device_set::fb_state_file).c_str());
    glob_t frames{};
    if (glob(in_dir(o, "frame-*.raw").c_str(), 0, nullptr, &frames) == 0)
        for (std::size_t i = 0; i < frames.gl_pathc; ++i)
            unlink(frames.gl_pathv[i]);
    globfree(&frames);
    unlink(in_dir(o, device_set::log_file).c_str());
}

// The touch script; with a window the touchscreen is live instead: the
// script, then the mouse, come through a FIFO that the window writes
// (launch.cpp), beside the FIFO of the refreshes.
void write_touch(const options& o)
{
    unlink(in_dir(o, device_set::window_file).c_str());
    unlink(in_dir(o, device_set::touch_file).c_str());
    if (o.window) {
        if (mkfifo(in_dir(o, device_set::window_file).c_str(), 0600) != 0 ||
            mkfifo(in_dir(o, device_set::touch_file).c_str(), 0600) != 0)
            fail("cannot make the window's FIFOs in", o.dir);
    } else if (!write_file(in_dir(o, device_set::touch_file), o.script)) {
        fail("cannot write", in_dir(o, device_set::touch_file));
    }
}

}  // namespace

void prepare(options& o)
{
    settle_geometry(o.screen);
    if (mkdir(o.dir.c_str(), 0755) != 0 && errno != EEXIST)
        fail("cannot make the device set directory", o.dir);
    write_config(o);
    write_framebuffer(o);
    clear_earlier_run(o);
    write_touch(o);
}
