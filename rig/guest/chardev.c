// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

/*
 * chardev: a character device of the panel board served from user space
 * (CUSE), for testing the tools on a real kernel: /dev/disp, which takes the
 * 32-byte refresh request 0x402, or /dev/kelm, which takes the 17-byte card
 * event 0xc0114570. Every request goes to a log, one line each, in the device
 * emulator's own format, so that the two can be compared line for line.
 *
 *   chardev disp|kelm LOG [ERRNO]   (with ERRNO, every request fails so)
 */
#define FUSE_USE_VERSION 31
#include "device_log.h"

#include <cuse_lowlevel.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int is_disp;
static int fail_errno;
static int log_fd = -1;

static const char *errno_name(int e)
{
	switch (e) {
#define NAME_OF(name) case name: return #name;
	DEVEMU_ERRNO_NAMES(NAME_OF)
#undef NAME_OF
	default: return "E?";
	}
}

static void log_line(const char *text)
{
	char line[512];
	int n = snprintf(line, sizeof line, "%d %s\n", 0, text);
	if (n > 0)
		(void)!write(log_fd, line, (size_t)n);
}

static void dev_open(fuse_req_t req, struct fuse_file_info *fi)
{
	char line[128];
	snprintf(line, sizeof line, "open %s %s = ok", is_disp ? "/dev/disp" : "/dev/kelm",
		 (fi->flags & O_ACCMODE) == O_RDWR ? "O_RDWR" : "O_RDONLY");
	log_line(line);
	fuse_reply_open(req, fi);
}

static void dev_release(fuse_req_t req, struct fuse_file_info *fi)
{
	(void)fi;
	char line[64];
	snprintf(line, sizeof line, "close %s = 0", is_disp ? "/dev/disp" : "/dev/kelm");
	log_line(line);
	fuse_reply_err(req, 0);
}

static void dev_ioctl(fuse_req_t req, int cmd, void *arg, struct fuse_file_info *fi, unsigned flags,
		      const void *in_buf, size_t in_bufsz, size_t out_bufsz)
{
	(void)fi;
	(void)flags;
	(void)out_bufsz;
	const unsigned int request = (unsigned int)cmd;
	const size_t size = is_disp ? 32 : 17;
	const unsigned int expected = is_disp ? 0x402 : 0xc0114570u;
	if (request != expected) {
		fuse_reply_err(req, ENOTTY);
		return;
	}
	if (in_bufsz < size) {
		/* The request number carries no size (0x402), or this is the first
		 * call of an unrestricted ioctl: fetch the record. */
		struct iovec in = {arg, size};
		fuse_reply_ioctl_retry(req, &in, 1, NULL, 0);
		return;
	}
	char line[512];
	char result[32];
	if (fail_errno)
		snprintf(result, sizeof result, "= -1 %s", errno_name(fail_errno));
	else
		snprintf(result, sizeof result, "= 0");
	if (is_disp) {
		uint32_t w[8];
		memcpy(w, in_buf, sizeof w);
		int n = snprintf(line, sizeof line, DEVEMU_REFRESH_LOG, w[0], w[1], w[2], w[3], (int32_t)w[4],
				 (int32_t)w[5], (int32_t)w[6], (int32_t)w[7]);
		snprintf(line + n, sizeof line - (size_t)n, " %s", result);
	} else {
		const unsigned char *b = in_buf;
		int n = snprintf(line, sizeof line, DEVEMU_CARD_EVENT_LOG);
		for (size_t i = 0; i < DEVEMU_CARD_EVENT_SIZE; ++i)
			n += snprintf(line + n, sizeof line - (size_t)n, " %02x", b[i]);
		snprintf(line + n, sizeof line - (size_t)n, " %s", result);
	}
	log_line(line);
	if (fail_errno)
		fuse_reply_err(req, fail_errno);
	else
		fuse_reply_ioctl(req, 0, NULL, 0);
}

static const struct cuse_lowlevel_ops ops = {
	.open = dev_open,
	.release = dev_release,
	.ioctl = dev_ioctl,
};

int main(int argc, char **argv)
{
	if (argc < 3) {
		fputs("usage: chardev disp|kelm LOG [ERRNO]\n", stderr);
		return 2;
	}
	is_disp = strcmp(argv[1], "disp") == 0;
	log_fd = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	fail_errno = argc > 3 ? atoi(argv[3]) : 0;
	const char *name = is_disp ? "DEVNAME=disp" : "DEVNAME=kelm";
	const char *info_argv[] = {name};
	struct cuse_info ci = {.dev_info_argc = 1, .dev_info_argv = info_argv, .flags = CUSE_UNRESTRICTED_IOCTL};
	char *fuse_argv[] = {argv[0], "-f", "-s", NULL};
	return cuse_lowlevel_main(3, fuse_argv, &ci, &ops, NULL);
}
