// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "image.h"

#include "quotient.h"
#include "refresh.h"
#include "report.h"
#include "status.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t png_signature_tested = 4;
constexpr std::uint8_t png_signature[png_signature_tested] = {0x89, 'P', 'N', 'G'};

std::uint16_t le16(std::span<const std::uint8_t> file, std::size_t at)
{
    return static_cast<std::uint16_t>(file[at] | (file[at + 1] << 8));
}

std::uint32_t le32(std::span<const std::uint8_t> file, std::size_t at)
{
    return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
           std::uint32_t{file[at + 3]} << 24;
}

}  // namespace

void parse_bmp_headers(std::span<const std::uint8_t> file, bmp_file_header& f, bmp_info_header& i)
{
    namespace at = bmp_layout;
    f.type[0] = file[at::type];
    f.type[1] = file[at::type + 1];
    f.size = le32(file, at::size);
    f.reserved1 = le16(file, at::reserved1);
    f.reserved2 = le16(file, at::reserved2);
    f.offset = le32(file, at::offset);
    i.length = le32(file, at::length);
    i.width = le32(file, at::width);
    i.height = le32(file, at::height);
    i.planes = le16(file, at::planes);
    i.bits_per_pixel = le16(file, at::bits_per_pixel);
    i.compression = le32(file, at::compression);
    i.image_size = le32(file, at::image_size);
    i.x_resolution = le32(file, at::x_resolution);
    i.y_resolution = le32(file, at::y_resolution);
    i.colours_used = le32(file, at::colours_used);
    i.important_colours = le32(file, at::important_colours);
}

void copy_bmp_rows(std::span<std::uint8_t> memory, std::uint32_t line_length, std::span<const std::uint8_t> file,
                   const bmp_file_header& file_header, const bmp_info_header& info_header)
{
    // Exact sizes: a width that overflows 32 bits cannot fit in any file.
    const std::uint64_t bits = std::uint64_t{info_header.width} * info_header.bits_per_pixel;
    const std::uint64_t row_size = bits / 8;
    const std::uint64_t stride = (bits + 31) / 32 * 4;
    const std::uint64_t copy = std::min<std::uint64_t>(row_size, line_length);
    const std::uint64_t height = info_header.height;
    const std::uint64_t file_length = file.size();
    const std::uint64_t memory_length = memory.size();
    if (copy == 0 || height == 0 || file_header.offset > file_length || copy > file_length - file_header.offset ||
        copy > memory_length)
        return;

    // Line i reads stored row height - 1 - i, at offset + (height - 1 - i) * stride.
    // Rows that lie in the file: height - 1 - i <= (file_length - offset - copy) / stride.
    const std::uint64_t last_stored = quotient(file_length - file_header.offset - copy, stride);
    const std::uint64_t first_line = height - 1 > last_stored ? height - 1 - last_stored : 0;
    // Lines that lie in memory: i * line_length + copy <= memory_length.
    // With a line length of 0 every line lands at offset 0.
    std::uint64_t end_line = height;
    if (line_length != 0)
        end_line = std::min(end_line, quotient(memory_length - copy, line_length) + 1);
    if (first_line >= end_line)
        return;
    // Every line at one offset: only the last row copied stays.
    const std::uint64_t from = line_length == 0 ? end_line - 1 : first_line;
    for (std::uint64_t i = from; i < end_line; ++i) {
        const std::uint64_t source = file_header.offset + (height - 1 - i) * stride;
        std::memcpy(memory.data() + i * line_length, file.data() + source, static_cast<std::size_t>(copy));
    }
}

namespace {

int read_bmp_headers(std::span<const std::uint8_t> file, bmp_file_header& f, bmp_info_header& i)
{
    parse_bmp_headers(file, f, i);
    std::printf("Base information\n");
    std::printf("Type %c%c, size %u, offset %u\n", f.type[0], f.type[1], f.size, f.offset);
    std::printf("DIB information\n");
    std::printf("Length %u, width %u, height %u, planes %u, BPP %hu, compression %u, size %u\n", i.length, i.width,
                i.height, unsigned{i.planes}, i.bits_per_pixel, i.compression, i.image_size);
    return 0;
}

int show_bmp(std::span<std::uint8_t> memory, const fb_fix_screeninfo& fix, std::span<const std::uint8_t> file)
{
    bmp_file_header file_header{};
    bmp_info_header info_header{};
    read_bmp_headers(file, file_header, info_header);
    std::printf("Copying %d bytes from offset %d.\n", static_cast<int>(info_header.image_size),
                static_cast<int>(file_header.offset));
    copy_bmp_rows(memory, fix.line_length, file, file_header, info_header);
    return 0;
}

int show_png()
{
    std::printf("So far, nothing...");
    return 0;
}

}  // namespace

// A signature counts only when the file holds the whole of what its test
// reads: 54 header bytes for BMP, 4 signature bytes for PNG. A shorter file
// is not recognised; a one-byte file reports the one byte it has.
int show_image(std::span<std::uint8_t> memory, const fb_fix_screeninfo& fix, std::span<const std::uint8_t> file)
{
    if (file.size() >= 2)
        std::printf("Header : %0x %0x", unsigned{file[0]}, unsigned{file[1]});
    else if (!file.empty())
        std::printf("Header : %0x", unsigned{file[0]});
    if (file.size() >= bmp_layout::headers_length && file[0] == 'B' && file[1] == 'M') {
        std::printf("BMP\u00A0file detected");
        show_bmp(memory, fix, file);
    }
    if (file.size() >= png_signature_tested && le32(file, 0) == le32(png_signature, 0)) {
        std::printf("PNG\u00A0file detected");
        show_png();
    }
    return 0;
}

namespace {

// A file can shrink while it is mapped (another program truncates it): the
// pages past its new end are gone, and reading them raises SIGBUS. Every read
// of the mapping runs with this handler in place, which jumps back out of the
// read; what was copied so far stays on the screen.
sigjmp_buf file_cut;

void on_file_cut(int) { siglongjmp(file_cut, 1); }

// Runs show_image over the mapping. Returns 0, or -1 after reporting when
// the file was cut under the read.
int show_image_guarded(const framebuffer& fb, std::span<const std::uint8_t> file)
{
    struct sigaction guard {};
    struct sigaction previous {};
    guard.sa_handler = on_file_cut;
    // guard is value-initialised: its mask is the empty set, blocking nothing more.
    sigaction(SIGBUS, &guard, &previous);
    int result = 0;
    if (sigsetjmp(file_cut, 1) == 0) {
        show_image(fb.memory, fb.fix, file);
    } else {
        errno = EIO;
        report_failure("read file");
        result = -1;
    }
    sigaction(SIGBUS, &previous, nullptr);
    return result;
}

}  // namespace

int show_file(const char* path, const framebuffer& fb, int control_fd)
{
    if (path == nullptr) {
        write_text(stderr, "No file specified.\n");
        return status_missing_input;
    }
    // Opening never waits: a FIFO without a writer would block here for ever.
    // Such a file then fails to map, like any other that is not a file.
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        report_failure("open file");
        return status_missing_input;
    }
    struct stat info {};
    if (fstat(fd, &info) < 0) {
        report_failure("get file information");
        (void)close(fd);  // read-only, never written: nothing to lose
        return status_stat_failed;
    }
    // An empty file fails here: the system maps no zero-length file.
    const auto length = static_cast<std::size_t>(info.st_size);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        report_failure("map file");
        (void)close(fd);  // read-only, never written: nothing to lose
        return status_map_failed;
    }
    const int shown = show_image_guarded(fb, {static_cast<const std::uint8_t*>(mapped), length});
    // A read-only mapping and descriptor: releasing them cannot lose anything.
    (void)munmap(mapped, length);
    (void)close(fd);
    send_refresh(control_fd, refresh_mode_full, 0, fb.var.xres_virtual, 0, fb.var.yres_virtual);
    return shown < 0 ? status_read_failed : status_done;
}
