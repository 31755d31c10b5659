// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// mmcnotify: run by the hot-plug mechanism once per kernel device event, with
// the event in ACTION, DEVNAME and DEVTYPE. For a whole-disk MMC card event it
// sends one card_event to the device-IO driver. It prints nothing; its exit
// status is 0, or 255 when the event is incomplete or the close failed. A
// person may ask it "--help" or "--version" (the exact first argument): it
// answers and does nothing else. Other arguments are ignored.
#include "card_event.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr const char kelm_path[] = "/dev/kelm";

constexpr int status_done = 0;
constexpr int status_refused = -1;  // an incomplete event or a failed close: 255 to the shell

// Descriptor 0 is a descriptor like any other: the hot-plug mechanism may start
// this helper with no standard descriptors open, and the card event must still
// reach the driver. Only a negative result is a failed open.
int send_card_event(card_event* event)
{
    const int fd = open(kelm_path, O_RDWR);
    if (fd < 0)
        return status_done;
    // The driver's answer changes nothing in what this helper does.
    (void)ioctl(fd, card_event_request, event);
    return close(fd) < 0 ? status_refused : status_done;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs("usage: mmcnotify    (run by the hot-plug mechanism, with ACTION, DEVNAME and DEVTYPE set)\n"
                   "       mmcnotify --help | --version\n",
                   stdout);
        return status_done;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs("mmcnotify " PANEL_VERSION "\n", stdout);
        return status_done;
    }
    const char* action = std::getenv("ACTION");
    const char* devname = std::getenv("DEVNAME");
    const char* devtype = std::getenv("DEVTYPE");

    card_event event{};
    switch (prepare_card_event(action, devname, devtype, event)) {
    case 1: return send_card_event(&event);
    case 0: return status_done;  // not a whole card disk: nothing to tell the driver
    default: return status_refused;
    }
}
