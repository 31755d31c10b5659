// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "pictures.h"

#include "annotate.h"
#include "device_set.h"
#include "text_files.h"

#include <cstdio>
#include <lodepng.h>
#include <vector>

namespace {

// The visible picture of framebuffer memory, rows line_length bytes apart:
// grey levels at 8 bits per pixel, colour at the 16-bit and 32-bit depths.

void encode(const options& o, const rgb_image& image, bool grey, const std::string& path, const std::string& what)
{
    std::vector<unsigned char> data;
    if (grey) {
        data.reserve(image.pixels.size() / 3);
        // Takes the first of each three bytes. Grey is asked for only at depths up to 8 bits,
        // where pixel_to_rgb sets all three alike, so nothing is lost: 6 bytes become 2.
        for (std::size_t i = 0; i < image.pixels.size(); i += 3)
            data.push_back(image.pixels[i]);
    }
    const unsigned error = lodepng_encode_file(path.c_str(), grey ? data.data() : image.pixels.data(), image.width,
                                               image.height, grey ? LCT_GREY : LCT_RGB, 8);
    // A failed write is reported even with --quiet but does not end the runner, so the remaining
    // pictures are still tried.
    if (error != 0)
        std::fprintf(stderr, "devemu: cannot write %s: %s\n", path.c_str(), lodepng_error_text(error));
    else if (!o.quiet)
        std::printf("devemu: %s written to %s\n", what.c_str(), path.c_str());
}

void write_png(const options& o, const std::string& memory, const screen_state& s, const std::string& path,
               const std::string& what)
{
    rgb_image image;
    // render refuses a size of zero and depths it cannot draw; there is then no file, and the run
    // goes on.
    if (!render(memory, s, image)) {
        if (!o.quiet)
            std::printf("devemu: no picture: the screen has no pixels\n");
        return;
    }
    // Up to 8 bits is the same boundary at which render uses one byte a pixel, which keeps the
    // grey shortcut in encode valid.
    encode(o, image, s.bits_per_pixel <= 8, path,
           what + ", " + std::to_string(s.xres) + "x" + std::to_string(s.yres) + " at " +
               std::to_string(s.bits_per_pixel) + " bits per pixel,");
}

}  // namespace

void pixel_to_rgb(std::uint32_t pixel, unsigned bytes, unsigned char* p)
{
    if (bytes == 1) {
        p[0] = p[1] = p[2] = static_cast<unsigned char>(pixel);
    } else if (bytes == 2) {
        // Scales 5 or 6 bits to the full range, so the largest value gives exactly 255. Red 16 of
        // 31 becomes 16 * 255 / 31 = 131, rounded down.
        p[0] = static_cast<unsigned char>(((pixel >> 11) & 0x1F) * 255 / 31);
        p[1] = static_cast<unsigned char>(((pixel >> 5) & 0x3F) * 255 / 63);
        p[2] = static_cast<unsigned char>((pixel & 0x1F) * 255 / 31);
    } else {
        // Three and four bytes share this layout, with red in bits 16 to 23; a fourth byte is
        // ignored.
        p[0] = static_cast<unsigned char>(pixel >> 16);
        p[1] = static_cast<unsigned char>(pixel >> 8);
        p[2] = static_cast<unsigned char>(pixel);
    }
}

bool render(const std::string& memory, const screen_state& s, rgb_image& image)
{
    // Rounds up to whole bytes: 12 bits take 2, 24 bits take 3.
    const unsigned bytes = (s.bits_per_pixel + 7) / 8;
    if (s.xres == 0 || s.yres == 0 || bytes == 0 || bytes > 4)
        return false;
    image.width = s.xres;
    image.height = s.yres;
    image.pixels.assign(std::size_t{s.xres} * s.yres * 3, 0);
    for (std::uint32_t y = 0; y < s.yres; ++y)
        for (std::uint32_t x = 0; x < s.xres; ++x) {
            // Rows are line_length apart, which may be more than the visible width needs. With
            // 1600 bytes a line at 16 bits, pixel 3 of row 2 is at 3200 + 6 = 3206. The sum is
            // 64-bit so that large values do not wrap.
            const std::uint64_t at = std::uint64_t{y} * s.line_length + std::uint64_t{x} * bytes;
            std::uint32_t pixel = 0;
            // Builds the pixel with its lowest byte first: 0x00, 0xF8 gives 0xF800, full red at 16
            // bits. Bytes beyond smem_len or the memory read stay 0, so a short framebuffer is
            // drawn black there instead of being read past its end.
            for (unsigned b = 0; b < bytes; ++b)
                if (at + b < s.smem_len && at + b < memory.size())
                    pixel |= std::uint32_t{static_cast<unsigned char>(memory[static_cast<std::size_t>(at + b)])}
                             << (8 * b);
            pixel_to_rgb(pixel, bytes, image.pixels.data() + (std::size_t{y} * s.xres + x) * 3);
        }
    return true;
}

screen_state current_screen(const options& o)
{
    std::string text;
    // The state file comes first; without it, the screen line of the configuration gives the
    // values.
    if (!read_file(in_dir(o, device_set::fb_state_file), text)) {
        std::string conf;
        read_file(in_dir(o, device_set::config_file), conf);
        // The newline and the space around the key make it match only as the whole first word of a
        // line.
        const auto at = conf.find("\n" + std::string(device_set::screen_key) + " ");
        text = at == std::string::npos ? std::string() : conf.substr(at + 1);
    }
    screen_state s;
    std::string_view line = std::string_view(text).substr(0, text.find('\n'));
    // A missing or different line leaves s at its defaults.
    if (text::next_word(line) != device_set::screen_key)
        return s;
    device_set::read_screen_fields(line, [&s](std::size_t i, std::uint64_t wide) {
        const auto value = static_cast<std::uint32_t>(wide);  // the five are 32-bit fields
        const auto name = device_set::screen_fields[i].name;
        if (name == "xres")
            s.xres = value;
        else if (name == "yres")
            s.yres = value;
        else if (name == "bits_per_pixel")
            s.bits_per_pixel = value;
        else if (name == "line_length")
            s.line_length = value;
        else if (name == "smem_len")
            s.smem_len = value;
    });
    return s;
}

void write_pictures(const options& o, const std::string& memory, const std::string& log)
{
    const screen_state s = current_screen(o);
    if (!o.png)
        return;
    const std::string screen_path = o.png_path.empty() ? in_dir(o, "screen.png") : o.png_path;
    write_png(o, memory, s, screen_path, "screen");
    // The same screen with every refresh request outlined, numbered and listed.
    rgb_image screen;
    // Rendered again because write_png keeps its image to itself. A screen that cannot be drawn
    // gets no annotated copy.
    if (render(memory, s, screen)) {
        // panel.png gives panel-refreshes.png; a name without that ending keeps all of itself and
        // gets the suffix added.
        const std::string annotated = screen_path.size() > 4 && screen_path.ends_with(".png")
                                          ? screen_path.substr(0, screen_path.size() - 4) + "-refreshes.png"
                                          : screen_path + "-refreshes.png";
        encode(o, annotate(screen, refresh_boxes(log)), false, annotated, "screen with its refresh requests");
    }
    // With --frames: what the panel showed at each refresh request, in order.
    for (unsigned n = 1;; ++n) {
        // Numbers start at 1 and the first file that cannot be read ends the loop, so frames must
        // be numbered without gaps.
        const std::string raw = in_dir(o, ("frame-" + std::to_string(n) + ".raw").c_str());
        std::string frame;
        if (!read_file(raw, frame))
            break;
        // Every frame is drawn with the one geometry read above.
        write_png(o, frame, s, raw.substr(0, raw.size() - 4) + ".png", "refresh " + std::to_string(n));
    }
}
