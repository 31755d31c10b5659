// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <string>

// Whether `library` carries the device library's mark (library_mark_note.h): an
// empty text when it does, else one line saying that it is not the
// emulator's library.
std::string library_marked(const std::string& library);
