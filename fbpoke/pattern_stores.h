// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

#include "pattern.h"

#include <cstdint>

// The generator's table: 31 words, each new one the sum of the words 31 and
// 3 places back.
constexpr std::uint32_t random_degree = 31;
constexpr std::uint32_t random_separation = 3;
static_assert(sizeof(random_state::r) == random_degree * sizeof(std::uint32_t));

// `count` stores from a word-aligned address, column_step words apart, all
// inside memory: ink, or with random a fresh value of the generator each.
void store_run(std::uint8_t* at, std::uint32_t count, std::uint32_t column_step, std::uint32_t ink,
               random_state* random);
