// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "window.h"

#ifndef PANEL_WINDOW

// Shows the emulated panel in an SDL window while the command runs and turns the mouse into touch
// script lines; without PANEL_WINDOW there are only two stubs. run_window is a single loop: it
// takes refresh updates from one descriptor into an RGB picture, pushes waiting touch lines into
// the other, handles the window's events, draws, and looks whether the child has ended. Both
// descriptors have to be non-blocking, or the window would stand still while one of them waits.
bool window_available() { return false; }

void run_window(const options&, pid_t, int, int, const std::string&) {}

#else

#include "annotate.h"
#include "device_log.h"
#include "device_set.h"
#include "pictures.h"
#include "text_files.h"
#include "window_channel.h"

#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

bool window_available() { return true; }

namespace {

// The window's size is the panel's times num / den.
struct window_scale {
    unsigned num = 1;
    unsigned den = 1;
};

// The largest integer scale at which the panel fits the desktop, or 1/2,
// 1/3 ... for a panel larger than it.
window_scale choose_scale(unsigned requested, std::uint32_t width, std::uint32_t height)
{
    // A scale that was asked for is used even if the window then exceeds the desktop; 0 means
    // choose one.
    if (requested != 0)
        return {requested, 1};
    SDL_Rect usable{};
    // With no usable desktop size the defaults apply, which is scale 1.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return {};
    const auto room_w = static_cast<std::uint32_t>(usable.w);
    const auto room_h = static_cast<std::uint32_t>(usable.h);
    // The tighter direction decides: a panel of 600 x 400 on a desktop of 1920 x 1040 has room 3
    // times across and 2 times down, so the scale is 2.
    if (width <= room_w && height <= room_h)
        return {std::max(1u, std::min(room_w / width, room_h / height)), 1};
    // A panel 1600 high on a desktop 1040 high gets 1/2, since 2080 is enough; one 3000 high gets
    // 1/3.
    unsigned den = 2;
    while (width > room_w * den || height > room_h * den)
        ++den;
    return {1, den};
}

// The live touchscreen: script lines written to the FIFO that the library
// reads as /dev/input/event2's script, without ever blocking the window.
struct touch_feed {
    int fd = -1;
    // Lines the FIFO has not taken yet. New ones go to the end, so the order is kept.
    std::string pending;
    // Set once the failing read is queued. send does not look at it, so callers must test it
    // first, or their lines would follow that last one.
    bool unplugging = false;

    void send(const std::string& lines)
    {
        if (fd < 0)
            return;
        pending += lines;
        flush();
    }

    void flush()
    {
        while (fd >= 0 && !pending.empty()) {
            const ssize_t n = write(fd, pending.data(), pending.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;  // the program has not read that far yet
            // Any other failure drops what is waiting, so that the loop does not try the same
            // bytes for ever.
            if (n <= 0) {
                pending.clear();
                break;
            }
            // A write may take only a part; the rest goes out with the next round or the next
            // flush.
            pending.erase(0, static_cast<std::size_t>(n));
        }
        if (unplugging && pending.empty() && fd >= 0) {
            (void)close(fd);  // the end of the script: nothing more will come
            // Marks the feed as gone, so that send, unplug and the end of run_window leave the
            // closed descriptor alone.
            fd = -1;
        }
    }

    // What removing the touchscreen looks like to a reader: its next read fails.
    void unplug()
    {
        if (fd < 0 || unplugging)
            return;
        // The flush inside send still sees unplugging as false, so it does not close the feed even
        // if it empties it. The flush below does, or a later one if the FIFO is full.
        send("readfail ENODEV\n");
        unplugging = true;
        flush();
    }
};

std::string event_line(unsigned type, unsigned code, int value)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char line[96];
    // Nanoseconds become microseconds, type and code are written in hexadecimal and the value in
    // decimal: x at 120 ends in "0003 0035 120".
    std::snprintf(line, sizeof line, "E: %lld.%06ld %04x %04x %d\n", static_cast<long long>(now.tv_sec),
                  now.tv_nsec / 1000, type, code, value);
    return line;
}

// Type-A multi-touch, as the panel's touchscreen sends it: a contact's
// position and SYN_MT_REPORT, then SYN_REPORT; a lift is an empty report.
constexpr unsigned ev_syn = 0x00, ev_abs = 0x03;
constexpr unsigned syn_report = 0x00, syn_mt_report = 0x02;
constexpr unsigned abs_mt_position_x = 0x35, abs_mt_position_y = 0x36;

std::string contact(int x, int y)
{
    return event_line(ev_abs, abs_mt_position_x, x) + event_line(ev_abs, abs_mt_position_y, y) +
           event_line(ev_syn, syn_mt_report, 0) + event_line(ev_syn, syn_report, 0);
}

std::string lift() { return event_line(ev_syn, syn_mt_report, 0) + event_line(ev_syn, syn_report, 0); }

struct outline {
    window_update box;
    std::uint32_t until;  // SDL ticks
};

constexpr std::uint32_t outline_ms = 400;

struct panel_window {
    std::uint32_t width = 0, height = 0;
    window_scale scale;
    // Three bytes a pixel and no padding between rows; take_updates and the upload in draw both
    // count on this.
    std::vector<unsigned char> rgb;  // what the panel shows
    std::vector<outline> outlines;
    bool show_outlines = true;
    bool dirty = true;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::string incoming;  // updates not read to their end yet

    // Applies every whole update that has come in.
    void take_updates()
    {
        while (incoming.size() >= sizeof(window_update)) {
            window_update u{};
            std::memcpy(&u, incoming.data(), sizeof u);
            // Tested before the payload's length is used, so that no wait begins for a length read
            // from foreign bytes.
            if (u.magic != window_update_magic) {
                incoming.clear();  // not the library's: nothing to trust in what follows
                return;
            }
            // The update stays in incoming, header included, and is looked at again when more
            // bytes have come.
            if (incoming.size() < sizeof u + u.payload)
                return;
            const auto* pixels = reinterpret_cast<const unsigned char*>(incoming.data()) + sizeof u;
            // The payload's rows are as wide as the update, not as the panel.
            const std::uint32_t row = (u.x_end - u.x_start) * u.bytes_per_pixel;
            // What reaches past the panel is left out, while the offsets into the payload still
            // count from the update's own corner.
            for (std::uint32_t y = u.y_start; y < u.y_end && y < height; ++y)
                for (std::uint32_t x = u.x_start; x < u.x_end && x < width; ++x) {
                    const unsigned char* p =
                        pixels + std::size_t{y - u.y_start} * row + std::size_t{x - u.x_start} * u.bytes_per_pixel;
                    // The lowest byte comes first: the bytes 34 12 become 0x1234.
                    std::uint32_t value = 0;
                    for (std::uint32_t b = 0; b < u.bytes_per_pixel; ++b)
                        value |= std::uint32_t{p[b]} << (8 * b);
                    pixel_to_rgb(value, u.bytes_per_pixel, rgb.data() + (std::size_t{y} * width + x) * 3);
                }
            outlines.push_back({u, SDL_GetTicks() + outline_ms});
            incoming.erase(0, sizeof u + u.payload);
            dirty = true;
        }
    }

    void draw()
    {
        const std::uint32_t now = SDL_GetTicks();
        // SDL_TICKS_PASSED compares by difference, so it holds when the 32-bit millisecond counter
        // wraps. An outline that runs out has to cause a redraw, or it would stay on the screen.
        const auto expired = std::remove_if(outlines.begin(), outlines.end(),
                                            [now](const outline& o) { return SDL_TICKS_PASSED(now, o.until); });
        if (expired != outlines.end()) {
            outlines.erase(expired, outlines.end());
            dirty = true;
        }
        if (!dirty)
            return;
        SDL_UpdateTexture(texture, nullptr, rgb.data(), static_cast<int>(width * 3));
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        if (show_outlines)
            for (const auto& o : outlines) {
                const colour c = kind_colour(o.box.mode);
                SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
                // Multiplied before dividing, as these are integers: 300 at scale 1/2 gives 150,
                // while 1 / 2 taken first would give 0.
                const SDL_Rect r{static_cast<int>(o.box.x_start * scale.num / scale.den),
                                 static_cast<int>(o.box.y_start * scale.num / scale.den),
                                 static_cast<int>((o.box.x_end - o.box.x_start) * scale.num / scale.den),
                                 static_cast<int>((o.box.y_end - o.box.y_start) * scale.num / scale.den)};
                SDL_RenderDrawRect(renderer, &r);
            }
        SDL_RenderPresent(renderer);
        dirty = false;
    }

    // The panel coordinates under the pointer.
    void to_panel(int wx, int wy, int& x, int& y) const
    {
        // The reverse of the scaling in draw: window position 301 is panel position 100 at scale
        // 3, and 602 at scale 1/2. Negative positions become 0 before the change to unsigned, and
        // the last column is the upper limit.
        x = std::clamp(static_cast<int>(static_cast<unsigned>(std::max(wx, 0)) * scale.den / scale.num), 0,
                       static_cast<int>(width) - 1);
        y = std::clamp(static_cast<int>(static_cast<unsigned>(std::max(wy, 0)) * scale.den / scale.num), 0,
                       static_cast<int>(height) - 1);
    }
};

bool child_ended(pid_t child)
{
    // WNOWAIT leaves the ended child to be waited for, so its status can still be collected after
    // the window is gone. While the child runs, WNOHANG makes waitid succeed with si_pid 0, hence
    // the second test.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

void read_updates(int fd, panel_window& w)
{
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // nothing more for now (EAGAIN), or the library is gone
        w.incoming.append(chunk, static_cast<std::size_t>(n));
        w.take_updates();
    }
}

}  // namespace

void run_window(const options& o, pid_t child, int refresh_fd, int touch_fd, const std::string& title)
{
    // The panel as it is before the program's first refresh: the memory the
    // device set starts with.
    std::string memory;
    read_file(in_dir(o, device_set::fb_file), memory);
    rgb_image start;
    const screen_state s = current_screen(o);
    panel_window w;
    // A screen with no picture to render gets a black one of at least 1 x 1, so that the scale
    // never divides by zero here.
    if (!render(memory, s, start)) {
        start.width = std::max(1u, s.xres);
        start.height = std::max(1u, s.yres);
        start.pixels.assign(std::size_t{start.width} * start.height * 3, 0);
    }
    w.width = start.width;
    w.height = start.height;
    w.rgb = std::move(start.pixels);

    touch_feed touch;
    touch.fd = touch_fd;
    // The script is queued before any event is handled, so the mouse's lines come after it.
    touch.send(o.script);

    // "0" selects the nearest pixel, which keeps enlarged pixels sharp. It has to be set before
    // the texture is created.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "devemu: no window (%s): the touchscreen is unplugged\n", SDL_GetError());
        touch.unplug();
        // Even without a window the updates are read, so that their FIFO does not fill up, and the
        // rest of the script is still passed on.
        while (!child_ended(child)) {
            read_updates(refresh_fd, w);
            touch.flush();
            SDL_Delay(10);
        }
        return;
    }
    w.scale = choose_scale(o.window_scale, w.width, w.height);
    w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                static_cast<int>(w.width * w.scale.num / w.scale.den),
                                static_cast<int>(w.height * w.scale.num / w.scale.den), 0);
    // Each step is tried only if the one before it succeeded, so the texture alone tells whether
    // there is a window to draw in.
    w.renderer = w.window != nullptr ? SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    w.texture = w.renderer != nullptr
                    ? SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                        static_cast<int>(w.width), static_cast<int>(w.height))
                    : nullptr;
    if (w.texture == nullptr)
        std::fprintf(stderr, "devemu: no window (%s): the touchscreen is unplugged\n", SDL_GetError());

    // A window that could not be made counts as closed; otherwise hold would keep the loop going
    // with nothing to close.
    bool closed = w.texture == nullptr;
    bool pressed = false;
    if (closed)
        touch.unplug();
    for (;;) {
        read_updates(refresh_fd, w);
        touch.flush();
        SDL_Event e;
        while (SDL_PollEvent(&e) != 0) {
            int x = 0;
            int y = 0;
            // Closing does not stop the command: the touchscreen is unplugged and the loop goes on
            // until the child has ended.
            if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) ||
                (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                closed = true;
                touch.unplug();
            } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_o) {
                w.show_outlines = !w.show_outlines;
                w.dirty = true;
            } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT && !touch.unplugging) {
                pressed = true;
                w.to_panel(e.button.x, e.button.y, x, y);
                touch.send(contact(x, y));
            } else if (e.type == SDL_MOUSEMOTION && pressed && !touch.unplugging) {
                w.to_panel(e.motion.x, e.motion.y, x, y);
                touch.send(contact(x, y));
            } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && pressed) {
                // Cleared even when the touchscreen is unplugged; only the lift itself is then
                // left out.
                pressed = false;
                if (!touch.unplugging)
                    touch.send(lift());
            } else if (e.type == SDL_WINDOWEVENT) {
                // Being uncovered, for one, may have lost what was drawn.
                w.dirty = true;
            }
        }
        if (w.texture != nullptr)
            w.draw();
        if (child_ended(child)) {
            // The child may have sent updates after the read at the top of this round, so they are
            // fetched once more before the loop can end. With hold the last picture stays until
            // the window is closed.
            read_updates(refresh_fd, w);
            if (w.texture != nullptr)
                w.draw();
            if (!o.hold || closed)
                break;
        }
        SDL_Delay(5);
    }
    if (w.texture != nullptr)
        SDL_DestroyTexture(w.texture);
    if (w.renderer != nullptr)
        SDL_DestroyRenderer(w.renderer);
    if (w.window != nullptr)
        SDL_DestroyWindow(w.window);
    SDL_Quit();
    if (touch.fd >= 0)
        (void)close(touch.fd);  // the command has ended: nobody reads it any more
}

#endif
