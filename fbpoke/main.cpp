// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// fbpoke: a framebuffer poke and test tool for the panel board.
//
//   fbpoke                        set up the devices and release them again
//   fbpoke [INK [STEPS]]          test pattern, then touchscreen poke mode
//   fbpoke INK p LIST             coordinate poke mode
//   fbpoke d FILE                 show a BMP file
//   fbpoke --help | --version     a usage or the version, and nothing else
//
// The driver owns every resource for the whole run: it brings up the
// framebuffer, the display-control device and the touchscreen in that order,
// runs one mode, and releases them in reverse order.
#include "arguments.h"
#include "coordinates.h"
#include "framebuffer.h"
#include "image.h"
#include "pattern.h"
#include "report.h"
#include "status.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char control_path[] = "/dev/disp";
constexpr const char touch_path[] = "/dev/input/event2";

constexpr char touch_unavailable[] = "Touchscreen poke mode won\u2019t be available.\n";
static_assert(sizeof touch_unavailable - 1 == 44);

constexpr char usage[] = "usage: fbpoke                 set up the panel's devices and release them\n"
                         "       fbpoke [INK [STEPS]]    test pattern, then touchscreen poke mode\n"
                         "       fbpoke INK p LIST       coordinate poke mode\n"
                         "       fbpoke d FILE           show a BMP file\n"
                         "       fbpoke --help | --version\n";

// Whether text is word and nothing more (strcmp's question, without one more
// function of the C library for two comparisons a run).
bool is_exactly(const char* text, const char* word)
{
    for (; *word != '\0'; ++text, ++word)
        if (*text != *word)
            return false;
    return *text == '\0';
}

// "--help" and "--version" as the exact first argument answer at once,
// before anything is seeded, opened or mapped; every other argument keeps
// its meaning ("-h" and "help" are inks).
bool answer_help_or_version(int argc, char** argv)
{
    if (argc < 2)
        return false;
    if (is_exactly(argv[1], "--help")) {
        write_text(stdout, usage);
        return true;
    }
    if (is_exactly(argv[1], "--version")) {
        write_text(stdout, "fbpoke " PANEL_VERSION "\n");
        return true;
    }
    return false;
}

// A program started with descriptor 0, 1 or 2 closed would get a device as
// one of them, and its reports would go to that device. Each one that is
// closed is opened on /dev/null, as hot-plug daemons do for their helpers.
// Returns -1 when one cannot be.
int open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened != fd) {
            if (opened >= 0)
                close(opened);
            return -1;
        }
    }
    return 0;
}

int run_chosen_mode(const arguments& args, run_mode mode, const framebuffer& fb, int control_fd, int touch_fd,
                    unsigned seed)
{
    switch (mode) {
    case run_mode::coordinates: return poke_coordinates(args.coordinates, fb, control_fd, args.ink);
    case run_mode::file: return show_file(args.file_path, fb, control_fd);
    case run_mode::pattern:
        run_pattern(fb, control_fd, touch_fd, args.ink, args.option_flags, seed);
        return status_done;
    case run_mode::none: break;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (answer_help_or_version(argc, argv))
        return status_done;
    if (open_standard_descriptors() < 0)
        return status_set_up_failed;
    // Random ink is the C library's generator from this seed (the pattern
    // makes its values inline, the same ones random() would give).
    const auto seed = static_cast<unsigned>(time(nullptr));
    srandom(seed);

    framebuffer fb;
    if (set_up_framebuffer(fb) < 0)
        return status_set_up_failed;

    const int control_fd = open(control_path, O_RDWR);
    if (control_fd < 0) {
        report_failure("open framebuffer control");
        release_framebuffer(fb);
        return status_no_control;
    }

    const int touch_fd = open(touch_path, O_RDONLY);
    if (touch_fd < 0) {
        report_failure("open touchscreen");
        write_text(stderr, touch_unavailable);
    }

    const arguments args = read_arguments(argc, argv);
    const int status = run_chosen_mode(args, choose_mode(argc, args.option_flags), fb, control_fd, touch_fd, seed);

    // Teardown has no message of its own: a failed close changes nothing left to do.
    if (touch_fd >= 0)
        (void)close(touch_fd);
    (void)close(control_fd);
    release_framebuffer(fb);
    return status;
}
