// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "coordinates.h"

#include "coordinate_list.h"
#include "refresh.h"
#include "report.h"
#include "status.h"

#include <cstdio>

int poke_coordinates(const char* list, const framebuffer& fb, int control_fd, std::uint32_t ink)
{
    if (list == nullptr) {
        write_text(stderr, "No coordinates specified.\n");
        return status_missing_input;
    }
    const auto value = static_cast<std::uint8_t>(ink & 0xFF);
    const poke_canvas canvas{fb.memory, fb.var.xres_virtual, value};
    const bounding_box start{saturate_int32(fb.var.xres), 0, saturate_int32(fb.var.yres), 0};
    const bounding_box box = coordinate_list::draw(list, coordinate_list::argument_text{}, canvas, start);
    const std::uint32_t mode = value == 0x00 || value == 0xFF ? refresh_mode_mono : refresh_mode_grey;
    send_refresh(control_fd, mode, box.left, box.right, box.top, box.bottom);
    return status_done;
}
