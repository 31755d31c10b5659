// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

/*
 * keepgrey.so: instrumentation for the rig's board with the PL111 controller,
 * never part of the product. Preloaded into the dynamic fbpoke, it lets a
 * driver that refuses any change of greyscale show what fbpoke draws:
 *
 * - FBIOPUT_VSCREENINFO reaches the driver with every field as the program
 *   asked except grayscale, which is sent at the driver's current value; the
 *   program gets the driver's answer back as the kernel gives it.
 * - With RIG_CAPTURE_AT=N and RIG_CAPTURE_ACK=FILE, right after the N-th
 *   refresh request (0x402) it writes "RIG-CAPTURE" to the console and waits
 *   until FILE exists (the host's capture of the screen is done), removes it
 *   and lets the program go on.
 *
 * Every other call passes through untouched.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fb.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

enum { refresh_request = 0x402 };

typedef int (*ioctl_fn)(int, unsigned long, ...);

static ioctl_fn real_ioctl(void)
{
	static ioctl_fn real;
	if (real == NULL)
		real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
	return real;
}

static void wait_for_capture(void)
{
	const char *ack = getenv("RIG_CAPTURE_ACK");
	const int console = open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
	if (ack == NULL || console < 0)
		return;
	(void)!write(console, "RIG-CAPTURE\n", 12);
	close(console);
	const struct timespec pause = {.tv_nsec = 50 * 1000 * 1000};
	for (int i = 0; i < 1200 && access(ack, F_OK) != 0; ++i)
		nanosleep(&pause, NULL);
	unlink(ack);
}

int ioctl(int fd, unsigned long request, ...)
{
	static long refreshes;
	va_list args;
	va_start(args, request);
	void *arg = va_arg(args, void *);
	va_end(args);

	if (request == FBIOPUT_VSCREENINFO && arg != NULL) {
		struct fb_var_screeninfo now;
		if (real_ioctl()(fd, FBIOGET_VSCREENINFO, &now) == 0) {
			struct fb_var_screeninfo *asked = arg;
			struct fb_var_screeninfo sent = *asked;
			sent.grayscale = now.grayscale;
			const int result = real_ioctl()(fd, request, &sent);
			if (result == 0)
				*asked = sent;
			return result;
		}
	}
	const int result = real_ioctl()(fd, request, arg);
	if (request == refresh_request) {
		const char *at = getenv("RIG_CAPTURE_AT");
		if (at != NULL && ++refreshes == atol(at))
			wait_for_capture();
	}
	return result;
}
