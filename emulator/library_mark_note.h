// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The device library's mark: an ELF note of its own (owner "devemu"), in the
// file but in no symbol table, so that no other library can pass for it by
// exporting a name. The runner looks for it before it starts anything.

#include <cstdint>

struct library_mark_note {
    std::uint32_t name_size;  // "devemu" and its terminating zero
    std::uint32_t desc_size;
    std::uint32_t type;
    char name[8];        // padded to four bytes
    std::uint32_t desc;  // library_mark_desc
};
static_assert(sizeof(library_mark_note) == 24);

inline constexpr char library_mark_owner[] = "devemu";
inline constexpr std::uint32_t library_mark_type = 0x44455645;  // "EVED"
inline constexpr std::uint32_t library_mark_desc = 0x6c6e6170;  // "panl"
