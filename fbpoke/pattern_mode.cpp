// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// Pattern mode: the flashes, the pattern, the pause and then touch mode.

#include "pattern.h"

#include "arguments.h"
#include "refresh.h"
#include "touch.h"

#include <cstdint>
#include <unistd.h>

namespace {

constexpr unsigned pattern_pause_seconds = 2;

// One refresh of the whole screen, of the mode given (one call a mode, not
// four copies of the call).
[[gnu::noinline]] void refresh_screen(std::uint32_t mode, int control_fd, const framebuffer& fb)
{
    send_refresh(control_fd, mode, 0, fb.var.xres_virtual, 0, fb.var.yres_virtual);
}

}  // namespace

void run_pattern(const framebuffer& fb, int control_fd, int touch_fd, std::uint32_t ink, std::uint32_t option_flags,
                 std::uint32_t seed)
{
    clear_white(fb);
    refresh_screen(refresh_mode_full, control_fd, fb);
    clear_black(fb);
    refresh_screen(refresh_mode_full, control_fd, fb);

    const pattern_steps steps = choose_steps(option_flags);
    random_state random = seed_random(seed);
    fill_pattern(fb.memory, fb.var.xres_virtual, fb.var.yres_virtual, steps.column_step, steps.row_step, ink,
                 (option_flags & option_random_ink) != 0 ? &random : nullptr);
    refresh_screen(refresh_mode_grey, control_fd, fb);
    sleep(pattern_pause_seconds);

    clear_white(fb);
    refresh_screen(refresh_mode_grey, control_fd, fb);
    if (touch_fd >= 0)
        run_touch_poke(fb, control_fd, touch_fd);
}
