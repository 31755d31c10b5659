// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The pattern fill on random geometry and steps. Input: two bytes each of
// virtual width and height, one of steps (x, y, X, Y as in the option
// letters), three of memory length (up to 2 MiB), one of flags (random ink,
// which end of the memory lies against a guard page), four of ink. On small
// screens the result is also checked against the fill as the pattern defines
// it, store by store.
#include "guarded_memory.h"
#include "pattern.h"
#include "pattern_model.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::vector<std::uint8_t> model(std::size_t length, std::uint32_t xv, std::uint32_t yv, std::uint32_t cs,
                                std::uint32_t rs, std::uint32_t ink)
{
    std::vector<std::uint8_t> memory(length, 0x5A);
    model_pattern(memory, xv, yv, cs, rs, [ink] { return ink; });
    return memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 14)
        return 0;
    const std::uint32_t xv = data[0] | static_cast<std::uint32_t>(data[1]) << 8;
    const std::uint32_t yv = data[2] | static_cast<std::uint32_t>(data[3]) << 8;
    const pattern_steps steps = choose_steps(std::uint32_t{data[4]} << 4);
    const std::size_t length =
        (data[5] | static_cast<std::size_t>(data[6]) << 8 | static_cast<std::size_t>(data[7]) << 16) % (2u << 20);
    const bool random_ink = (data[8] & 1) != 0;
    // Stores are 32-bit: memory ends on a guard page only where that keeps them aligned.
    const bool against_the_end = (data[8] & 2) != 0 && length % 4 == 0;
    std::uint32_t ink = 0;
    std::memcpy(&ink, data + 9, sizeof ink);

    guarded_memory memory(length, against_the_end);
    random_state generator = seed_random(data[13]);
    fill_pattern(memory.span(), xv, yv, steps.column_step, steps.row_step, ink, random_ink ? &generator : nullptr);
    if (!random_ink && length <= 65536) {
        const auto expected = model(length, xv, yv, steps.column_step, steps.row_step, ink);
        // Empty memory has no address to compare (memcmp takes none, even for no bytes).
        if (length > 0 && std::memcmp(expected.data(), memory.span().data(), length) != 0)
            std::abort();
    }
    return 0;
}
