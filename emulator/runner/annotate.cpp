// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "annotate.h"

#include "device_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Picture coordinates are signed: rectangles may start left of or above the screen.
constexpr long glyph_width = 5;
constexpr std::size_t glyph_height = 7;
constexpr long glyph_rows = 7;
constexpr long text_scale = 2;
constexpr long line_height = (glyph_rows + 3) * text_scale;
constexpr long margin = 8;

struct glyph {
    char c;
    std::array<const char*, glyph_height> rows;
};

// Just the characters that the numbers and the legend need.
constexpr glyph font[] = {
    {'0', {" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "}},
    {'1', {"  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'2', {" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"}},
    {'3', {"#####", "   # ", "  #  ", "   # ", "    #", "#   #", " ### "}},
    {'4', {"   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "}},
    {'5', {"#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "}},
    {'6', {"  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "}},
    {'7', {"#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "}},
    {'8', {" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "}},
    {'9', {" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "}},
    {'-', {"     ", "     ", "     ", "#####", "     ", "     ", "     "}},
    {'.', {"     ", "     ", "     ", "     ", "     ", " ##  ", " ##  "}},
    {'x', {"     ", "     ", "#   #", " # # ", "  #  ", " # # ", "#   #"}},
    {'y', {"     ", "     ", "#   #", "#   #", " ####", "    #", " ### "}},
    {'f', {"  ## ", " #  #", " #   ", "###  ", " #   ", " #   ", " #   "}},
    {'u', {"     ", "     ", "#   #", "#   #", "#   #", "#  ##", " ## #"}},
    {'l', {" ##  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "}},
    {'g', {"     ", "     ", " ####", "#   #", " ####", "    #", " ### "}},
    {'r', {"     ", "     ", "# ## ", "##  #", "#    ", "#    ", "#    "}},
    {'e', {"     ", "     ", " ### ", "#   #", "#####", "#    ", " ### "}},
    {'m', {"     ", "     ", "## # ", "# # #", "# # #", "#   #", "#   #"}},
    {'o', {"     ", "     ", " ### ", "#   #", "#   #", "#   #", " ### "}},
    {'n', {"     ", "     ", "# ## ", "##  #", "#   #", "#   #", "#   #"}},
    {'a', {"     ", "     ", " ### ", "    #", " ####", "#   #", " ####"}},
    {'b', {"#    ", "#    ", "# ## ", "##  #", "#   #", "#   #", "#### "}},
    {'c', {"     ", "     ", " ### ", "#    ", "#    ", "#   #", " ### "}},
    {'d', {"    #", "    #", " ## #", "#  ##", "#   #", "#   #", " ####"}},
};

void put(rgb_image& image, long x, long y, colour c)
{
    if (x < 0 || y < 0 || x >= static_cast<long>(image.width) || y >= static_cast<long>(image.height))
        return;
    unsigned char* p =
        image.pixels.data() + (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
}

void fill(rgb_image& image, long x0, long y0, long x1, long y1, colour c)
{
    for (long y = std::max(y0, 0L); y < std::min(y1, static_cast<long>(image.height)); ++y)
        for (long x = std::max(x0, 0L); x < std::min(x1, static_cast<long>(image.width)); ++x)
            put(image, x, y, c);
}

// Text with a one-pixel dark halo, so that it reads on any background.
void text(rgb_image& image, long x, long y, const std::string& s, colour c)
{
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < s.size(); ++i) {
            const glyph* g = nullptr;
            for (const auto& candidate : font)
                if (candidate.c == s[i])
                    g = &candidate;
            if (g == nullptr)
                continue;
            const long left = x + static_cast<long>(i) * (glyph_width + 1) * text_scale;
            for (long row = 0; row < glyph_rows; ++row) {
                const std::string_view pixels = g->rows[static_cast<std::size_t>(row)];
                for (long column = 0; column < glyph_width; ++column) {
                    if (pixels[static_cast<std::size_t>(column)] != '#')
                        continue;
                    const long px = left + column * text_scale;
                    const long py = y + row * text_scale;
                    if (pass == 0)
                        fill(image, px - 1, py - 1, px + text_scale + 1, py + text_scale + 1, {0, 0, 0});
                    else
                        fill(image, px, py, px + text_scale, py + text_scale, c);
                }
            }
        }
}

}  // namespace

colour kind_colour(std::uint32_t mode)
{
    switch (mode) {
    case DEVEMU_REFRESH_MODE_FULL: return {230, 40, 40};  // full: red
    case DEVEMU_REFRESH_MODE_GREY: return {30, 170, 60};  // grey: green
    case DEVEMU_REFRESH_MODE_MONO: return {40, 90, 230};  // mono: blue
    default: return {200, 40, 200};
    }
}

std::string refresh_kind(std::uint32_t mode)
{
    switch (mode) {
    case DEVEMU_REFRESH_MODE_FULL: return "full";
    case DEVEMU_REFRESH_MODE_GREY: return "grey";
    case DEVEMU_REFRESH_MODE_MONO: return "mono";
    default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", mode);
        return hex;
    }
    }
}

std::vector<refresh_box> refresh_boxes(const std::string& log)
{
    std::vector<refresh_box> boxes;
    devemu_for_each_log_line(log, [&boxes](const devemu_log_line& line, std::string_view) {
        devemu_refresh_record r{};
        if (devemu_read_refresh(&line, &r))
            boxes.push_back({r.mode, r.x_start, r.x_end, r.y_start, r.y_end});
    });
    return boxes;
}

rgb_image annotate(const rgb_image& screen, const std::vector<refresh_box>& boxes)
{
    // Small panels are scaled up to about 640 pixels across, at most 8 times.
    const long scale = std::clamp(640L / std::max(static_cast<long>(screen.width), 1L), 1L, 8L);
    const long shown_width = static_cast<long>(screen.width) * scale;
    const long shown_height = static_cast<long>(screen.height) * scale;
    const long legend_rows = static_cast<long>(std::min<std::size_t>(boxes.size(), 24)) + (boxes.size() > 24 ? 1 : 0);
    rgb_image image;
    image.width = static_cast<unsigned>(std::max(shown_width + 2 * margin, 420L));
    image.height = static_cast<unsigned>(shown_height + 2 * margin + legend_rows * line_height + margin);
    image.pixels.assign(std::size_t{image.width} * image.height * 3, 48);
    for (long y = 0; y < shown_height; ++y)
        for (long x = 0; x < shown_width; ++x) {
            const std::size_t at =
                static_cast<std::size_t>(y / scale) * screen.width + static_cast<std::size_t>(x / scale);
            const unsigned char* p = screen.pixels.data() + at * 3;
            put(image, margin + x, margin + y, {p[0], p[1], p[2]});
        }

    for (std::size_t n = 0; n < boxes.size(); ++n) {
        const refresh_box& b = boxes[n];
        const colour c = kind_colour(b.mode);
        // The rectangle as requested, clipped to the picture for drawing.
        const long x0 = margin + static_cast<long>(b.x_start) * scale;
        const long x1 = margin + static_cast<long>(b.x_end) * scale;
        const long y0 = margin + static_cast<long>(b.y_start) * scale;
        const long y1 = margin + static_cast<long>(b.y_end) * scale;
        const long inset = static_cast<long>(n % 4);  // boxes that coincide stay apart
        fill(image, x0 + inset, y0 + inset, x1 - inset, y0 + inset + 2, c);
        fill(image, x0 + inset, y1 - inset - 2, x1 - inset, y1 - inset, c);
        fill(image, x0 + inset, y0 + inset, x0 + inset + 2, y1 - inset, c);
        fill(image, x1 - inset - 2, y0 + inset, x1 - inset, y1 - inset, c);
        // Labels of coinciding boxes side by side, then in rows.
        const long label_x =
            std::clamp(x0 + 4 + inset + static_cast<long>(n % 4) * 28, margin, static_cast<long>(image.width) - 40);
        const long label_y = std::clamp(y0 + 4 + inset + static_cast<long>((n / 4) % 4) * line_height, margin,
                                        std::max(margin, shown_height));  // a screen shown lower than the margin
        text(image, label_x, label_y, std::to_string(n + 1), c);
    }

    long y = margin + shown_height + margin;
    for (std::size_t n = 0; n < boxes.size() && n < 24; ++n, y += line_height) {
        const refresh_box& b = boxes[n];
        const colour c = kind_colour(b.mode);
        fill(image, margin, y, margin + 12, y + 12, c);
        text(image, margin + 20, y,
             std::to_string(n + 1) + " " + refresh_kind(b.mode) + " x " + std::to_string(b.x_start) + ".." +
                 std::to_string(b.x_end) + " y " + std::to_string(b.y_start) + ".." + std::to_string(b.y_end),
             {235, 235, 235});
    }
    if (boxes.size() > 24)
        text(image, margin + 20, y, "and " + std::to_string(boxes.size() - 24) + " more", {235, 235, 235});
    return image;
}
