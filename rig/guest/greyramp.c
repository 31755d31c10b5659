// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

/*
 * greyramp: sets the palette of /dev/fb0 to a grey ramp, entry v to red,
 * green and blue v (in the palette's 16 bits, v * 0x101), so that a
 * pseudo-colour screen at 8 bits per pixel shows each byte as its grey. The
 * driver keeps the palette across a change of depth.
 */
#include <fcntl.h>
#include <linux/fb.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(void)
{
	__u16 red[256], green[256], blue[256];
	for (unsigned int v = 0; v < 256; ++v)
		red[v] = green[v] = blue[v] = (__u16)(v * 0x101);
	struct fb_cmap map = {.start = 0, .len = 256, .red = red, .green = green, .blue = blue};
	const int fd = open("/dev/fb0", O_RDWR | O_CLOEXEC);
	if (fd < 0 || ioctl(fd, FBIOPUTCMAP, &map) < 0) {
		perror("greyramp");
		return 1;
	}
	close(fd);
	return 0;
}
