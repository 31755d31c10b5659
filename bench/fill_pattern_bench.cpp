// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The pattern fill against memset of the same bytes, on the largest panel the
// tool meets: 1872 x 1404, steps 1 and 1, one constant ink.
#include "pattern.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr std::uint32_t width = 1872;
constexpr std::uint32_t height = 1404;
// At four bytes a pixel this is 4 * 1872 * 1404 = 10,513,152 bytes. The first factor is a size_t,
// so the whole product is computed in that type.
constexpr std::size_t pattern_bytes = std::size_t{4} * width * height;

void fill_pattern_constant(benchmark::State& state)
{
    std::vector<std::uint8_t> memory(pattern_bytes);
    for (auto _ : state) {
        fill_pattern(memory, width, height, 1, 1, 0x44332211, nullptr);
        // The compiler must assume the buffer is read here and, with the call below, that all
        // memory may be, so it cannot drop the stores being timed. The vector is built before the
        // loop, which keeps its allocation and zeroing out of the time.
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pattern_bytes));
}

void memset_same_bytes(benchmark::State& state)
{
    std::vector<std::uint8_t> memory(pattern_bytes);
    for (auto _ : state) {
        std::memset(memory.data(), 0x11, memory.size());
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pattern_bytes));
}

void wmemset_same_bytes(benchmark::State& state)
{
    std::vector<std::uint8_t> memory(pattern_bytes);
    for (auto _ : state) {
        // The count is in wchar_t, four bytes each on Linux, so size() / 4 covers the buffer with
        // 2,628,288 elements. Unlike memset, this repeats a value whose four bytes differ.
        std::wmemset(reinterpret_cast<wchar_t*>(memory.data()), 0x44332211, memory.size() / 4);
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pattern_bytes));
}

void fill_pattern_steps_4(benchmark::State& state)
{
    std::vector<std::uint8_t> memory(pattern_bytes);
    for (auto _ : state) {
        fill_pattern(memory, width, height, 4, 4, 0x44332211, nullptr);
        benchmark::DoNotOptimize(memory.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(memset_same_bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(fill_pattern_constant)->Unit(benchmark::kMicrosecond);
BENCHMARK(wmemset_same_bytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(fill_pattern_steps_4)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
