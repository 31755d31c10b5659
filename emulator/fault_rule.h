// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// A failure rule of the device set, "fail <call> <device> <errno> [<n>]": the
// n-th call of that kind on that node fails with errno (every one when n is
// 0 or missing). <call> is a call's name, or "ioctl:<request>" for one
// request, named as the log names it. Plain records, no descriptor in sight:
// the library keeps a list of these, and the unit tests walk them.

#include "device_log.h"
#include "errno_names.h"
#include "text.h"

#include <cstdint>
#include <string_view>

namespace fault_rule {

struct rule {
    char call[40] = {};
    std::size_t call_length = 0;
    int device = devemu_device_count;  // its node in the list of nodes
    int error = 0;
    unsigned nth = 0;   // 0: every call
    unsigned seen = 0;  // matching calls so far
};

// What follows "fail" on the line; false for a rule that names no node, no
// errno, a count past 32 bits, or a call too long to be one. A count that is
// no number leaves the rule for every call.
constexpr bool parse(std::string_view line, rule& out)
{
    rule r;
    const auto call = text::next_word(line);
    const auto node = text::next_word(line);
    const auto error = text::next_word(line);
    const auto nth = text::next_word(line);
    if (call.empty() || call.size() >= sizeof r.call)
        return false;
    for (std::size_t i = 0; i < call.size(); ++i)
        r.call[i] = call[i];
    r.call_length = call.size();
    r.device = devemu_device_at(node.data(), node.size());
    r.error = parse_errno(error);
    std::uint64_t n = 0;
    if (!nth.empty() && text::parse_unsigned(nth, n))
        r.nth = static_cast<unsigned>(n);
    if (r.device == devemu_device_count || r.error == 0 || n > UINT32_MAX)
        return false;
    out = r;
    return true;
}

// Whether the rule is about this call: the call itself ("ioctl"), or one
// request of it ("ioctl:FBIOPUT_VSCREENINFO", request the log's name).
constexpr bool matches(const rule& r, std::string_view call, std::string_view request, int device)
{
    const std::string_view rule_call(r.call, r.call_length);
    if (r.device != device)
        return false;
    return rule_call == call || (!request.empty() && rule_call.size() == call.size() + 1 + request.size() &&
                                 text::slice(rule_call, 0, call.size()) == call && rule_call[call.size()] == ':' &&
                                 text::slice(rule_call, call.size() + 1) == request);
}

// Counts a matching call; true when this is the one (or every one) to fail.
constexpr bool take(rule& r)
{
    ++r.seen;
    return r.nth == 0 || r.seen == r.nth;
}

}  // namespace fault_rule
