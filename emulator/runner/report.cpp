// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "report.h"

#include "device_log.h"
#include "device_set.h"
#include "pictures.h"
#include "text_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reads back what a finished run left in the device set's directory and tells it in three steps:
// the first changed canary byte, then the refresh requests or the whole log, then the pictures.
// Memory and log are read here and handed on to write_pictures. With quiet set the first two steps
// print nothing, but the pictures are still asked for.
void report(const options& o)
{
    std::string memory;
    read_file(in_dir(o, device_set::fb_file), memory);
    const screen_state s = current_screen(o);

    std::string conf;
    read_file(in_dir(o, device_set::config_file), conf);
    const auto canary_at = conf.find("\n" + std::string(device_set::canary_setting) + " ");
    // The setting is searched for with a newline in front, so it cannot be the first line; the 2
    // skips that newline and the space after the name. Without the setting, the scan starts at the
    // screen's smem_len.
    const std::size_t canary_from =
        canary_at == std::string::npos
            ? s.smem_len
            : std::strtoul(conf.c_str() + canary_at + 2 + std::strlen(device_set::canary_setting), nullptr, 10);
    for (std::size_t at = canary_from; at < memory.size() && !o.quiet; ++at)
        if (static_cast<unsigned char>(memory[at]) != device_set::canary) {
            std::printf("devemu: framebuffer memory written past smem_len (%zu), at offset %zu\n", canary_from, at);
            break;
        }

    std::string log;
    read_file(in_dir(o, device_set::log_file), log);
    if (!o.quiet) {
        std::printf(o.whole_log ? "devemu: device log\n" : "devemu: refresh requests\n");
        // Numbers the requests and afterwards tells whether "none" is due.
        unsigned count = 0;
        devemu_for_each_log_line(log, [&o, &count](const devemu_log_line& line, std::string_view text) {
            const std::string_view body = line.body.start != nullptr ? devemu_view(line.body) : text;
            if (o.whole_log) {
                std::printf("  %.*s\n", static_cast<int>(body.size()), body.data());
            } else if (devemu_text_is(line.call, "ioctl") &&
                       devemu_text_is(line.device, devemu_device_paths[devemu_disp])) {
                // The request as sent and its result: what follows the node.
                const std::string_view request =
                    body.substr(static_cast<std::size_t>(line.details.start - body.data()));
                std::printf("  %u. %.*s\n", ++count, static_cast<int>(request.size()), request.data());
            }
        });
        if (!o.whole_log && count == 0)
            std::printf("  none\n");
    }

    write_pictures(o, memory, log);
}
