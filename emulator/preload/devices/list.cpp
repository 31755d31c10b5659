// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The emulated nodes in the order of their list (DEVEMU_DEVICES): a row
// without its record does not link.

#include "record.h"

#include <cstring>

namespace devemu {

namespace {

const device_record* const records[] = {
#define DEVEMU_DEVICE_ROW(name, path) &name##_device,
    DEVEMU_DEVICES(DEVEMU_DEVICE_ROW)
#undef DEVEMU_DEVICE_ROW
};
static_assert(std::size(records) == devemu_device_count);

}  // namespace

const device_record* record_of(device dev)
{
    const int index = node_index(dev);
    return index < 0 || index >= devemu_device_count ? nullptr : records[index];
}

device device_of_path(const char* path)
{
    if (path == nullptr)
        return device::none;
    const int index = devemu_device_at(path, std::strlen(path));
    return index == devemu_device_count ? device::none : static_cast<device>(index + 1);
}

const char* path_of(device dev)
{
    const device_record* record = record_of(dev);
    return record != nullptr ? record->path : "";
}

}  // namespace devemu
