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
 *
 * The node's path and the log's lines come from the emulator's own list and
 * writers (device_log.h).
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
static const char *path;
static int fail_errno;
static int log_fd = -1;

static void log_call(const char *call, const char *details, const char *result)
{
	char line[512];
	size_t n = devemu_write_log_line(line, sizeof line, 0, call, path, details, result, 1);
	(void)!write(log_fd, line, n);
}

static void dev_open(fuse_req_t req, struct fuse_file_info *fi)
{
	log_call("open", (fi->flags & O_ACCMODE) == O_RDWR ? "O_RDWR" : "O_RDONLY", "ok");
	fuse_reply_open(req, fi);
}

static void dev_release(fuse_req_t req, struct fuse_file_info *fi)
{
	(void)fi;
	log_call("close", NULL, "0");
	fuse_reply_err(req, 0);
}

static void dev_ioctl(fuse_req_t req, int cmd, void *arg, struct fuse_file_info *fi, unsigned flags,
		      const void *in_buf, size_t in_bufsz, size_t out_bufsz)
{
	(void)fi;
	(void)flags;
	(void)out_bufsz;
	const unsigned int request = (unsigned int)cmd;
	const size_t size = is_disp ? sizeof(struct devemu_refresh_record) : DEVEMU_CARD_EVENT_SIZE;
	const unsigned int expected = is_disp ? DEVEMU_REFRESH_REQUEST : DEVEMU_CARD_EVENT_REQUEST;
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
	char details[512];
	char result[32];
	devemu_write_result(result, sizeof result, fail_errno ? -1 : 0, fail_errno);
	if (is_disp) {
		struct devemu_refresh_record record;
		memcpy(&record, in_buf, sizeof record);
		devemu_write_refresh(details, sizeof details, &record);
	} else {
		devemu_write_card_event(details, sizeof details, in_buf);
	}
	log_call("ioctl", details, result);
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
	is_disp = strcmp(argv[1], devemu_device_names[devemu_disp]) == 0;
	path = devemu_device_paths[is_disp ? devemu_disp : devemu_kelm];
	log_fd = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	fail_errno = argc > 3 ? atoi(argv[3]) : 0;
	/* DEVNAME is the node's path under /dev. */
	char name[64];
	snprintf(name, sizeof name, "DEVNAME=%s", path + strlen("/dev/"));
	const char *info_argv[] = {name};
	struct cuse_info ci = {.dev_info_argc = 1, .dev_info_argv = info_argv, .flags = CUSE_UNRESTRICTED_IOCTL};
	char *fuse_argv[] = {argv[0], "-f", "-s", NULL};
	return cuse_lowlevel_main(3, fuse_argv, &ci, &ops, NULL);
}
