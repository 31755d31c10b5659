// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "devices.h"

#include <cstring>
#include <sys/sysmacros.h>

namespace devemu {

device device_of_path(const char* path)
{
    if (path == nullptr)
        return device::none;
    // device_paths follows the enum's order, so an index casts straight to its device; entry 0
    // belongs to none and is skipped.
    for (std::size_t i = 1; i < device_count; ++i)
        if (std::strcmp(path, device_paths[i]) == 0)
            return static_cast<device>(i);
    return device::none;
}

const char* path_of(device dev)
{
    const auto index = static_cast<std::size_t>(dev);
    const char* path = index < device_count ? device_paths[index] : "";
    return path;
}

dev_t device_number(device dev)
{
    // fb0, disp and kelm repeat the major and minor of their device records, which stat_device
    // answers from, so the two must change together.
    switch (dev) {
    case device::fb0: return makedev(29, 0);
    case device::touch: return makedev(13, 66);
    case device::disp: return makedev(10, 60);
    case device::kelm: return makedev(10, 61);
    case device::none: break;
    }
    return 0;
}

}  // namespace devemu
