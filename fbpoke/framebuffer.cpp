// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "framebuffer.h"

#include "fill.h"
#include "report.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr const char fb_path[] = "/dev/fb0";

int fail_and_close(framebuffer& fb, const char* what)
{
    report_failure(what);
    (void)close(fb.fd);  // the failure is reported; the set-up ends either way
    fb.fd = -1;
    return -1;
}

int read_fixed(framebuffer& fb)
{
    return ioctl(fb.fd, FBIOGET_FSCREENINFO, &fb.fix) < 0 ? fail_and_close(fb, "get framebuffer fixed information") : 0;
}

int read_variable(framebuffer& fb)
{
    return ioctl(fb.fd, FBIOGET_VSCREENINFO, &fb.var) < 0 ? fail_and_close(fb, "get framebuffer variable information")
                                                          : 0;
}

}  // namespace

int set_up_framebuffer(framebuffer& fb)
{
    fb.fd = open(fb_path, O_RDWR);
    if (fb.fd < 0) {
        report_failure("open framebuffer device");
        return -1;
    }
    if (read_fixed(fb) < 0 || read_variable(fb) < 0)
        return -1;

    // Only the depth and greyscale change; everything else goes back as read.
    // This is sent even when the framebuffer is already at that depth.
    fb.var.bits_per_pixel = 8;
    fb.var.grayscale = 1;
    if (ioctl(fb.fd, FBIOPUT_VSCREENINFO, &fb.var) < 0)
        return fail_and_close(fb, "put framebuffer variable information");

    // The new depth may change the memory length, the line length and the geometry.
    if (read_fixed(fb) < 0 || read_variable(fb) < 0)
        return -1;

    void* mapped = mmap(nullptr, fb.fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb.fd, 0);
    if (mapped == MAP_FAILED)
        return fail_and_close(fb, "map framebuffer memory");
    fb.memory = {static_cast<std::uint8_t*>(mapped), fb.fix.smem_len};
    return 0;
}

void release_framebuffer(framebuffer& fb)
{
    // Teardown has no message of its own: the depth change stays, the memory
    // and the descriptor go with the process in any case.
    (void)munmap(fb.memory.data(), fb.fix.smem_len);
    fb.memory = {};
    (void)close(fb.fd);
    fb.fd = -1;
}

int clear_white(const framebuffer& fb)
{
    fill_bytes(fb.memory, 0xFF);
    return 0;
}

int clear_black(const framebuffer& fb)
{
    fill_bytes(fb.memory, 0x00);
    return 0;
}
