// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "report.h"

#include "device_set.h"
#include "files.h"
#include "pictures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

void report(const options& o)
{
    std::string memory;
    read_file(in_dir(o, device_set::fb_file), memory);
    const screen_state s = current_screen(o);

    std::string conf;
    read_file(in_dir(o, device_set::config_file), conf);
    const auto canary_at = conf.find("\n" + std::string(device_set::canary_setting) + " ");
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
        std::size_t start = 0;
        unsigned count = 0;
        while (start < log.size()) {
            const std::size_t end = log.find('\n', start);
            const std::string line = log.substr(start, end - start);
            start = end == std::string::npos ? log.size() : end + 1;
            const std::size_t space = line.find(' ');
            const std::string call = space == std::string::npos ? line : line.substr(space + 1);
            if (o.whole_log)
                std::printf("  %s\n", call.c_str());
            else if (call.rfind("ioctl /dev/disp", 0) == 0)
                std::printf("  %u. %s\n", ++count, call.c_str() + 16);
        }
        if (!o.whole_log && count == 0)
            std::printf("  none\n");
    }

    write_pictures(o, memory, log);
}
