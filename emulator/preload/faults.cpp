// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "faults.h"

#include "errno_names.h"
#include "session.h"
#include "text.h"

#include <cstring>

namespace devemu {

namespace {

struct failure_rule {
    char call[40];
    device dev;
    int error;
    unsigned nth;   // 0: every call
    unsigned seen;  // matching calls so far
};

constexpr std::size_t max_failures = 64;

bool absent[device_count] = {};
failure_rule failures[max_failures] = {};
std::size_t failure_count = 0;

}  // namespace

void set_absent(device dev) { absent[static_cast<std::size_t>(dev)] = true; }

bool is_absent(device dev) { return absent[static_cast<std::size_t>(dev)]; }

void add_failure_rule(std::string_view line)
{
    if (failure_count == max_failures)
        return;
    auto& rule = failures[failure_count];
    const auto call = text::next_word(line);
    const auto dev = text::next_word(line);
    const auto error = text::next_word(line);
    const auto nth = text::next_word(line);
    char path[max_path] = {};
    std::uint64_t n = 0;
    if (call.empty() || call.size() >= sizeof rule.call || dev.size() >= sizeof path)
        return;
    std::memcpy(rule.call, call.data(), call.size());
    std::memcpy(path, dev.data(), dev.size());
    rule.dev = device_of_path(path);
    rule.error = parse_errno(error);
    if (!nth.empty() && text::parse_unsigned(nth, n))
        rule.nth = static_cast<unsigned>(n);
    if (rule.dev != device::none && rule.error != 0)
        ++failure_count;
}

bool injected_failure(std::string_view call, std::string_view request, device dev, int& error)
{
    for (std::size_t i = 0; i < failure_count; ++i) {
        auto& rule = failures[i];
        const std::string_view rule_call = rule.call;
        if (rule.dev != dev)
            continue;
        const bool matches =
            rule_call == call || (!request.empty() && rule_call.size() == call.size() + 1 + request.size() &&
                                  text::slice(rule_call, 0, call.size()) == call && rule_call[call.size()] == ':' &&
                                  text::slice(rule_call, call.size() + 1) == request);
        if (!matches)
            continue;
        ++rule.seen;
        if (rule.nth == 0 || rule.seen == rule.nth) {
            error = rule.error;
            return true;
        }
    }
    return false;
}

}  // namespace devemu
