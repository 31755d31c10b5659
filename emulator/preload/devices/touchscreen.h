// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// /dev/input/event2: a touchscreen played from the device set's touch script
// (touch_script.h), delivered as input_event records of the program's own
// ABI. select reports it readable while the script has something to deliver;
// a script that runs out ends as its end line says.

#include <cstddef>
#include <sys/select.h>
#include <sys/types.h>

namespace devemu {

void touchscreen_setup();
void open_touch_script();

// The wait and the read on the touchscreen's descriptor fd. injected is the
// errno the device set makes this call fail with, or 0.
int touch_select(fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout, int fd, int injected);
ssize_t touch_read(void* buffer, std::size_t count, int injected);

}  // namespace devemu
