// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The library's mark (library_mark_note.h), in a note section of its own.

#include "library_mark_note.h"

namespace devemu {

[[gnu::section(".note.devemu"), gnu::used, gnu::aligned(4)]] const library_mark_note mark = {
    sizeof library_mark_owner,
    sizeof(std::uint32_t),
    library_mark_type,
    {'d', 'e', 'v', 'e', 'm', 'u', '\0', '\0'},
    library_mark_desc};

}  // namespace devemu
