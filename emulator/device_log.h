/* SPDX-License-Identifier: MIT */
/* SPDX-FileCopyrightText: The panel tools authors */

/*
 * What the test side knows of the panel board's requests, and how the device
 * log writes them, once for all of it: the emulator, its annotated pictures,
 * the end-to-end suite and the rig's device server (C). The tools keep their
 * own definitions on purpose: the emulator stays an independent check of them.
 */
#ifndef DEVEMU_DEVICE_LOG_H
#define DEVEMU_DEVICE_LOG_H

#include <errno.h>
#include <stdint.h>

/* /dev/disp: a refresh of a rectangle, x_end and y_end one past its last
 * column and row. */
#define DEVEMU_REFRESH_REQUEST 0x402
#define DEVEMU_REFRESH_MODE_FULL 0x0004
#define DEVEMU_REFRESH_MODE_GREY 0x0484
#define DEVEMU_REFRESH_MODE_MONO 0x0482

struct devemu_refresh_record {
    uint32_t reserved0;
    uint32_t reserved1;
    uint32_t mode;
    uint32_t reserved2;
    int32_t x_start;
    int32_t x_end;
    int32_t y_start;
    int32_t y_end;
};

/* /dev/kelm: a card event of 17 bytes. */
#define DEVEMU_CARD_EVENT_REQUEST 0xc0114570u
#define DEVEMU_CARD_EVENT_SIZE 17

/* A log line is "<pid> <call> <device> <details> = <result>"; the result is
 * "= <value>", "= ok" for a descriptor, or "= -1 <errno name>". The details
 * of the two requests: */
#define DEVEMU_REFRESH_LOG                                                                                             \
    "ioctl /dev/disp 0x402 refresh reserved0=%u reserved1=%u mode=0x%04x reserved2=%u x_start=%d x_end=%d "            \
    "y_start=%d y_end=%d"
#define DEVEMU_CARD_EVENT_LOG "ioctl /dev/kelm 0xc0114570 card_event" /* then " %02x" for each byte */

/* errno values by name, for device sets, touch scripts and the log. */
#define DEVEMU_ERRNO_NAMES(X)                                                                                          \
    X(EPERM)                                                                                                           \
    X(ENOENT) X(EINTR) X(EIO) X(ENXIO) X(EBADF) X(EAGAIN) X(ENOMEM) X(EACCES) X(EFAULT) X(EBUSY) X(ENODEV) X(EINVAL)   \
        X(ENFILE) X(EMFILE) X(ENOTTY) X(ENOSPC) X(EPIPE) X(ENOSYS) X(ETIMEDOUT) X(EROFS) X(ESHUTDOWN)

#endif
