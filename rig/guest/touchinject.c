// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

/*
 * touchinject: replays a touch script through uinput as a type-A touchscreen,
 * for testing the tools on a real kernel. It creates the device, makes
 * /dev/input/event2 point at its node (as a udev rule would on the board),
 * waits DELAY seconds for the program under test to open it, writes the
 * script's events (the "E: <sec>.<usec> <type hex> <code hex> <value>" lines
 * of evemu-record; every other line is skipped), waits HOLD seconds and
 * removes the device, so that a reader sees the touchscreen go away.
 *
 *   touchinject SCRIPT DELAY HOLD
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static void absolute(int fd, unsigned int code, int maximum)
{
	struct uinput_abs_setup abs = {.code = (__u16)code, .absinfo = {.maximum = maximum}};
	ioctl(fd, UI_SET_ABSBIT, code);
	ioctl(fd, UI_ABS_SETUP, &abs);
}

/* The next event line of the script; 0 at its end. */
static int next_event(FILE *script, struct input_event *event)
{
	char line[256];
	while (fgets(line, sizeof line, script) != NULL) {
		unsigned int type = 0, code = 0;
		int value = 0;
		long sec = 0, usec = 0;
		if (sscanf(line, "E: %ld.%ld %x %x %d", &sec, &usec, &type, &code, &value) != 5)
			continue;
		memset(event, 0, sizeof *event);
		event->type = (__u16)type;
		event->code = (__u16)code;
		event->value = value;
		return 1;
	}
	return 0;
}

int main(int argc, char **argv)
{
	if (argc != 4) {
		fputs("usage: touchinject SCRIPT DELAY HOLD\n", stderr);
		return 2;
	}
	FILE *script = fopen(argv[1], "r");
	const int fd = open("/dev/uinput", O_WRONLY | O_CLOEXEC);
	if (script == NULL || fd < 0) {
		perror("touchinject");
		return 1;
	}
	/* The device declares every key and axis that the script sends: the
	 * input core drops events of codes a device does not have. */
	ioctl(fd, UI_SET_EVBIT, EV_SYN);
	ioctl(fd, UI_SET_EVBIT, EV_KEY);
	ioctl(fd, UI_SET_EVBIT, EV_ABS);
	ioctl(fd, UI_SET_KEYBIT, BTN_TOUCH);
	absolute(fd, ABS_MT_POSITION_X, 9600);
	absolute(fd, ABS_MT_POSITION_Y, 7200);
	struct input_event event;
	while (next_event(script, &event)) {
		if (event.type == EV_KEY && event.code < KEY_CNT)
			ioctl(fd, UI_SET_KEYBIT, event.code);
		else if (event.type == EV_ABS && event.code < ABS_CNT && event.code != ABS_MT_SLOT)
			absolute(fd, event.code, 65535);
	}
	rewind(script);
	struct uinput_setup setup = {.id = {.bustype = BUS_VIRTUAL, .vendor = 0x1, .product = 0x2}};
	strcpy(setup.name, "panel touchscreen");
	if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
		perror("touchinject: uinput");
		return 1;
	}

	/* /sys/class/input/<sysname>/eventN is the node that devtmpfs made. */
	char sysname[64] = "";
	ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname);
	char path[128];
	snprintf(path, sizeof path, "/sys/class/input/%s", sysname);
	for (int tries = 0; tries < 50; ++tries) {
		DIR *dir = opendir(path);
		struct dirent *entry;
		int found = 0;
		while (dir != NULL && (entry = readdir(dir)) != NULL)
			if (strncmp(entry->d_name, "event", 5) == 0) {
				char node[300];
				snprintf(node, sizeof node, "/dev/input/%s", entry->d_name);
				if (strcmp(node, "/dev/input/event2") != 0) {
					unlink("/dev/input/event2");
					symlink(node, "/dev/input/event2");
				}
				found = 1;
			}
		if (dir != NULL)
			closedir(dir);
		if (found)
			break;
		usleep(100000);
	}

	sleep((unsigned int)atoi(argv[2]));
	while (next_event(script, &event)) {
		if (write(fd, &event, sizeof event) != (ssize_t)sizeof event)
			perror("touchinject: write");
		if (event.type == EV_SYN && event.code == SYN_REPORT)
			usleep(20000); /* a frame at a time, as a panel reports them */
	}
	sleep((unsigned int)atoi(argv[3]));
	ioctl(fd, UI_DEV_DESTROY);
	close(fd);
	return 0;
}
