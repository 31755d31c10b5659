#pragma once

#include "arguments.h"
#include "framebuffer.h"

#include <cstdint>
#include <span>

struct pattern_steps {
    std::uint32_t column_step;
    std::uint32_t row_step;
};

// x gives column step 2 and X step 4, y row step 2 and Y step 4; the capital
// letter wins whatever the order.
constexpr pattern_steps choose_steps(std::uint32_t option_flags)
{
    pattern_steps steps{1, 1};
    if ((option_flags & option_x) != 0)
        steps.column_step = 2;
    if ((option_flags & option_y) != 0)
        steps.row_step = 2;
    if ((option_flags & option_big_x) != 0)
        steps.column_step = 4;
    if ((option_flags & option_big_y) != 0)
        steps.row_step = 4;
    return steps;
}

// Lays the test pattern into memory as 32-bit words in the machine's byte
// order: rows of xres_virtual words, one store every column_step words, one
// row in every row_step, each row starting where the column counter left the
// one before. Each store is ink, or with random_ink a fresh random() value.
// Stores only go up in address; the fill ends at the first store that
// reaches the end of memory, after writing that store's bytes that lie
// inside it.
void fill_pattern(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, std::uint32_t yres_virtual,
                  std::uint32_t column_step, std::uint32_t row_step, std::uint32_t ink, bool random_ink);

// White and black flashes, the pattern for two seconds, white again, then
// touchscreen poke mode when the touchscreen is open (touch_fd not negative).
void run_pattern(const framebuffer& fb, int control_fd, int touch_fd, std::uint32_t ink, std::uint32_t option_flags);
