// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// The two request devices: /dev/disp (refresh requests, 0x402) and
// /dev/kelm (card events, 0xc0114570). Each describes a request for the log
// (its record field by field, or byte by byte) and answers it.

#include <cstddef>

namespace devemu {

void disp_describe(unsigned long request, const void* argument, char* details, std::size_t size);
int disp_answer(unsigned long request, const void* argument, int& error);

void kelm_describe(unsigned long request, const void* argument, char* details, std::size_t size);
int kelm_answer(unsigned long request, const void* argument, int& error);

}  // namespace devemu
