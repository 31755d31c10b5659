// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The annotated picture of a run: every refresh outlined exactly on its
// rectangle as sent, covering none of its pixels, and identical requests
// drawn identically.

#include "annotate.h"
#include "device_log.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr unsigned screen_width = 32;
constexpr unsigned screen_height = 24;

// A screen whose every pixel has a colour of its own, none of them a kind's.
rgb_image test_screen()
{
    rgb_image s;
    s.width = screen_width;
    s.height = screen_height;
    for (unsigned y = 0; y < screen_height; ++y)
        for (unsigned x = 0; x < screen_width; ++x)
            s.pixels.insert(s.pixels.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7});
    return s;
}

colour at(const rgb_image& image, long x, long y)
{
    const unsigned char* p =
        image.pixels.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
    return {p[0], p[1], p[2]};
}

bool operator==(colour a, colour b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Where the screen lies in the picture, found by its top-left pixel's colour.
struct placement {
    long left = -1, top = -1, scale = 0;
};

placement find_screen(const rgb_image& picture)
{
    placement p;
    const colour corner{0, 0, 7};
    for (long y = 0; y < static_cast<long>(picture.height) && p.left < 0; ++y)
        for (long x = 0; x < static_cast<long>(picture.width) && p.left < 0; ++x)
            if (at(picture, x, y) == corner) {
                p.left = x;
                p.top = y;
            }
    while (at(picture, p.left + p.scale, p.top) == corner)
        ++p.scale;
    return p;
}

constexpr refresh_box boxes[] = {
    {DEVEMU_REFRESH_MODE_GREY, 10, 15, 10, 15},  // a touch's 5 x 5
    {DEVEMU_REFRESH_MODE_MONO, 3, 4, 5, 6},      // one pixel
    {DEVEMU_REFRESH_MODE_FULL, 0, 33, 0, 25},    // the whole screen and one more, as fbpoke sends it
    {DEVEMU_REFRESH_MODE_GREY, -2, 3, -2, 3},    // partly off the screen
    {0x1234, 20, 31, 2, 22},
};

TEST(annotate, outlines_lie_just_outside_the_rectangle_as_sent)
{
    const rgb_image screen = test_screen();
    for (const auto& b : boxes) {
        SCOPED_TRACE(testing::Message() << refresh_kind(b.mode) << " x " << b.x_start << ".." << b.x_end << " y "
                                        << b.y_start << ".." << b.y_end);
        const rgb_image picture = annotate(screen, {b});
        const placement p = find_screen(picture);
        ASSERT_GT(p.scale, 0);
        const long x0 = p.left + b.x_start * p.scale;
        const long x1 = p.left + b.x_end * p.scale;
        const long y0 = p.top + b.y_start * p.scale;
        const long y1 = p.top + b.y_end * p.scale;
        const colour c = kind_colour(b.mode);
        // Every pixel of the box shows as it is; the ring around it is the kind's colour.
        for (long py = std::max(y0 - 1, p.top); py <= y1 && py < p.top + long{screen_height} * p.scale; ++py)
            for (long px = std::max(x0 - 1, p.left); px <= x1 && px < p.left + long{screen_width} * p.scale; ++px) {
                const bool on_ring = px == x0 - 1 || px == x1 || py == y0 - 1 || py == y1;
                const colour expected = on_ring ? c : at(screen, (px - p.left) / p.scale, (py - p.top) / p.scale);
                ASSERT_TRUE(at(picture, px, py) == expected) << "at " << px << "," << py;
            }
        // The ring is whole where the picture has room for it.
        for (long x = x0 - 1; x <= x1; ++x)
            if (x >= 0 && y0 - 1 >= 0 && x < static_cast<long>(picture.width)) {
                ASSERT_TRUE(at(picture, x, y0 - 1) == c) << x;
            }
    }
}

// The picture's pixels of a region, for comparing two pictures there.
std::vector<unsigned char> region(const rgb_image& image, long x0, long y0, long x1, long y1)
{
    std::vector<unsigned char> out;
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x) {
            const colour c = at(image, x, y);
            out.insert(out.end(), {c.r, c.g, c.b});
        }
    return out;
}

TEST(annotate, identical_requests_are_drawn_identically)
{
    const rgb_image screen = test_screen();
    const refresh_box touch{DEVEMU_REFRESH_MODE_GREY, 10, 15, 10, 15};
    const rgb_image once = annotate(screen, {touch});
    const rgb_image four_times = annotate(screen, {touch, touch, touch, touch});
    const placement p = find_screen(once);
    const placement q = find_screen(four_times);
    ASSERT_EQ(p.left, q.left);
    ASSERT_EQ(p.top, q.top);
    // The box and its outline: the same pixels however often it was asked for.
    const long x0 = p.left + 10 * p.scale - 1;
    const long y0 = p.top + 10 * p.scale - 1;
    EXPECT_EQ(region(once, x0, y0, x0 + 5 * p.scale + 2, y0 + 5 * p.scale + 2),
              region(four_times, x0, y0, x0 + 5 * p.scale + 2, y0 + 5 * p.scale + 2));
}

TEST(annotate, empty_rectangles_outline_nothing)
{
    const rgb_image screen = test_screen();
    const rgb_image bare = annotate(screen, {});
    for (const refresh_box& b :
         {refresh_box{DEVEMU_REFRESH_MODE_MONO, 32, 1, 24, 1}, refresh_box{DEVEMU_REFRESH_MODE_MONO, 5, 5, 0, 10}}) {
        const rgb_image picture = annotate(screen, {b});
        const placement p = find_screen(picture);
        EXPECT_EQ(region(picture, p.left - 1, p.top - 1, p.left + 32 * p.scale + 1, p.top + 24 * p.scale + 1),
                  region(bare, p.left - 1, p.top - 1, p.left + 32 * p.scale + 1, p.top + 24 * p.scale + 1));
    }
}

// A small box is shown again, zoomed, beside its row of the legend: every
// one of its pixels, each a square of the same size.
TEST(annotate, small_boxes_are_zoomed_in_the_legend)
{
    const rgb_image screen = test_screen();
    for (const refresh_box& b :
         {refresh_box{DEVEMU_REFRESH_MODE_GREY, 10, 15, 10, 15}, refresh_box{DEVEMU_REFRESH_MODE_MONO, 3, 4, 5, 6}}) {
        const rgb_image picture = annotate(screen, {b});
        const placement p = find_screen(picture);
        const long below = p.top + static_cast<long>(screen_height) * p.scale + 1;
        for (int y = b.y_start; y < b.y_end; ++y)
            for (int x = b.x_start; x < b.x_end; ++x) {
                long count = 0;
                for (long py = below; py < static_cast<long>(picture.height); ++py)
                    for (long px = 0; px < static_cast<long>(picture.width); ++px)
                        count += at(picture, px, py) == at(screen, x, y) ? 1 : 0;
                const long zoom = 48 / std::max(b.x_end - b.x_start, b.y_end - b.y_start);
                EXPECT_EQ(count, zoom * zoom) << x << "," << y;
            }
    }
}

TEST(annotate, refresh_boxes_come_from_the_log)
{
    const std::string log = "11 open /dev/disp O_RDWR = ok\n"
                            "11 ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0484 reserved2=0 "
                            "x_start=-2 x_end=3 y_start=998 y_end=1003 = 0\n"
                            "11 ioctl /dev/disp 0x402 = -1 EFAULT\n"
                            "12 ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0004 reserved2=0 "
                            "x_start=0 x_end=601 y_start=0 y_end=401 = -1 EIO\n"
                            "not a line\n"
                            "12 ioctl /dev/disp 0x402 refresh reserved0=0 reserved1=0 mode=0x0482 reserved2=0 "
                            "x_start=1 x_end=2";
    const auto found = refresh_boxes(log);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].mode, static_cast<std::uint32_t>(DEVEMU_REFRESH_MODE_GREY));
    EXPECT_EQ(found[0].x_start, -2);
    EXPECT_EQ(found[0].y_end, 1003);
    EXPECT_EQ(found[1].mode, static_cast<std::uint32_t>(DEVEMU_REFRESH_MODE_FULL));
    EXPECT_EQ(found[1].x_end, 601);
}

}  // namespace
