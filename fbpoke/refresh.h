// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstddef>
#include <cstdint>

// A request to the display-control device /dev/disp to redraw a rectangle of
// the panel: eight 32-bit words in the machine's byte order.
struct refresh_request {
    std::uint32_t reserved0;
    std::uint32_t reserved1;
    std::uint32_t mode;
    std::uint32_t reserved2;
    std::int32_t x_start;
    std::int32_t x_end;  // one past the last column
    std::int32_t y_start;
    std::int32_t y_end;  // one past the last row
};
static_assert(sizeof(refresh_request) == 32);
static_assert(offsetof(refresh_request, reserved0) == 0);
static_assert(offsetof(refresh_request, reserved1) == 4);
static_assert(offsetof(refresh_request, mode) == 8);
static_assert(offsetof(refresh_request, reserved2) == 12);
static_assert(offsetof(refresh_request, x_start) == 16);
static_assert(offsetof(refresh_request, x_end) == 20);
static_assert(offsetof(refresh_request, y_start) == 24);
static_assert(offsetof(refresh_request, y_end) == 28);

// The request number is the plain value, with no direction or size bits.
constexpr unsigned long refresh_request_number = 0x402;

constexpr std::uint32_t refresh_mode_full = 0x0004;
constexpr std::uint32_t refresh_mode_grey = 0x0484;
constexpr std::uint32_t refresh_mode_mono = 0x0482;

// Out of line: a request's four fields share one copy.
[[gnu::noinline]] constexpr std::int32_t saturate_int32(std::int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(value);
}

// The record for the rectangle x0..x1, y0..y1, last column and row included.
// Values that do not fit a 32-bit field stop at its limits.
constexpr refresh_request make_refresh_request(std::uint32_t mode, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                                               std::int64_t y1)
{
    refresh_request request{};
    request.mode = mode;
    request.x_start = saturate_int32(x0);
    request.x_end = saturate_int32(x1 + 1);
    request.y_start = saturate_int32(y0);
    request.y_end = saturate_int32(y1 + 1);
    return request;
}

// Sends one request of the mode given (refresh_mode_full, _grey or _mono)
// over x0..x1, y0..y1 and returns the ioctl's result, which no caller acts
// on: a failed refresh leaves the drawing in place.
int send_refresh(int control_fd, std::uint32_t mode, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                 std::int64_t y1);
