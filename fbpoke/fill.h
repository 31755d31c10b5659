// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Stores `count` copies of a 32-bit word from `at`, which must be word
// aligned, two words a store: the board's store rate, below the C library's
// memset.
void fill_words(std::uint8_t* at, std::size_t count, std::uint32_t word);

// Sets every byte of memory to value, at any alignment and length.
void fill_bytes(std::span<std::uint8_t> memory, std::uint8_t value);
