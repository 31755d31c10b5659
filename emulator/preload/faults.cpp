// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "faults.h"

#include "fault_rule.h"

namespace devemu {

namespace {

constexpr std::size_t max_failures = 64;

bool absent[device_count] = {};
fault_rule::rule failures[max_failures] = {};
std::size_t failure_count = 0;

}  // namespace

void set_absent(device dev) { absent[static_cast<std::size_t>(dev)] = true; }

bool is_absent(device dev) { return absent[static_cast<std::size_t>(dev)]; }

void add_failure_rule(std::string_view line)
{
    if (failure_count < max_failures && fault_rule::parse(line, failures[failure_count]))
        ++failure_count;
}

// Every rule that matches counts the call, so that each rule's n-th call is
// the n-th such call of the process, whatever the rules before it did; the
// first rule whose turn it is answers.
bool injected_failure(std::string_view call, std::string_view request, device dev, int& error)
{
    bool failed = false;
    for (std::size_t i = 0; i < failure_count; ++i) {
        auto& rule = failures[i];
        if (fault_rule::matches(rule, call, request, node_index(dev)) && fault_rule::take(rule) && !failed) {
            error = rule.error;
            failed = true;
        }
    }
    return failed;
}

}  // namespace devemu
