// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "settings.h"

#include "cut_file.h"
#include "device_set.h"
#include "faults.h"
#include "framebuffer.h"
#include "real_calls.h"
#include "record.h"
#include "session.h"
#include "text.h"

#include <cstring>
#include <fcntl.h>

namespace devemu {

namespace {

// Turns the device set's text into library state. The public entry sets defaults first, then sends
// both files through one static buffer, and the first word of a line picks who gets the rest. The
// state file is read second, so its lines are applied after the configuration's, and the closing
// setup call comes once both are in. A file that cannot be opened is skipped, which leaves the
// defaults standing.
void read_setting(std::string_view line)
{
    const auto key = text::next_word(line);
    std::uint64_t value = 0;
    if (key == "time") {
        if (text::parse_unsigned(text::next_word(line), value))
            current.now = static_cast<time_t>(value);
    } else if (key == "sleep") {
        current.real_sleep = text::next_word(line) == "real";
    } else if (key == "record") {
        current.recording = true;
    } else if (key == "snapshots") {
        framebuffer_keep_snapshots();
    } else if (key == device_set::screen_key) {
        framebuffer_screen_line(line, false);
    } else if (key == device_set::screen_after_key) {
        framebuffer_screen_line(line, true);
    } else if (key == "absent") {
        // Zero filled, so the copied word ends in a null byte; a word of 4096 bytes or more is not
        // copied and leaves the path empty.
        char path[max_path] = {};
        const auto word = text::next_word(line);
        if (word.size() < sizeof path)
            std::memcpy(path, word.data(), word.size());
        if (const device dev = device_of_path(path); dev != device::none)
            set_absent(dev);
    } else if (key == "fail") {
        add_failure_rule(line);
    } else if (key == "cut") {
        const auto path = text::next_word(line);
        if (text::parse_unsigned(text::next_word(line), value))
            set_cut(path, static_cast<off_t>(value));
    }
    // Anything else is the runner's (canary) or unknown: not the library's to act on.
}

void read_settings_file(const char* name)
{
    static char contents[256 * 1024];
    char path[max_path];
    if (!path_in_dir(path, name))
        return;
    const int fd = real.open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::size_t length = 0;
    for (;;) {
        // One byte is held back. Once 262143 bytes are in, the request is for 0 bytes, read
        // returns 0 and the loop ends, so later text is ignored.
        const ssize_t n = real.read(fd, contents + length, sizeof contents - 1 - length);
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    (void)real.close(fd);  // read to the end already
    std::string_view rest(contents, length);
    while (!rest.empty()) {
        const auto newline = rest.find('\n');
        read_setting(text::slice(rest, 0, newline));
        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
}

}  // namespace

void read_device_set()
{
    current.now = static_cast<time_t>(device_set::default_time);
    framebuffer_defaults();
    read_settings_file(device_set::config_file);
    read_settings_file(device_set::fb_state_file);
    framebuffer_finish_setup();
}

}  // namespace devemu
