#include "pattern.h"

#include "arguments.h"
#include "refresh.h"
#include "touch.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <unistd.h>

namespace {

constexpr std::uint64_t word = 4;
constexpr unsigned pattern_pause_seconds = 2;

std::uint32_t next_value(std::uint32_t ink, bool random_ink)
{
    return random_ink ? static_cast<std::uint32_t>(random()) : ink;
}

// count adjacent words of one value. The C library's wmemset stores 32-bit
// units as fast as memset stores bytes (wchar_t is 32 bits wide here, and
// the stores are aligned: rows start at multiples of 4 from the page-aligned
// base of the mapping).
static_assert(sizeof(wchar_t) == word);

void fill_words(std::uint8_t* at, std::uint64_t count, std::uint32_t value)
{
#if defined(__x86_64__)
    // On a desktop running the emulator: the string store that memset itself
    // uses for long runs, which writes whole cache lines without reading them
    // first; the C library's wmemset does not, and is a quarter slower.
    void* target = at;
    auto n = static_cast<std::size_t>(count);
    asm volatile("rep stosl" : "+D"(target), "+c"(n) : "a"(value) : "memory");
#else
    std::wmemset(static_cast<wchar_t*>(static_cast<void*>(at)), std::bit_cast<wchar_t>(value),
                 static_cast<std::size_t>(count));
#endif
}

// count stores, column_step words apart, starting at `at`.
void store_row(std::uint8_t* at, std::uint64_t count, std::uint64_t column_step, std::uint32_t ink, bool random_ink)
{
    if (!random_ink && column_step == 1) {
        fill_words(at, count, ink);
        return;
    }
    const std::uint64_t stride = column_step * word;
    for (std::uint64_t k = 0; k < count; ++k) {
        const std::uint32_t value = next_value(ink, random_ink);
        std::memcpy(at + k * stride, &value, word);
    }
}

}  // namespace

void fill_pattern(std::span<std::uint8_t> memory, std::uint32_t xres_virtual, std::uint32_t yres_virtual,
                  std::uint32_t column_step, std::uint32_t row_step, std::uint32_t ink, bool random_ink)
{
    if (xres_virtual == 0 || yres_virtual == 0 || column_step == 0 || row_step == 0)
        return;
    const std::uint64_t stores_per_row = (std::uint64_t{xres_virtual} + column_step - 1) / column_step;
    const std::uint64_t rows = (std::uint64_t{yres_virtual} + row_step - 1) / row_step;
    // The column counter ends a row at stores_per_row * column_step; the
    // cursor then skips row_step - 1 rows of xres_virtual words.
    const std::uint64_t row_words = stores_per_row * column_step + std::uint64_t{row_step - 1u} * xres_virtual;
    const std::uint64_t length = memory.size();

    // With steps 1 and 1 the rows follow one another: one run of words.
    if (column_step == 1 && row_step == 1 && !random_ink) {
        const std::uint64_t stores = stores_per_row * rows;
        const std::uint64_t whole = std::min(stores, length / word);
        fill_words(memory.data(), whole, ink);
        if (whole < stores && whole * word < length)
            std::memcpy(memory.data() + whole * word, &ink, static_cast<std::size_t>(length - whole * word));
        return;
    }

    std::uint64_t row_start = 0;  // in bytes; rows only go up, and the loop ends before any overflow
    for (std::uint64_t i = 0; i < rows; ++i, row_start += row_words * word) {
        if (row_start >= length)
            return;
        const std::uint64_t room = length - row_start;
        const std::uint64_t stride = std::uint64_t{column_step} * word;
        const std::uint64_t whole = room < word ? 0 : (room - word) / stride + 1;
        std::uint8_t* at = memory.data() + row_start;
        if (whole >= stores_per_row) {
            store_row(at, stores_per_row, column_step, ink, random_ink);
            continue;
        }
        // The row reaches the end of memory: its whole stores, then the
        // bytes of the next one that still lie inside.
        store_row(at, whole, column_step, ink, random_ink);
        const std::uint64_t cut = whole * stride;
        if (cut < room) {
            const std::uint32_t value = next_value(ink, random_ink);
            std::memcpy(at + cut, &value, static_cast<std::size_t>(room - cut));
        }
        return;
    }
}

void run_pattern(const framebuffer& fb, int control_fd, int touch_fd, std::uint32_t ink, std::uint32_t option_flags)
{
    const std::int64_t width = fb.var.xres_virtual;
    const std::int64_t height = fb.var.yres_virtual;

    clear_white(fb);
    refresh_full(control_fd, 0, width, 0, height);
    clear_black(fb);
    refresh_full(control_fd, 0, width, 0, height);

    const pattern_steps steps = choose_steps(option_flags);
    fill_pattern(fb.memory, fb.var.xres_virtual, fb.var.yres_virtual, steps.column_step, steps.row_step, ink,
                 (option_flags & option_random_ink) != 0);
    refresh_grey(control_fd, 0, width, 0, height);
    sleep(pattern_pause_seconds);

    clear_white(fb);
    refresh_grey(control_fd, 0, width, 0, height);
    if (touch_fd >= 0)
        run_touch_poke(fb, control_fd, touch_fd);
}
