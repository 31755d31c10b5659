// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The four emulated device nodes.

#include "device_set.h"

#include <cstdint>
#include <iterator>
#include <sys/types.h>

namespace devemu {

enum class device : std::uint8_t { none, fb0, disp, touch, kelm };

inline constexpr const char* device_paths[] = {
    "", device_set::fb_path, device_set::disp_path, device_set::touch_path, device_set::kelm_path,
};
constexpr std::size_t device_count = std::size(device_paths);

device device_of_path(const char* path);
const char* path_of(device dev);

// The character device numbers that fstat of a node answers.
dev_t device_number(device dev);

}  // namespace devemu
