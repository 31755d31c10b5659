// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// fbpoke's file mode.
#include "bmp_file.h"
#include "fbpoke_log.h"
#include "harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using fbpoke_file = e2e_test;

using namespace fbpoke_log;

// 600 x 4 at 16 bits: 4800 bytes, eight lines of 600 at 8 bits.
const lines panel = {"--panel=600x4", "--fill=0x11"};
constexpr unsigned smem = 4800;

// Builds the whole standard output expected for a bitmap. image_size is printed twice, as unsigned
// and then as signed, so the -1 of the 1-bit case reads "size 4294967295" and later "Copying -1
// bytes".
std::string bmp_report(const std::string& file, std::uint32_t width, std::uint32_t height, unsigned bpp,
                       std::uint32_t offset, std::int32_t image_size)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "Header : 42 4dBMP\u00A0file detectedBase information\n"
                  "Type BM, size %zu, offset %u\n"
                  "DIB information\n"
                  "Length 40, width %u, height %u, planes 1, BPP %u, compression 0, size %u\n"
                  "Copying %d bytes from offset %d.\n",
                  file.size(), offset, width, height, bpp, static_cast<std::uint32_t>(image_size), image_size,
                  static_cast<std::int32_t>(offset));
    return text;
}

// The framebuffer after copying, from memory that held 0x11 (bmp_model.h).
std::string expected_screen(const std::string& file, std::uint64_t line, std::uint64_t length)
{
    std::string memory(length, '\x11');
    bmp::model_copy(memory, static_cast<std::uint32_t>(line), file);
    return memory;
}

// One picture and the panel it is copied to. gap is the distance from the 54 header bytes to the
// pixel data, so 46 puts the pixels at offset 100. line is the distance in bytes between two
// screen lines and length the size of the memory; both must agree with what the options in devices
// make of the panel.
struct bmp_case {
    const char* what;
    std::uint32_t width, height;
    std::uint16_t bpp;
    std::uint32_t gap;
    std::int32_t image_size;
    lines devices;  // besides the panel
    std::uint64_t line;
    unsigned length;
};

// Bitmap rows are padded to four bytes: width 10 takes 12 bytes, 101 pixels of 24 bits take 304
// rather than 303, hence 608 for two rows, and 33 pixels of 1 bit take 8. In the last case 4210 is
// 7 x 600 + 10, so the eighth line holds 10 of a row's 16 pixels.
const bmp_case bmps[] = {
    {"8 bits, width 10, padded rows", 10, 2, 8, 46, 0, {}, 600, smem},
    {"wider than a line", 800, 3, 8, 0, 2400, {}, 600, smem},
    {"24 bits, width 101", 101, 2, 24, 0, 608, {}, 600, smem},
    {"1 bit, width 33", 33, 3, 1, 8, -1, {}, 600, smem},
    {"taller than the memory", 16, 20, 8, 0, 0, {}, 600, smem},
    {"line length apart from the virtual width", 16, 4, 8, 0, 0, {"--after-line-length=640"}, 640, smem},
    {"memory ends inside the last line", 16, 9, 8, 0, 0, {"--after-smem=4210"}, 600, 4210},
};

TEST_F(fbpoke_file, copies_bmp_rows_upright)
{
    for (const auto& c : bmps) {
        SCOPED_TRACE(c.what);
        const std::string file = bmp_file(c.width, c.height, c.bpp, c.gap, static_cast<std::uint32_t>(c.image_size));
        // Every round overwrites the same scratch file, which works because run_tool waits for the
        // end of the run.
        const std::string path = scratch_file("picture.bmp", file);
        lines devices = panel;
        devices.insert(devices.end(), c.devices.begin(), c.devices.end());
        const auto r = run_tool({.tool = "fbpoke", .args = {"d", path}, .devices = devices});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, bmp_report(file, c.width, c.height, c.bpp, 54 + c.gap, c.image_size));
        EXPECT_EQ(r.err, "");
        // The log is compared whole, so one more device call fails the case. The refresh covers
        // the panel, not the picture: 601 and 5 are the panel's width and height plus one.
        EXPECT_EQ(r.log, start_up(600, 4, c.length) + lines{refresh(full, 0, 601, 0, 5)} + teardown(c.length));
        const std::string fb = r.framebuffer();
        EXPECT_EQ(fb.substr(0, c.length), expected_screen(file, c.line, c.length));
        // Bytes past the length must still hold 0xA5, which shows up a copy that ran over the end.
        EXPECT_EQ(fb.find_first_not_of('\xA5', c.length), std::string::npos);
    }
}

TEST_F(fbpoke_file, the_ten_by_two_example)
{
    std::string file = bmp_file(10, 2, 8, 46);  // pixel data at 100
    const auto r = run_tool({.tool = "fbpoke", .args = {"dark", scratch_file("ten.bmp", file)}, .devices = panel});
    const std::string fb = r.framebuffer();
    // Bitmaps store the bottom row first. With rows of 12 bytes from offset 100, the top screen
    // line comes from 112 and the second from 100.
    EXPECT_EQ(fb.substr(0, 10), file.substr(112, 10));
    EXPECT_EQ(fb.substr(600, 10), file.substr(100, 10));
    // The two padding bytes of the row must not reach the screen, so the line keeps its fill from
    // byte 10 on.
    EXPECT_EQ(fb.substr(10, 590), std::string(590, '\x11'));
    EXPECT_EQ(fb.substr(1200, smem - 1200), std::string(smem - 1200, '\x11'));
}

struct other_case {
    const char* what;
    std::string contents;
    std::string out;
};

// The PNG and the zero and newline contents pass their length, because a string built from a bare
// literal ends at its first zero byte. The report shows up to two leading bytes in hex without
// padding, as in "0 a". The negative height is -2, written little-endian at byte 22.
const other_case others[] = {
    {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "Header : 89 50PNG\u00A0file detectedSo far, nothing..."},
    {"text", "hello\n", "Header : 68 65"},
    {"zero and newline", std::string("\0\n", 2), "Header : 0 a"},
    {"lower-case bm", "bm and more than fifty-four bytes of text in this file, to be sure.", "Header : 62 6d"},
    {"one byte", "B", "Header : 42"},
    {"BM too short for its headers", "BM" + std::string(50, '\0'), "Header : 42 4d"},
    {"PNG too short for its signature", "\x89PN", "Header : 89 50"},
    {"negative height", bmp_file(10, 2, 8).replace(22, 4, "\xFE\xFF\xFF\xFF"), ""},
    {"pixel data far past the end", bmp_file(10, 2, 8).replace(10, 4, "\x00\x00\x00\x70"), ""},
};

TEST_F(fbpoke_file, other_files_are_reported_and_nothing_is_drawn)
{
    for (const auto& c : others) {
        SCOPED_TRACE(c.what);
        const auto r = run_tool({.tool = "fbpoke", .args = {"d", scratch_file("file", c.contents)}, .devices = panel});
        EXPECT_EQ(r.status, 0);
        // An empty out leaves standard output unchecked; status, log and screen are still
        // compared.
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out);
        }
        EXPECT_EQ(r.err, "");
        // The full-screen refresh is sent although nothing was drawn, unlike in the runs of
        // expect_refused.
        EXPECT_EQ(r.log, start_up(600, 4, smem) + lines{refresh(full, 0, 601, 0, 5)} + teardown(smem));
        EXPECT_EQ(r.framebuffer().substr(0, smem), std::string(smem, '\x11'));
    }
}

struct failure_case {
    const char* what;
    lines args;
    int status;
    std::string err;
};

// A file mode run that ends on its failure: its message and status, the
// devices set up and released, nothing drawn or refreshed.
void expect_refused(const failure_case& c)
{
    SCOPED_TRACE(c.what);
    const auto r = run_tool({.tool = "fbpoke", .args = c.args, .devices = panel});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.log, start_up(600, 4, smem) + teardown(smem));
    EXPECT_EQ(r.framebuffer().substr(0, smem), std::string(smem, '\x11'));
}

TEST_F(fbpoke_file, failures_draw_and_refresh_nothing)
{
    const std::string empty = scratch_file("empty", "");
    const std::string dir = scratch_file("dir", "");
    // scratch_file leaves a regular file at the path, which has to go before mkdir can take the
    // name.
    unlink(dir.c_str());
    mkdir(dir.c_str(), 0755);
    // Status 10 covers a path that is missing or cannot be opened, 12 one that opens but cannot be
    // mapped. A mapping of zero bytes is an invalid argument; a directory opens for reading but
    // cannot be mapped.
    const failure_case cases[] = {
        {"no path", {"d"}, 10, "No file specified.\n"},
        {"no such file",
         {"d", "/nonexistent/picture.bmp"},
         10,
         "Unable to open file\u2013No such file or directory.\n"},
        {"empty file", {"d", empty}, 12, "Unable to map file\u2013Invalid argument.\n"},
        {"a directory", {"d", dir}, 12, "Unable to map file\u2013No such device.\n"},
    };
    for (const auto& c : cases)
        expect_refused(c);
}

// A file cut short while it is shown: reading stops at the first byte it no
// longer holds, the whole screen is still refreshed (it shows what was
// copied), and the run ends with status 13 after its usual teardown. The
// emulator truncates the file right after fbpoke has mapped it.
TEST_F(fbpoke_file, file_cut_while_it_is_read)
{
    const std::string file = bmp_file(600, 20, 8);  // 12,054 bytes: headers on the first page
    struct cut_case {
        const char* what;
        unsigned length;
        std::string out;
    };
    // At 4096 bytes the headers survive, so the report is complete. The eight rows that fit the
    // screen are stored last, from 54 + 12 x 600 = 7254 on, past the cut, so the screen keeps its
    // 0x11 in both cases.
    const cut_case cases[] = {
        {"before its header is read", 0, ""},
        {"in the middle of the rows", 4096, bmp_report(file, 600, 20, 8, 54, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = scratch_file("cut.bmp", file);
        lines devices = panel;
        devices.push_back("--cut=" + path + "," + std::to_string(c.length));
        const auto r = run_tool({.tool = "fbpoke", .args = {"d", path}, .devices = devices});
        EXPECT_EQ(r.status, 13);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "Unable to read file\u2013Input/output error.\n");
        const lines cut_and_refresh = {"cut " + path + " to " + std::to_string(c.length) + " bytes = 0",
                                       refresh(full, 0, 601, 0, 5)};
        EXPECT_EQ(r.log, start_up(600, 4, smem) + cut_and_refresh + teardown(smem));
        EXPECT_EQ(r.framebuffer().substr(0, smem), std::string(smem, '\x11'));
    }
}

// Files that are not regular files: opening one never waits (a FIFO with no
// writer would block for ever), and each ends on the path of what fails.
TEST_F(fbpoke_file, special_files_end_without_waiting)
{
    const std::string fifo = scratch_file("fifo", "");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket_path = scratch_file("socket", "");
    // bind refuses a name that already exists, as mkfifo does.
    unlink(socket_path.c_str());
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly shorter, to leave room for the terminating zero: copy adds none, so it comes from
    // the zeroed address.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const failure_case cases[] = {
        {"a FIFO with no writer", {"d", fifo}, 12, "Unable to map file\u2013Invalid argument.\n"},
        {"a socket", {"d", socket_path}, 10, "Unable to open file\u2013No such device or address.\n"},
    };
    for (const auto& c : cases)
        expect_refused(c);
    close(listener);
}

// On the device, whose file offsets are 32 bits wide, a file past 2 GiB
// cannot even be measured; elsewhere it maps and is reported.
TEST_F(fbpoke_file, file_too_large_to_measure)
{
    const std::string big = scratch_file("big", "");
    const int fd = open(big.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // A hole of 3221225472 bytes, past the 2147483647 that a signed 32-bit offset can hold.
    // Starting from off_t matters, as the same shift on an int would overflow.
    ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);
    close(fd);
    const auto r = run_tool({.tool = "fbpoke", .args = {"d", big}, .devices = panel});
    if (event_size() == 16) {
        EXPECT_EQ(r.status, 11);
        EXPECT_EQ(r.err, "Unable to get file information\u2013Value too large for defined data type.\n");
        EXPECT_EQ(r.log, start_up(600, 4, smem) + teardown(smem));
    } else {
        EXPECT_EQ(r.status, 0);
        // The hole reads as zeros, so the first two bytes are reported as 0 0.
        EXPECT_EQ(r.out, "Header : 0 0");
    }
    unlink(big.c_str());
}

}  // namespace
