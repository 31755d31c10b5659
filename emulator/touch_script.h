// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// One line of a touch script. Scripts use the event lines that evemu-record
// writes, "E: <sec>.<usec> <type hex> <code hex> <value>", so a recording of
// a real touchscreen replays as it is; description lines of a recording
// (N:, I:, P:, B:, A:), blank lines and # comments are skipped. A few
// directives script what the device itself does:
//
//   short N            the next read returns only the first N bytes of the next event
//   readfail ERRNO     the next read fails
//   eof                the next read returns 0, as when the device goes away
//   selectfail ERRNO   the next wait fails
//   select0            the next wait returns 0
//   end kill [SIG]     when the script runs out, the process gets SIGTERM (or SIG)
//   end eof            ... every further read returns 0
//   end fail ERRNO     ... every further wait fails
//
// Without an end line, a script that runs out sends SIGTERM: on the device the
// touchscreen wait never ends by itself, and a person ends the run by killing it.

#include "errno_names.h"
#include "text.h"

#include <csignal>
#include <cstdint>
#include <string_view>

enum class touch_item_kind {
    skip,
    event,
    short_read,
    read_fail,
    read_eof,
    select_fail,
    select_zero,
    end,
    invalid,
};

enum class touch_end_kind { kill, eof, fail };

struct touch_item {
    touch_item_kind kind = touch_item_kind::skip;
    std::int64_t sec = 0;
    std::int64_t usec = 0;
    std::uint16_t type = 0;
    std::uint16_t code = 0;
    std::int32_t value = 0;
    int number = 0;  // byte count, errno or signal number
    touch_end_kind end = touch_end_kind::kill;
};

namespace touch_line {

// "E: <sec>.<usec> <type hex> <code hex> <value>", after the "E:".
constexpr touch_item event(std::string_view& line)
{
    using namespace text;
    touch_item item;
    const auto stamp = next_word(line);
    const auto dot = stamp.find('.');
    std::int64_t type = 0;
    std::int64_t code = 0;
    std::int64_t number = 0;
    // The time stamp is seconds and microseconds, unsigned, as evemu writes it.
    const auto starts_with_digit = [](std::string_view t) { return !t.empty() && digit_value(t[0]) < 10; };
    if (dot == std::string_view::npos || !starts_with_digit(stamp) || !starts_with_digit(slice(stamp, dot + 1)) ||
        !parse_number(slice(stamp, 0, dot), 10, item.sec) || !parse_number(slice(stamp, dot + 1), 10, item.usec) ||
        !parse_number(next_word(line), 16, type) || !parse_number(next_word(line), 16, code) ||
        !parse_number(next_word(line), 10, number) || type < 0 || type > 0xFFFF || code < 0 || code > 0xFFFF ||
        number < INT32_MIN || number > INT32_MAX || item.usec > 999999) {
        item.kind = touch_item_kind::invalid;
        return item;
    }
    item.kind = touch_item_kind::event;
    item.type = static_cast<std::uint16_t>(type);
    item.code = static_cast<std::uint16_t>(code);
    item.value = static_cast<std::int32_t>(number);
    return item;
}

// "end kill [SIG]", "end eof", "end fail ERRNO", after the "end".
constexpr touch_item ending(std::string_view& line)
{
    const auto how = text::next_word(line);
    const auto arg = text::next_word(line);
    touch_item item;
    item.kind = touch_item_kind::end;
    if (how == "kill") {
        item.end = touch_end_kind::kill;
        item.number = arg.empty()     ? SIGTERM
                      : arg == "INT"  ? SIGINT
                      : arg == "KILL" ? SIGKILL
                      : arg == "TERM" ? SIGTERM
                                      : 0;
    } else if (how == "eof" && arg.empty()) {  // takes no argument
        item.end = touch_end_kind::eof;
        item.number = 1;
    } else if (how == "fail") {
        item.end = touch_end_kind::fail;
        item.number = parse_errno(arg);
    }
    if (item.number == 0)
        item.kind = touch_item_kind::invalid;
    return item;
}

// A directive of what the device does wrong, named by word.
constexpr touch_item directive(std::string_view word, std::string_view& line)
{
    touch_item item;
    std::int64_t number = 0;
    if (word == "short") {
        item.kind = text::parse_number(text::next_word(line), 10, number) && number >= 0 && number < 1024
                        ? touch_item_kind::short_read
                        : touch_item_kind::invalid;
        item.number = static_cast<int>(number);
    } else if (word == "readfail" || word == "selectfail") {
        item.number = parse_errno(text::next_word(line));
        item.kind = item.number == 0     ? touch_item_kind::invalid
                    : word == "readfail" ? touch_item_kind::read_fail
                                         : touch_item_kind::select_fail;
    } else if (word == "eof") {
        item.kind = touch_item_kind::read_eof;
    } else if (word == "select0") {
        item.kind = touch_item_kind::select_zero;
    } else if (word == "end") {
        item = ending(line);
    } else {
        item.kind = touch_item_kind::invalid;
    }
    return item;
}

}  // namespace touch_line

constexpr touch_item parse_touch_line(std::string_view line)
{
    const auto word = text::next_word(line);
    if (word.empty() || word[0] == '#' || word == "N:" || word == "I:" || word == "P:" || word == "B:" || word == "A:")
        return {};
    touch_item item = word == "E:" ? touch_line::event(line) : touch_line::directive(word, line);
    // Nothing may follow what the line says.
    if (item.kind != touch_item_kind::invalid && !text::next_word(line).empty())
        item.kind = touch_item_kind::invalid;
    return item;
}
