// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "recording.h"

#include "checks.h"
#include "device_set.h"
#include "text_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Turns a run on real devices into a directory of files, and later steers an emulated run from
// those files and checks it against them. For a recording, prepare_recording empties and marks the
// directory before the command, and finish_recording completes it with the exit status afterwards.
// For a replay, read_recording has to come before the device set is made, because it fills in the
// options; seed_replay comes after that, because it writes into the finished framebuffer file;
// compare_replay comes once the run has ended. What passes between these calls is held in the
// files and the options alone.
constexpr const char* record_setting = "record";
constexpr const char* command_file = "command";
constexpr const char* status_file = "status";
constexpr const char* pending_file = "pending";
constexpr const char* recorded_file = "recorded.conf";
constexpr const char* before_file = "screen.before";
constexpr const char* after_file = "screen.after";

std::string in(const std::string& dir, const char* name) { return dir + "/" + name; }

bool is_recording(const std::string& dir)
{
    // The marker has to be the whole first line. The configuration that write_config makes begins
    // with "time", so an ordinary device set is not taken for a recording.
    std::string conf;
    return read_file(in(dir, device_set::config_file), conf) && conf.rfind(std::string(record_setting) + "\n", 0) == 0;
}

// The files a recording is made of, as the library and the runner name them.
bool recording_file(std::string_view name)
{
    // prepare_recording deletes what is named here and refuses a directory that holds anything
    // else. A new file of a recording has to be added, or the directory cannot be recorded into a
    // second time.
    constexpr std::string_view names[] = {"devices.conf", "log",     "recorded.conf", "screen.before", "screen.after",
                                          "touch.events", "pending", "command",       "status",        "rusage"};
    for (const auto n : names)
        if (name == n)
            return true;
    // "frame-" and ".raw" are 10 characters together, so a longer name has something between them:
    // frame-0.raw passes with 11, frame-.raw does not. The length test also keeps the substr
    // within the name.
    return name.rfind("frame-", 0) == 0 && name.size() > 10 && name.substr(name.size() - 4) == ".raw";
}

// The names in a directory but . and ..; false when it cannot be read.
bool list_dir(const std::string& dir, std::vector<std::string>& names)
{
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return false;
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    return true;
}

// The program and its arguments, one line: what the recording was made of.
std::string command_line(char** command)
{
    std::string text;
    for (char** a = command; *a != nullptr; ++a) {
        std::string_view word = *a;
        // Only the first word loses its directories: /opt/bin/show /tmp/a.png becomes show
        // /tmp/a.png, so the path of an argument still counts as a difference in compare_replay.
        if (a == command && word.rfind('/') != std::string_view::npos)
            word.remove_prefix(word.rfind('/') + 1);  // where the program lies differs from board to desktop
        text += (a == command ? "" : " ") + std::string(word);
    }
    return text;
}

// A text's lines, without their newlines.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty()) {
        // Without a newline, substr takes all that is left and the whole rest is removed, so an
        // unfinished last line counts too. A final newline adds no empty line: "a\n\nb\n" gives a,
        // an empty line and b.
        const auto newline = rest.find('\n');
        lines.emplace_back(rest.substr(0, newline));
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    }
    return lines;
}

// The log's lines without their process numbers, which differ from run to run.
std::vector<std::string> log_bodies(const std::string& path)
{
    std::string text;
    // A log that cannot be read gives no lines, the same as an empty one.
    read_file(path, text);
    std::vector<std::string> lines = lines_of(text);
    // Cuts through the first space, so "812 open" becomes "open"; a line without a space stays
    // whole.
    for (auto& line : lines)
        line.erase(0, line.find(' ') == std::string::npos ? 0 : line.find(' ') + 1);
    return lines;
}

// The signals that an "end kill" line of a touch script is written for; null for others, for which
// finish_recording writes a comment line instead.
const char* signal_word(int signal_number)
{
    switch (signal_number) {
    case SIGINT: return "INT";
    case SIGKILL: return "KILL";
    case SIGTERM: return "TERM";
    default: return nullptr;
    }
}

}  // namespace

void prepare_recording(const options& o, char** command)
{
    struct stat info {};
    std::vector<std::string> names;
    if (stat(o.dir.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode) || !list_dir(o.dir, names))
            fail("--record: not a directory", o.dir);
        // An earlier recording is replaced; anything else stays untouched.
        const bool earlier = is_recording(o.dir);
        // The whole list is checked before the first unlink, so a foreign name is found while the
        // files are all still there. An empty directory passes, as there is no name to object to.
        for (const auto& name : names)
            if (!earlier || !recording_file(name))
                fail("--record: the directory holds files that are no recording; give a new or empty one", o.dir);
        for (const auto& name : names)
            unlink(in(o.dir, name.c_str()).c_str());
    } else if (mkdir(o.dir.c_str(), 0755) != 0) {
        fail("--record: cannot make the directory", o.dir + ": " + std::strerror(errno));
    }
    // The configuration is the marker alone, which is_recording looks for. The command is stored
    // in the shortened form that compare_replay builds again for its own run.
    if (!write_file(in(o.dir, device_set::config_file), std::string(record_setting) + "\n") ||
        !write_file(in(o.dir, command_file), command_line(command) + "\n"))
        fail("--record: cannot write into", o.dir);
    // Said whatever --quiet says: this run reaches real devices.
    std::fprintf(stderr,
                 "devemu: recording: %s runs on this machine's own devices (%s), not emulated and not "
                 "isolated; their answers go to %s\n",
                 command[0], emulated_devices().c_str(), o.dir.c_str());
}

void finish_recording(const options& o, int status)
{
    // A run that a signal ended inside a touchscreen call: the call's line
    // and the end the emulator gives such a script.
    std::string pending;
    // A status above 128 is read as 128 plus the signal's number: 143 gives 15, SIGTERM. If the
    // pending file is missing or empty, the log and the script stay as they are.
    if (status > 128 && read_file(in(o.dir, pending_file), pending) && !pending.empty()) {
        const int signal_number = status - 128;
        // The first word of the pending line is its process number. The added line starts with it
        // too, so that log_bodies can strip both lines alike.
        const std::string pid = pending.substr(0, pending.find(' '));
        std::string log;
        read_file(in(o.dir, device_set::log_file), log);
        // The pending text is joined directly to the next line, so it has to bring its own
        // newline.
        log += pending + pid + " touch script ended: signal " + std::to_string(signal_number) + "\n";
        std::string script;
        read_file(in(o.dir, device_set::touch_file), script);
        if (const char* word = signal_word(signal_number))
            script += std::string("end kill ") + word + "\n";
        else
            script +=
                "# the run ended by signal " + std::to_string(signal_number) + ", which a script cannot end with\n";
        if (!write_file(in(o.dir, device_set::log_file), log) || !write_file(in(o.dir, device_set::touch_file), script))
            fail("--record: cannot write into", o.dir);
    }
    // Removed whatever the status was: the call has either been moved into the log by now or is
    // not wanted.
    unlink(in(o.dir, pending_file).c_str());
    if (!write_file(in(o.dir, status_file), std::to_string(status) + "\n"))
        fail("--record: cannot write into", o.dir);
    if (!o.quiet)
        std::printf("devemu: recorded into %s\n", o.dir.c_str());
}

namespace {

// The line of a recording's screen file when it is one of this key's.
bool screen_line(const options& o, const char* file, std::string_view key, std::string& line)
{
    // The space after the key is part of the match, so a longer key that merely begins like this
    // one is not accepted.
    if (!read_file(in(o.recording, file), line) || line.rfind(std::string(key) + " ", 0) != 0)
        return false;
    // The line becomes an entry of the settings, and write_config ends each of those with a
    // newline of its own.
    line.erase(line.find_last_not_of('\n') + 1);
    return true;
}

// The geometry the device set's memory is made for, from the screen as the
// board first reported it.
void take_start_geometry(geometry& s, std::string_view fields)
{
    // Fields are matched by name, and those not listed here are passed over. A value that stays 0
    // is left for settle_geometry to work out, for the virtual size and the line length.
    device_set::read_screen_fields(fields, [&s](std::size_t i, std::uint64_t value) {
        const auto name = device_set::screen_fields[i].name;
        const auto v = static_cast<std::uint32_t>(value);  // 32-bit fields, all of them
        if (name == "xres")
            s.xres = v;
        else if (name == "yres")
            s.yres = v;
        else if (name == "xres_virtual")
            s.xres_virtual = v;
        else if (name == "yres_virtual")
            s.yres_virtual = v;
        else if (name == "bits_per_pixel")
            s.bits_per_pixel = v;
        else if (name == "line_length")
            s.line_length = v;
        else if (name == "smem_len") {
            s.smem_len = v;
            // Without this mark settle_geometry would replace the recorded length by line length
            // times virtual height.
            s.smem_given = true;
        }
    });
}

}  // namespace

void read_recording(options& o)
{
    if (!is_recording(o.recording))
        fail("--replay: no recording (made by devemu --record) in", o.recording);
    std::string line;
    if (screen_line(o, before_file, device_set::screen_key, line)) {
        take_start_geometry(o.screen, std::string_view(line).substr(device_set::screen_key.size()));
        // The whole line goes into the configuration as well, so fields that take_start_geometry
        // passes over still get there. It stands after the fb0 line that write_config builds from
        // the geometry.
        o.settings.push_back(line);
    }
    if (screen_line(o, after_file, device_set::screen_after_key, line)) {
        device_set::read_screen_fields(std::string_view(line).substr(device_set::screen_after_key.size()),
                                       [&o](std::size_t i, std::uint64_t value) {
                                           if (device_set::screen_fields[i].name == "smem_len") {
                                               o.after.smem_len = value;
                                               o.after.smem_given = true;
                                           }
                                       });
        o.settings.push_back(line);
    }
    // The clock, the nodes that were not there and the calls that failed.
    std::string recorded;
    read_file(in(o.recording, recorded_file), recorded);
    // The clock goes into o.time, not into the settings, because write_config writes the "time"
    // line itself. The 5 skips "time " to reach the digits.
    for (const auto& entry : lines_of(recorded))
        if (entry.rfind("time ", 0) == 0)
            o.time = std::strtoull(entry.c_str() + 5, nullptr, 10);
        else if (!entry.empty())
            o.settings.push_back(entry);
    o.settings.emplace_back("snapshots");
    const std::string script = in(o.recording, device_set::touch_file);
    // A script the options already hold is dropped first, so a recording without a touch file is
    // replayed with an empty script.
    o.script.clear();
    if (access(script.c_str(), F_OK) == 0) {
        const std::string problem = read_touch_script(script, o.script);
        if (!problem.empty())
            fail("--replay", problem);
    }
}

void seed_replay(const options& o)
{
    std::string start;
    // Without a starting frame the memory keeps the fill bytes that prepare gave it.
    if (!read_file(in(o.recording, "frame-0.raw"), start) || start.empty())
        return;
    // Opened without O_CREAT and O_TRUNC: prepare must have made the file, and what lies past the
    // starting frame, canary bytes included, has to survive.
    const int fd = open(in_dir(o, device_set::fb_file).c_str(), O_WRONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0)
        fail("--replay: cannot open", in_dir(o, device_set::fb_file));
    // The shorter of the two lengths, so the write never makes the file longer: a frame of 10000
    // bytes fills a file of 8192, and one of 6000 leaves the last 2192 bytes alone.
    const auto length =
        start.size() < static_cast<std::size_t>(info.st_size) ? start.size() : static_cast<std::size_t>(info.st_size);
    if (pwrite(fd, start.data(), length, 0) != static_cast<ssize_t>(length))
        fail("--replay: cannot write", in_dir(o, device_set::fb_file));
    close(fd);
}

namespace {

// Where the run's device log leaves the board's, if it does.
void compare_logs(const options& o, std::vector<std::string>& said, std::size_t& lines)
{
    const auto board = log_bodies(in(o.recording, device_set::log_file));
    const auto here = log_bodies(in_dir(o, device_set::log_file));
    // Used only when no difference was found, and then both logs have this many lines.
    lines = board.size();
    // Stops at the first difference, and only that one is reported.
    std::size_t line = 0;
    while (line < board.size() && line < here.size() && board[line] == here[line])
        ++line;
    if (line == board.size() && line == here.size())
        return;
    const std::string at = "the device log leaves the recording at line " + std::to_string(line + 1) + ": ";
    // Both logs ending together has been dealt with above, so in each branch the index used is
    // still inside its log.
    if (line == here.size())
        said.push_back(at + "the run ends where the board went on with \"" + board[line] + "\"");
    else if (line == board.size())
        said.push_back(at + "the board's log ends where the run goes on with \"" + here[line] + "\"");
    else
        said.push_back(at + "the board logged \"" + board[line] + "\", the run \"" + here[line] + "\"");
}

// The frames alike, up to the first that differs or is missing on one side.
unsigned compare_frames(const options& o, std::vector<std::string>& said)
{
    // Starts at 1, because frame 0 is the starting memory that seed_replay copied in. The first
    // number found on neither side ends the count, so frames have to be numbered without gaps:
    // with 1 to 3 alike and no 4, the result is 3.
    for (unsigned n = 1;; ++n) {
        const std::string name = "frame-" + std::to_string(n) + ".raw";
        std::string a;
        std::string b;
        const bool on_board = read_file(in(o.recording, name.c_str()), a);
        const bool in_run = read_file(in_dir(o, name.c_str()), b);
        if (!on_board && !in_run)
            return n - 1;
        if (on_board != in_run) {
            said.push_back(
                "frame " + std::to_string(n) +
                (on_board ? " was recorded, but the run made none" : " was made by the run, but none was recorded"));
            return n - 1;
        }
        if (a != b) {
            // If one frame is the beginning of the other, this stops at the shorter one's length:
            // 4096 bytes against 8192 are said to differ at byte 4096.
            std::size_t at = 0;
            while (at < a.size() && at < b.size() && a[at] == b[at])
                ++at;
            said.push_back("frame " + std::to_string(n) + " differs from the recorded one, first at byte " +
                           std::to_string(at));
            return n - 1;
        }
    }
}

}  // namespace

void compare_replay(const options& o, char** command, int status)
{
    std::vector<std::string> said;
    std::string recorded_command;
    read_file(in(o.recording, command_file), recorded_command);
    // For an empty text find_last_not_of gives npos, and adding 1 wraps to 0, so the erase is
    // harmless.
    recorded_command.erase(recorded_command.find_last_not_of('\n') + 1);
    // Another command is no fault of the replay (a file's path differs from
    // board to desktop, say): a note, and the log shows what came of it.
    if (recorded_command != command_line(command) && !o.quiet)
        std::printf("devemu: the recording is of \"%s\", this run of \"%s\": it works from the recorded board\n",
                    recorded_command.c_str(), command_line(command).c_str());
    std::string recorded_status;
    // A recording without a status file is not held against the run.
    if (read_file(in(o.recording, status_file), recorded_status) &&
        std::strtol(recorded_status.c_str(), nullptr, 10) != status)
        said.push_back("the recorded run ended with status " +
                       std::to_string(std::strtol(recorded_status.c_str(), nullptr, 10)) + ", this one with " +
                       std::to_string(status));
    std::size_t lines = 0;
    compare_logs(o, said, lines);
    const unsigned frames = compare_frames(o, said);
    std::string summary;
    // Differences are printed even with quiet set, which silences only the note on the command and
    // the message of success. The summary file gets the same text in either case.
    for (const auto& s : said) {
        std::fprintf(stderr, "devemu: replay: %s\n", s.c_str());
        summary += s + "\n";
    }
    if (said.empty()) {
        summary = "follows the recording: " + std::to_string(lines) + " log lines and " + std::to_string(frames) +
                  " frames alike\n";
        if (!o.quiet)
            std::printf("devemu: the replay %s", summary.c_str());
    }
    (void)write_file(in_dir(o, "replay"), summary);
}
