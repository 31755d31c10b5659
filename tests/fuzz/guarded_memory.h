// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Framebuffer memory for the fuzz targets, between two inaccessible pages:
// placed against the upper guard page, so that a store one byte past the end
// faults, or against the lower one (page-aligned, as a real mapping is), so
// that a store one byte before the start faults.
#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/mman.h>
#include <unistd.h>

class guarded_memory {
public:
    guarded_memory(std::size_t length, bool against_the_end)
    {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t inner = (length + page_ - 1) / page_ * page_;
        total_ = inner + 2 * page_;
        void* region = mmap(nullptr, total_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (region == MAP_FAILED)
            return;
        region_ = static_cast<std::uint8_t*>(region);
        if (inner != 0)
            mprotect(region_ + page_, inner, PROT_READ | PROT_WRITE);
        std::uint8_t* start = region_ + page_ + (against_the_end ? inner - length : 0);
        memory_ = {start, length};
        for (auto& byte : memory_)
            byte = 0x5A;
    }
    ~guarded_memory()
    {
        if (region_ != nullptr)
            munmap(region_, total_);
    }
    guarded_memory(const guarded_memory&) = delete;
    guarded_memory& operator=(const guarded_memory&) = delete;

    std::span<std::uint8_t> span() const { return memory_; }

private:
    std::size_t page_ = 0;
    std::size_t total_ = 0;
    std::uint8_t* region_ = nullptr;
    std::span<std::uint8_t> memory_;
};
