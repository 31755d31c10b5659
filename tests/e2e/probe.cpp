// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// probe: makes device calls named on its command line and prints what came
// back, so that the device emulator itself is tested end to end, on the host
// and under qemu-user, with the calling conventions of each ABI.
//
//   time                  time(nullptr)
//   sleep N               sleep(N)
//   fb                    open /dev/fb0, read both screen records, put 8 bits per
//                         pixel greyscale, read both again, map smem_len bytes
//   poke OFFSET VALUE     store one byte at that offset of the mapping
//   unmap                 unmap the framebuffer and close it
//   refresh MODE X0 X1 Y0 Y1   one 0x402 request on /dev/disp
//   touch N               N times: wait for the touchscreen, read one event
//   close                 close /dev/disp and the touchscreen
//   raw-open PATH         open PATH read-write by a system call of its own, past
//                         the C library, as a program stepping around it would
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/fb.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct refresh_record {
    std::uint32_t reserved0, reserved1, mode, reserved2;
    std::int32_t x_start, x_end, y_start, y_end;
};
static_assert(sizeof(refresh_record) == 32);

int fb = -1, disp = -1, touch = -1;
fb_fix_screeninfo fix{};
fb_var_screeninfo var{};
unsigned char* memory = nullptr;

void said(const char* what, long result)
{
    if (result < 0)
        std::printf("%s -1 %s\n", what, std::strerror(errno));
    else
        std::printf("%s %ld\n", what, result);
}

bool set_up_fb()
{
    fb = open("/dev/fb0", O_RDWR);
    if (fb < 0) {
        said("open", fb);
        return false;
    }
    fb_var_screeninfo put{};
    const bool ok = ioctl(fb, FBIOGET_FSCREENINFO, &fix) == 0 && ioctl(fb, FBIOGET_VSCREENINFO, &put) == 0 &&
                    (put.bits_per_pixel = 8, put.grayscale = 1, ioctl(fb, FBIOPUT_VSCREENINFO, &put) == 0) &&
                    ioctl(fb, FBIOGET_FSCREENINFO, &fix) == 0 && ioctl(fb, FBIOGET_VSCREENINFO, &var) == 0;
    if (!ok) {
        said("ioctl", -1);
        return false;
    }
    void* mapped = mmap(nullptr, fix.smem_len, PROT_READ | PROT_WRITE, MAP_SHARED, fb, 0);
    if (mapped == MAP_FAILED) {
        said("mmap", -1);
        return false;
    }
    memory = static_cast<unsigned char*>(mapped);
    std::printf("fb %u %u %u %u %u %u %u %u\n", var.xres, var.yres, var.xres_virtual, var.yres_virtual,
                var.bits_per_pixel, var.grayscale, fix.line_length, fix.smem_len);
    return true;
}

void wait_and_read()
{
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(touch, &readable);
    const int ready = select(touch + 1, &readable, nullptr, nullptr, nullptr);
    said("select", ready);
    if (ready <= 0)
        return;
    input_event event{};
    const ssize_t got = read(touch, &event, sizeof event);
    if (got == static_cast<ssize_t>(sizeof event))
        std::printf("event %u %u %d at %ld.%06ld\n", event.type, event.code, event.value,
                    static_cast<long>(event.input_event_sec), static_cast<long>(event.input_event_usec));
    else
        said("read", got);
}

}  // namespace

int main(int argc, char** argv)
{
    // Line by line, so that what was printed survives a run that is killed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (int i = 1; i < argc; ++i) {
        const char* verb = argv[i];
        const auto arg = [&](int k) { return i + k < argc ? std::strtol(argv[i + k], nullptr, 0) : 0L; };
        if (std::strcmp(verb, "time") == 0) {
            std::printf("time %ld\n", static_cast<long>(time(nullptr)));
        } else if (std::strcmp(verb, "sleep") == 0) {
            std::printf("sleep %u\n", sleep(static_cast<unsigned>(arg(1))));
            i += 1;
        } else if (std::strcmp(verb, "fb") == 0) {
            if (!set_up_fb())
                return 1;
        } else if (std::strcmp(verb, "poke") == 0) {
            memory[arg(1)] = static_cast<unsigned char>(arg(2));
            i += 2;
        } else if (std::strcmp(verb, "unmap") == 0) {
            said("munmap", munmap(memory, fix.smem_len));
            said("close", close(fb));
        } else if (std::strcmp(verb, "refresh") == 0) {
            if (disp < 0)
                disp = open("/dev/disp", O_RDWR);
            refresh_record r{};
            r.mode = static_cast<std::uint32_t>(arg(1));
            r.x_start = static_cast<std::int32_t>(arg(2));
            r.x_end = static_cast<std::int32_t>(arg(3));
            r.y_start = static_cast<std::int32_t>(arg(4));
            r.y_end = static_cast<std::int32_t>(arg(5));
            said("refresh", ioctl(disp, 0x402, &r));
            i += 5;
        } else if (std::strcmp(verb, "touch") == 0) {
            if (touch < 0)
                touch = open("/dev/input/event2", O_RDONLY);
            if (touch < 0) {
                said("open", touch);
                return 1;
            }
            for (long n = arg(1); n > 0; --n)
                wait_and_read();
            i += 1;
        } else if (std::strcmp(verb, "close") == 0) {
            if (touch >= 0)
                said("close", close(touch));
            if (disp >= 0)
                said("close", close(disp));
        } else if (std::strcmp(verb, "raw-open") == 0 && i + 1 < argc) {
            said("raw-open", syscall(SYS_openat, AT_FDCWD, argv[i + 1], O_RDWR));
            i += 1;
        } else {
            std::fprintf(stderr, "probe: unknown verb %s\n", verb);
            return 2;
        }
    }
    return 0;
}
