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
constexpr long text_height = glyph_rows * text_scale;
constexpr long line_height = (glyph_rows + 3) * text_scale;
constexpr long margin = 8;
// Above the screen: room for the numbers of boxes along its top edge.
constexpr long top_margin = margin + line_height;
// A box at most this many pixels across is shown zoomed in its legend row,
// about zoomed_size pixels across, so that every one of its pixels shows.
constexpr long small_box = 48;
constexpr long zoomed_size = 48;
constexpr long legend_text_width = 400;
constexpr std::size_t legend_rows = 24;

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
    {',', {"     ", "     ", "     ", "     ", " ##  ", "  #  ", " #   "}},
    {'(', {"   # ", "  #  ", " #   ", " #   ", " #   ", "  #  ", "   # "}},
    {')', {" #   ", "  #  ", "   # ", "   # ", "   # ", "  #  ", " #   "}},
    {'t', {" #   ", " #   ", "###  ", " #   ", " #   ", " #  #", "  ## "}},
    {'p', {"     ", "     ", "#### ", "#   #", "#### ", "#    ", "#    "}},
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

namespace {

long text_width(const std::string& s) { return static_cast<long>(s.size()) * (glyph_width + 1) * text_scale; }

bool same_request(const refresh_box& a, const refresh_box& b)
{
    return a.mode == b.mode && a.x_start == b.x_start && a.x_end == b.x_end && a.y_start == b.y_start &&
           a.y_end == b.y_end;
}

bool same_rectangle(const refresh_box& a, const refresh_box& b)
{
    return a.x_start == b.x_start && a.x_end == b.x_end && a.y_start == b.y_start && a.y_end == b.y_end;
}

bool is_empty(const refresh_box& b) { return b.x_end <= b.x_start || b.y_end <= b.y_start; }

// A one-pixel outline around the picture rectangle [x0, x1) x [y0, y1): on
// the pixels just outside it, so that none of its own is covered.
void outline(rgb_image& image, long x0, long y0, long x1, long y1, colour c)
{
    fill(image, x0 - 1, y0 - 1, x1 + 1, y0, c);
    fill(image, x0 - 1, y1, x1 + 1, y1 + 1, c);
    fill(image, x0 - 1, y0, x0, y1, c);
    fill(image, x1, y0, x1 + 1, y1, c);
}

// The screen's pixels from (sx, sy) on, w x h of them, zoom times, at (x, y)
// of the picture; pixels off the screen stay as the picture has them.
void draw_pixels(rgb_image& image, const rgb_image& screen, long x, long y, long sx, long sy, long w, long h, long zoom)
{
    for (long row = 0; row < h * zoom; ++row)
        for (long column = 0; column < w * zoom; ++column) {
            const long px = sx + column / zoom;
            const long py = sy + row / zoom;
            if (px < 0 || py < 0 || px >= static_cast<long>(screen.width) || py >= static_cast<long>(screen.height))
                continue;
            const unsigned char* p =
                screen.pixels.data() + (static_cast<std::size_t>(py) * screen.width + static_cast<std::size_t>(px)) * 3;
            put(image, x + column, y + row, {p[0], p[1], p[2]});
        }
}

struct layout {
    long scale;  // screen pixels are scale x scale picture pixels
    long shown_width, shown_height;
    std::vector<long> row_top;  // of each legend row, and one past the last
};

// Small panels are scaled up to about 640 pixels across, at most 8 times;
// a legend row is taller where it holds a zoomed box.
layout lay_out(const rgb_image& screen, const std::vector<refresh_box>& boxes)
{
    layout l;
    l.scale = std::clamp(640L / std::max(static_cast<long>(screen.width), 1L), 1L, 8L);
    l.shown_width = static_cast<long>(screen.width) * l.scale;
    l.shown_height = static_cast<long>(screen.height) * l.scale;
    long y = top_margin + l.shown_height + margin;
    for (std::size_t n = 0; n < boxes.size() && n < legend_rows; ++n) {
        l.row_top.push_back(y);
        const refresh_box& b = boxes[n];
        const long w = static_cast<long>(b.x_end) - b.x_start;
        const long h = static_cast<long>(b.y_end) - b.y_start;
        const bool zoomed = !is_empty(b) && w <= small_box && h <= small_box;
        y += zoomed ? std::max(line_height, h * (zoomed_size / std::max(w, h)) + 6) : line_height;
    }
    l.row_top.push_back(y);
    return l;
}

// Each distinct request once: its outline on the rectangle as sent, and its
// numbers above it ("3,5" for two identical requests), the numbers of other
// requests on the same rectangle beside them.
void draw_outlines(rgb_image& image, const layout& l, const std::vector<refresh_box>& boxes)
{
    std::vector<bool> drawn(boxes.size(), false);
    for (std::size_t n = 0; n < boxes.size(); ++n) {
        if (drawn[n] || is_empty(boxes[n]))
            continue;
        const refresh_box& b = boxes[n];
        std::string label;
        long beside = 0;
        for (std::size_t k = 0; k < boxes.size(); ++k) {
            if (same_request(boxes[k], b) && !drawn[k]) {
                label += (label.empty() ? "" : ",") + std::to_string(k + 1);
                drawn[k] = true;
            } else if (k < n && same_rectangle(boxes[k], b)) {
                beside += text_width(std::to_string(k + 1)) + text_scale * 6;  // a neighbour's label, roughly
            }
        }
        const colour c = kind_colour(b.mode);
        const long x0 = margin + static_cast<long>(b.x_start) * l.scale;
        const long y0 = top_margin + static_cast<long>(b.y_start) * l.scale;
        const long y1 = top_margin + static_cast<long>(b.y_end) * l.scale;
        outline(image, x0, y0, margin + static_cast<long>(b.x_end) * l.scale, y1, c);
        const long label_x =
            std::clamp(x0 - 1 + beside, 0L, std::max(0L, static_cast<long>(image.width) - text_width(label)));
        // Above the box, or below it where the picture has no room above.
        const long label_y = y0 - 3 - text_height >= 0
                                 ? y0 - 3 - text_height
                                 : std::min(y1 + 3, static_cast<long>(image.height) - text_height);
        text(image, label_x, label_y, label, c);
    }
}

// A row a request: its kind's colour, number, kind and rectangle as sent,
// and a small box zoomed, outlined as on the screen.
void draw_legend(rgb_image& image, const rgb_image& screen, const layout& l, const std::vector<refresh_box>& boxes)
{
    for (std::size_t n = 0; n + 1 < l.row_top.size(); ++n) {
        const refresh_box& b = boxes[n];
        const colour c = kind_colour(b.mode);
        const long y = l.row_top[n];
        fill(image, margin, y, margin + 12, y + 12, c);
        text(image, margin + 20, y,
             std::to_string(n + 1) + " " + refresh_kind(b.mode) + " x " + std::to_string(b.x_start) + ".." +
                 std::to_string(b.x_end) + " y " + std::to_string(b.y_start) + ".." + std::to_string(b.y_end) +
                 (is_empty(b) ? " (empty)" : ""),
             {235, 235, 235});
        const long w = static_cast<long>(b.x_end) - b.x_start;
        const long h = static_cast<long>(b.y_end) - b.y_start;
        if (is_empty(b) || w > small_box || h > small_box)
            continue;
        const long zoom = zoomed_size / std::max(w, h);
        const long x = margin + legend_text_width;
        draw_pixels(image, screen, x, y + 1, b.x_start, b.y_start, w, h, zoom);
        outline(image, x, y + 1, x + w * zoom, y + 1 + h * zoom, c);
    }
    if (boxes.size() > legend_rows)
        text(image, margin + 20, l.row_top.back(), "and " + std::to_string(boxes.size() - legend_rows) + " more",
             {235, 235, 235});
}

}  // namespace

rgb_image annotate(const rgb_image& screen, const std::vector<refresh_box>& boxes)
{
    const layout l = lay_out(screen, boxes);
    rgb_image image;
    image.width =
        static_cast<unsigned>(std::max(l.shown_width + 2 * margin, margin + legend_text_width + zoomed_size + margin));
    image.height = static_cast<unsigned>(l.row_top.back() + (boxes.size() > legend_rows ? line_height : 0) + margin);
    image.pixels.assign(std::size_t{image.width} * image.height * 3, 48);
    draw_pixels(image, screen, margin, top_margin, 0, 0, static_cast<long>(screen.width),
                static_cast<long>(screen.height), l.scale);
    draw_outlines(image, l, boxes);
    draw_legend(image, screen, l, boxes);
    return image;
}
