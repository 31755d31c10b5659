// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The program's own peak memory: as it ends, the device library appends
// "<pid> peak_kib <VmHWM>" to the runner's sign file (device_set.h), for the
// runner's rusage file.
// What wait4 answers would count the runner's memory before exec as well.

inline constexpr const char* peak_memory_key = "peak_kib ";
