// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "live_window.h"

#ifndef PANEL_WINDOW

bool window_available() { return false; }

panel_start window_start(const options&) { return {}; }

void run_window(const options&, panel_start, pid_t, int, int, const std::string&) {}

#else

#include "annotate.h"
#include "device_set.h"
#include "text_files.h"
#include "pictures.h"
#include "window_channel.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

bool window_available() { return true; }

namespace {

// SDL2, loaded only for a window: every other run of the runner starts
// without it. The headers give the functions' types; dlsym their addresses.
// clang-format off
#define SDL_CALLS(X) \
    X(SDL_SetHint) \
    X(SDL_Init) \
    X(SDL_Quit) \
    X(SDL_GetError) \
    X(SDL_GetCurrentVideoDriver) \
    X(SDL_GetDisplayUsableBounds) \
    X(SDL_CreateWindow) \
    X(SDL_SetWindowSize) \
    X(SDL_DestroyWindow) \
    X(SDL_CreateRenderer) \
    X(SDL_DestroyRenderer) \
    X(SDL_CreateTexture) \
    X(SDL_DestroyTexture) \
    X(SDL_UpdateTexture) \
    X(SDL_RenderClear) \
    X(SDL_RenderCopy) \
    X(SDL_SetRenderDrawColor) \
    X(SDL_RenderDrawRect) \
    X(SDL_RenderPresent) \
    X(SDL_PollEvent) \
    X(SDL_GetTicks) \
    X(SDL_Delay)
// clang-format on

struct sdl_library {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a name, not an expression
#define SDL_MEMBER(name) decltype(&::name) name = nullptr;
    SDL_CALLS(SDL_MEMBER)
#undef SDL_MEMBER
};

sdl_library sdl;

// Loads SDL2; an empty text when it is there, else why not.
std::string load_sdl()
{
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return dlerror();
    bool complete = true;
#define SDL_LOAD(name)                                                                                                 \
    sdl.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                              \
    complete = complete && sdl.name != nullptr;
    SDL_CALLS(SDL_LOAD)
#undef SDL_LOAD
    return complete ? std::string() : std::string("libSDL2-2.0.so.0 lacks a function the window calls");
}

// Xlib ends the process when its connection to the display breaks, unless
// the handler it calls first does not return: the runner jumps back into
// its loop, leaves SDL alone from then on, and runs on without a window.
// Its default handler of other errors ends the process too: a window that
// another client destroyed shows as BadWindow or BadDrawable.
sigjmp_buf display_gone;
volatile sig_atomic_t window_destroyed = 0;

int on_display_lost(Display*) { siglongjmp(display_gone, 1); }

int on_x_error(Display*, XErrorEvent* e)
{
    if (e->error_code == BadWindow || e->error_code == BadDrawable)
        window_destroyed = 1;
    return 0;
}

void catch_display_loss()
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr)
        return;
    if (auto* set = reinterpret_cast<decltype(&XSetIOErrorHandler)>(dlsym(x11, "XSetIOErrorHandler")))
        set(on_display_lost);
    if (auto* set = reinterpret_cast<decltype(&XSetErrorHandler)>(dlsym(x11, "XSetErrorHandler")))
        set(on_x_error);
}

// Why there can be no window on this desktop, or an empty text: a display to
// show it on, SDL2, and a video driver that shows it to a person (SDL would
// fall back to drawing into memory, where no one sees it or clicks it).
std::string open_video()
{
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool has_x = x != nullptr && *x != '\0';
    const bool has_wayland = wayland != nullptr && *wayland != '\0';
    if (!has_x && !has_wayland)
        return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    std::string problem = load_sdl();
    if (!problem.empty())
        return problem;
    // Only the drivers of the displays named, unless the user chose one.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr || *chosen == '\0')
        sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, has_x && has_wayland ? "x11,wayland" : has_x ? "x11" : "wayland");
    sdl.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    const std::string display = has_x ? std::string(x) : std::string(wayland);
    if (sdl.SDL_Init(SDL_INIT_VIDEO) != 0)
        return "cannot open the display " + display + ": " + sdl.SDL_GetError();
    const char* driver = sdl.SDL_GetCurrentVideoDriver();
    const std::string name = driver != nullptr ? driver : "none";
    if (name == "x11" || name == "wayland") {
        if (name == "x11")
            catch_display_loss();
        return {};
    }
    sdl.SDL_Quit();
    return "SDL's video driver is " + name + ", which shows nothing on a display";
}

// The window's size is the panel's times num / den.
struct window_scale {
    unsigned num = 1;
    unsigned den = 1;
};

// The largest integer scale at which the panel fits the desktop, or 1/2,
// 1/3 ... for a panel larger than it.
window_scale choose_scale(unsigned requested, std::uint32_t width, std::uint32_t height)
{
    if (requested != 0)
        return {requested, 1};
    SDL_Rect usable{};
    if (sdl.SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        return {};
    const auto room_w = static_cast<std::uint32_t>(usable.w);
    const auto room_h = static_cast<std::uint32_t>(usable.h);
    if (width <= room_w && height <= room_h)
        return {std::max(1u, std::min(room_w / width, room_h / height)), 1};
    unsigned den = 2;
    while (width > room_w * den || height > room_h * den)
        ++den;
    return {1, den};
}

// The live touchscreen: script lines written to the FIFO that the library
// reads as /dev/input/event2's script, without ever blocking the window.
// Its end (the runner closing it, or going) is the touchscreen unplugged.
struct touch_feed {
    int fd = -1;
    std::string pending;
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
            if (n <= 0) {
                pending.clear();
                break;
            }
            pending.erase(0, static_cast<std::size_t>(n));
        }
        if (unplugging && pending.empty() && fd >= 0) {
            (void)close(fd);  // the end of the script: nothing more will come
            fd = -1;
        }
    }

    // What removing the touchscreen looks like to a reader: its next read fails.
    void unplug()
    {
        if (fd < 0 || unplugging)
            return;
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

// What the panel shows, in memory: the window draws it when there is one.
struct panel_picture {
    std::uint32_t width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool resized = false;  // the driver reported another screen size

    // Follows the screen the driver reports: what was shown stays where it
    // overlaps, the rest starts black.
    void resize(std::uint32_t w, std::uint32_t h)
    {
        if ((w == width && h == height) || w == 0 || h == 0 || std::uint64_t{w} * h > (std::uint64_t{1} << 26))
            return;
        std::vector<unsigned char> next(std::size_t{w} * h * 3, 0);
        for (std::uint32_t y = 0; y < std::min(h, height); ++y)
            std::memcpy(next.data() + std::size_t{y} * w * 3, rgb.data() + std::size_t{y} * width * 3,
                        std::size_t{std::min(w, width)} * 3);
        rgb = std::move(next);
        width = w;
        height = h;
        resized = true;
    }

    void apply(const window_update& u, const unsigned char* pixels)
    {
        resize(u.xres, u.yres);
        const std::uint32_t row = (u.x_end - u.x_start) * u.bytes_per_pixel;
        for (std::uint32_t y = u.y_start; y < u.y_end && y < height; ++y)
            for (std::uint32_t x = u.x_start; x < u.x_end && x < width; ++x) {
                const unsigned char* p =
                    pixels + std::size_t{y - u.y_start} * row + std::size_t{x - u.x_start} * u.bytes_per_pixel;
                std::uint32_t value = 0;
                for (std::uint32_t b = 0; b < u.bytes_per_pixel; ++b)
                    value |= std::uint32_t{p[b]} << (8 * b);
                pixel_to_rgb(value, u.bytes_per_pixel, rgb.data() + (std::size_t{y} * width + x) * 3);
            }
    }
};

// The updates the library sends, taken apart as they come in.
struct update_reader {
    std::string incoming;  // updates not read to their end yet

    // Applies every whole update that has come in; calls shown(update) for each.
    template <typename Shown> void take(panel_picture& picture, Shown&& shown)
    {
        while (incoming.size() >= sizeof(window_update)) {
            window_update u{};
            std::memcpy(&u, incoming.data(), sizeof u);
            if (u.magic != window_update_magic || u.x_end < u.x_start || u.y_end < u.y_start || u.bytes_per_pixel > 4) {
                incoming.clear();  // not the library's: nothing to trust in what follows
                return;
            }
            if (incoming.size() < sizeof u + u.payload)
                return;
            picture.apply(u, reinterpret_cast<const unsigned char*>(incoming.data()) + sizeof u);
            shown(u);
            incoming.erase(0, sizeof u + u.payload);
        }
    }

    template <typename Shown> void read_from(int fd, panel_picture& picture, Shown&& shown)
    {
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;  // nothing more for now (EAGAIN), or the library is gone
            incoming.append(chunk, static_cast<std::size_t>(n));
            take(picture, shown);
        }
    }
};

struct panel_window {
    panel_picture picture;
    window_scale scale;
    std::vector<outline> outlines;
    bool show_outlines = true;
    bool dirty = true;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    int scaled(std::uint32_t length) const { return static_cast<int>(length * scale.num / scale.den); }

    SDL_Texture* make_texture()
    {
        return sdl.SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                     static_cast<int>(picture.width), static_cast<int>(picture.height));
    }

    bool open(const std::string& title, unsigned requested_scale)
    {
        scale = choose_scale(requested_scale, picture.width, picture.height);
        window = sdl.SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      scaled(picture.width), scaled(picture.height), 0);
        renderer = window != nullptr ? sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        texture = renderer != nullptr ? make_texture() : nullptr;
        return texture != nullptr;
    }

    // A new screen size: the window and its texture follow it.
    void follow_size()
    {
        if (!picture.resized || texture == nullptr)
            return;
        picture.resized = false;
        sdl.SDL_DestroyTexture(texture);
        texture = make_texture();
        sdl.SDL_SetWindowSize(window, scaled(picture.width), scaled(picture.height));
        dirty = true;
    }

    void take_updates(update_reader& reader, int fd)
    {
        reader.read_from(fd, picture, [this](const window_update& u) {
            outlines.push_back({u, sdl.SDL_GetTicks() + outline_ms});
            dirty = true;
        });
        follow_size();
    }

    void draw_outlines()
    {
        for (const auto& o : outlines) {
            const colour c = kind_colour(o.box.mode);
            sdl.SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, 255);
            const SDL_Rect r{scaled(o.box.x_start), scaled(o.box.y_start), scaled(o.box.x_end - o.box.x_start),
                             scaled(o.box.y_end - o.box.y_start)};
            sdl.SDL_RenderDrawRect(renderer, &r);
        }
    }

    void draw()
    {
        if (texture == nullptr)
            return;
        const std::uint32_t now = sdl.SDL_GetTicks();
        const auto expired = std::remove_if(outlines.begin(), outlines.end(),
                                            [now](const outline& o) { return SDL_TICKS_PASSED(now, o.until); });
        if (expired != outlines.end()) {
            outlines.erase(expired, outlines.end());
            dirty = true;
        }
        if (!dirty)
            return;
        sdl.SDL_UpdateTexture(texture, nullptr, picture.rgb.data(), static_cast<int>(picture.width * 3));
        sdl.SDL_RenderClear(renderer);
        sdl.SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        if (show_outlines)
            draw_outlines();
        sdl.SDL_RenderPresent(renderer);
        dirty = false;
    }

    void close()
    {
        if (texture != nullptr)
            sdl.SDL_DestroyTexture(texture);
        if (renderer != nullptr)
            sdl.SDL_DestroyRenderer(renderer);
        if (window != nullptr)
            sdl.SDL_DestroyWindow(window);
        texture = nullptr;
        renderer = nullptr;
        window = nullptr;
    }

    // The panel coordinates under the pointer.
    void to_panel(int wx, int wy, int& x, int& y) const
    {
        x = std::clamp(static_cast<int>(static_cast<unsigned>(std::max(wx, 0)) * scale.den / scale.num), 0,
                       static_cast<int>(picture.width) - 1);
        y = std::clamp(static_cast<int>(static_cast<unsigned>(std::max(wy, 0)) * scale.den / scale.num), 0,
                       static_cast<int>(picture.height) - 1);
    }
};

bool child_ended(pid_t child)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

// One event of the window: a key, the mouse on the panel, or its closing.
// Returns true when the window was closed.
bool handle_event(const SDL_Event& e, panel_window& w, touch_feed& touch, bool& pressed)
{
    int x = 0;
    int y = 0;
    if (e.type == SDL_QUIT || (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) ||
        (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
        touch.unplug();
        return true;
    }
    if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_o) {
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
        pressed = false;
        if (!touch.unplugging)
            touch.send(lift());
    } else if (e.type == SDL_WINDOWEVENT) {
        w.dirty = true;
    }
    return false;
}

// Without a window: the refreshes are taken (the library waits on them) and
// the touchscreen stays unplugged, until the command ends.
void run_without_window(pid_t child, int refresh_fd, panel_picture& picture, update_reader& reader, touch_feed& touch)
{
    touch.unplug();
    while (!child_ended(child)) {
        reader.read_from(refresh_fd, picture, [](const window_update&) {});
        touch.flush();
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
}

enum class window_end { closed, display_lost, destroyed };

// The window's loop, until the command has ended (and, with --hold, the
// window is closed), the display is lost or the window destroyed.
window_end run_live(const options& o, pid_t child, int refresh_fd, panel_window& w, update_reader& reader,
                    touch_feed& touch)
{
    if (sigsetjmp(display_gone, 1) != 0)
        return window_end::display_lost;
    bool closed = false;
    bool pressed = false;
    for (;;) {
        w.take_updates(reader, refresh_fd);
        touch.flush();
        SDL_Event e;
        while (sdl.SDL_PollEvent(&e) != 0)
            closed = handle_event(e, w, touch, pressed) || closed;
        w.draw();
        if (window_destroyed != 0)
            return window_end::destroyed;
        if (child_ended(child)) {
            w.take_updates(reader, refresh_fd);
            w.draw();
            if (!o.hold || closed)
                return window_end::closed;
        }
        sdl.SDL_Delay(5);
    }
}

}  // namespace

panel_start window_start(const options& o)
{
    std::string memory;
    read_file(in_dir(o, device_set::fb_file), memory);
    rgb_image start;
    const screen_state s = current_screen(o);
    if (!render(memory, s, start)) {
        start.width = std::max(1u, s.xres);
        start.height = std::max(1u, s.yres);
        start.pixels.assign(std::size_t{start.width} * start.height * 3, 0);
    }
    return {start.width, start.height, std::move(start.pixels)};
}

void run_window(const options& o, panel_start start, pid_t child, int refresh_fd, int touch_fd,
                const std::string& title)
{
    panel_window w;
    w.picture.width = start.width;
    w.picture.height = start.height;
    w.picture.rgb = std::move(start.rgb);
    update_reader reader;
    touch_feed touch;
    touch.fd = touch_fd;
    touch.send(o.script);

    std::string problem = open_video();
    if (problem.empty() && !w.open(title, o.window_scale)) {
        problem = sdl.SDL_GetError();
        w.close();
        sdl.SDL_Quit();
    }
    const window_end end = problem.empty() ? run_live(o, child, refresh_fd, w, reader, touch) : window_end::closed;
    if (!problem.empty())
        std::fprintf(stderr, "devemu: no window (%s): the touchscreen is unplugged\n", problem.c_str());
    else if (end == window_end::closed) {
        w.close();
        sdl.SDL_Quit();
    } else  // SDL is left as the broken connection left it: never called again
        std::fprintf(stderr, "devemu: the window %s: the touchscreen is unplugged\n",
                     end == window_end::display_lost ? "lost its display" : "was destroyed");
    if (!problem.empty() || end != window_end::closed)
        run_without_window(child, refresh_fd, w.picture, reader, touch);
    if (touch.fd >= 0)
        (void)close(touch.fd);  // the command has ended: nobody reads it any more
}

#endif
