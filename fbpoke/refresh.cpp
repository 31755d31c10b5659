// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "refresh.h"

#include <sys/ioctl.h>

int send_refresh(int control_fd, std::uint32_t mode, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1)
{
    refresh_request request = make_refresh_request(mode, x0, x1, y0, y1);
    return ioctl(control_fd, refresh_request_number, &request);
}
