// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "checks.h"

#include "device_set.h"
#include "errno_names.h"
#include "touch_script.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Checks a run's options: fail rules and absent devices against the emulated device tables, a
// touch script line by line, and the ELF headers of the device library and the program. Option
// text is cut into views that point into the caller's string, and problems come back as message
// text, with an empty string for success. For the preload checks, find_program turns a name into a
// path, elf_of reads that file's headers into elf_facts, and preload_fits and dynamically_linked
// decide from those facts. Nothing is kept between calls.
bool known_device(std::string_view path) { return devemu_device_at(path.data(), path.size()) != devemu_device_count; }

// The emulated nodes, or the calls of a fail rule, as "a b c".
template <typename List> std::string listed(const List& list)
{
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : " ") + std::string(item);
    return text;
}

// Nine digits at most, so the largest accepted count, 999999999, fits a signed 32-bit integer. An
// empty text is refused.
bool all_digits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. The parts
// are views into text, so its storage must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

// "ioctl:REQUEST" as the library names the request; empty when unknown.
std::string ioctl_call(std::string_view request, std::string_view device)
{
    unsigned long number = 0;
    bool by_number = false;
    // 3 to 10 characters is 0x with one to eight more, enough for a 32-bit request. The digits are
    // copied because strtoul needs a terminated string, which a view does not promise; anything
    // left over after the number, as in 0x12zz, refuses the request.
    if (request.size() > 2 && request.size() <= 10 && request[0] == '0' && (request[1] == 'x' || request[1] == 'X')) {
        char* end = nullptr;
        const std::string digits(request.substr(2));
        number = std::strtoul(digits.c_str(), &end, 16);
        by_number = *end == '\0';
        if (!by_number)
            return {};
    }
    const int node = devemu_device_at(device.data(), device.size());
    // Requests are looked up per device, and a number that has a name there becomes that name, so
    // both spellings give the same rule.
    for (const auto& known : device_set::named_requests)
        if (known.device == node && (by_number ? number == known.number : request == known.name))
            return "ioctl:" + std::string(known.name);
    // An unknown name is refused, but an unknown number is kept and written in one form: 0X00AB
    // becomes ioctl:0xab.
    if (!by_number)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "ioctl:0x%lx", number);
    return text;
}

// The defaults stand for whatever could not be read: a file that cannot be opened leaves elf
// false, and a truncated header leaves type and machine at 0.
struct elf_facts {
    bool elf = false;
    unsigned char elf_class = 0;
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    bool interpreter = false;  // has PT_INTERP: dynamically linked
};

// The ELF header and the program headers, in two reads: this runs before
// every command.
template <typename Header, typename Program>
void read_program_headers(int fd, std::span<const unsigned char> start, elf_facts& facts)
{
    Header header{};
    if (start.size() < sizeof header)
        return;
    std::memcpy(&header, start.data(), sizeof header);
    // Set before the program headers are looked at, so that type and machine are known even when
    // the table turns out to be unusable.
    facts.type = header.e_type;
    facts.machine = header.e_machine;
    // Entries smaller than the structure cannot be copied out whole. This also rules out a size of
    // 0 before the division below.
    if (header.e_phentsize < sizeof(Program))
        return;
    // A page of them at a time: one read for any usual program.
    std::array<unsigned char, 4096> table{};
    // With 56-byte 64-bit entries, 4096 / 56 gives 73 a read, so 100 headers take reads of 73 and
    // 27. An entry larger than the buffer gives 0, with which the loop would never advance.
    const std::size_t per_read = std::min<std::size_t>(table.size() / header.e_phentsize, 256);
    if (per_read == 0)
        return;
    for (std::size_t first = 0; first < header.e_phnum && first < 256; first += per_read) {
        const std::size_t count = std::min<std::size_t>({per_read, header.e_phnum - first, 256 - first});
        const std::size_t length = count * header.e_phentsize;
        const auto at = static_cast<off_t>(header.e_phoff + std::uint64_t{first} * header.e_phentsize);
        if (pread(fd, table.data(), length, at) != static_cast<ssize_t>(length))
            return;
        for (std::size_t i = 0; i < count; ++i) {
            Program program{};
            // Entries are stepped by the file's own e_phentsize, which may exceed the structure,
            // and copied because the byte buffer promises no alignment for it.
            std::memcpy(&program, table.data() + i * header.e_phentsize, sizeof program);
            if (program.p_type == PT_INTERP)
                facts.interpreter = true;
        }
    }
}

elf_facts elf_of(const std::string& path)
{
    elf_facts facts;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return facts;
    // The 64-bit header is the larger of the two, so one read serves both classes.
    std::array<unsigned char, sizeof(Elf64_Ehdr)> start{};
    const ssize_t got = pread(fd, start.data(), start.size(), 0);
    // The identification bytes must all have been read before they are examined. A big-endian file
    // counts as not ELF here.
    if (got >= EI_NIDENT && std::memcmp(start.data(), ELFMAG, SELFMAG) == 0 && start[EI_DATA] == ELFDATA2LSB) {
        facts.elf = true;
        facts.elf_class = start[EI_CLASS];
        const std::span<const unsigned char> read(start.data(), static_cast<std::size_t>(got));
        if (facts.elf_class == ELFCLASS32)
            read_program_headers<Elf32_Ehdr, Elf32_Phdr>(fd, read, facts);
        else if (facts.elf_class == ELFCLASS64)
            read_program_headers<Elf64_Ehdr, Elf64_Phdr>(fd, read, facts);
    }
    close(fd);
    return facts;
}

std::string describe(const elf_facts& facts)
{
    const char* bits = facts.elf_class == ELFCLASS32 ? "32-bit" : facts.elf_class == ELFCLASS64 ? "64-bit" : "?-bit";
    const char* machine = facts.machine == EM_ARM       ? "ARM"
                          : facts.machine == EM_X86_64  ? "x86-64"
                          : facts.machine == EM_AARCH64 ? "AArch64"
                          : facts.machine == EM_386     ? "i386"
                                                        : "other";
    return std::string(bits) + " " + machine;
}

// The program as execvp would find it.
std::string find_program(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    // An empty PATH entry means the current directory, as in "/usr/bin::/bin".
    for (const auto dir : split(path != nullptr ? path : "/usr/bin:/bin", ':')) {
        std::string candidate = (dir.empty() ? std::string(".") : std::string(dir)) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // Found nowhere: the name goes back unchanged, and no error is raised here.
    return program;
}

}  // namespace

std::string emulated_devices() { return listed(devemu_device_paths); }

std::string rule_calls() { return listed(device_set::rule_calls) + " ioctl:REQUEST"; }

// line is written only once every part has passed. A valid CALL and DEVICE with an errno that
// parses to 5 and no N give "fail CALL DEVICE 5 0".
std::string fail_rule(const char* text, std::string& line)
{
    const auto parts = split(text, ',');
    if (parts.size() < 3 || parts.size() > 4)
        return std::string("--fail ") + text + ": expected CALL,DEVICE,ERRNO[,N]";
    std::string call(parts[0]);
    const std::string_view device = parts[1];
    // Checked before the call, because ioctl_call looks request names up for this device.
    if (!known_device(device))
        return "--fail " + std::string(text) + ": " + std::string(device) + " is not an emulated device";
    bool known_call = false;
    for (const auto known : device_set::rule_calls)
        known_call = known_call || call == known;
    if (!known_call && call.rfind("ioctl:", 0) == 0) {
        // call may come back empty, which is why the message below quotes parts[0] instead.
        call = ioctl_call(std::string_view(call).substr(6), device);
        known_call = !call.empty();
    }
    if (!known_call)
        return "--fail " + std::string(text) + ": " + std::string(parts[0]) + " is not a call the emulator answers (" +
               rule_calls() + ")";
    const int error = parse_errno(parts[2]);
    // Linux system calls return errors as -1 to -4095, so no larger number can be an errno.
    if (error <= 0 || error > 4095)
        return "--fail " + std::string(text) + ": " + std::string(parts[2]) + " is not an errno name or number";
    if (parts.size() == 4 && !all_digits(parts[3]))
        return "--fail " + std::string(text) + ": " + std::string(parts[3]) + " is not a count of calls";
    line = "fail " + call + " " + std::string(device) + " " + std::to_string(error) + " " +
           std::string(parts.size() == 4 ? parts[3] : "0");
    return {};
}

std::string absent_device(const char* text)
{
    if (known_device(text))
        return {};
    return std::string("--absent ") + text + ": not an emulated device (" + emulated_devices() + ")";
}

// script is left untouched if the file is refused before reading, but holds the text read when a
// line is refused.
std::string read_touch_script(const std::string& path, std::string& script)
{
    const std::string what = "--touch " + path + ": ";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return what + std::strerror(errno);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return what + "not a regular file";
    }
    // Compared before the resize, so that the file's size cannot demand a larger buffer than the
    // limit.
    if (static_cast<std::uint64_t>(info.st_size) > max_touch_script) {
        close(fd);
        return what + "larger than " + std::to_string(max_touch_script >> 20) + " MiB";
    }
    script.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    // A read may return less than asked for, so it goes on from got. A file that grew meanwhile is
    // read only up to the size fstat gave.
    while (got < script.size()) {
        const ssize_t n = read(fd, script.data() + got, script.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    // Cuts off the zero bytes that resize put there if the file ended early.
    script.resize(got);

    std::string_view rest = script;
    for (unsigned number = 1; !rest.empty(); ++number) {
        const auto newline = rest.find('\n');
        const std::string_view line = rest.substr(0, newline);
        // The last line needs no newline, and a final newline adds no empty line: "a\nb\n" and
        // "a\nb" both have two lines.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        if (line.size() >= 65536)
            return what + "line " + std::to_string(number) + " is longer than 65535 bytes";
        if (parse_touch_line(line).kind == touch_item_kind::invalid)
            return what + "line " + std::to_string(number) + " not understood: " + std::string(line.substr(0, 80)) +
                   (line.size() > 80 ? "..." : "");
    }
    return {};
}

std::string preload_fits(const std::string& program, const std::string& library)
{
    const elf_facts lib = elf_of(library);
    // Shared libraries have type ET_DYN. The library is examined first, so a bad one is reported
    // whatever the program is.
    if (!lib.elf || lib.type != ET_DYN)
        return "the device library " + library + " is not an ELF shared library";
    const std::string found = find_program(program);
    const elf_facts prog = elf_of(found);
    if (!prog.elf)
        return {};  // a script: its interpreter is the program, and the handshake tells
    if (!prog.interpreter)
        return found + " is statically linked: the loader would not preload the device library into it";
    // Both must agree: a 32-bit ARM library does not fit a 64-bit x86-64 program, and describe
    // puts both into the message.
    if (prog.elf_class != lib.elf_class || prog.machine != lib.machine)
        return "the device library " + library + " is " + describe(lib) + ", " + found + " " + describe(prog) +
               ": the loader would not preload it";
    return {};
}

// False also for a script or a file that cannot be read. launch() asks this about qemu-user, and
// on false leaves LD_PRELOAD in the environment instead of passing it with -E.
bool dynamically_linked(const std::string& program)
{
    const elf_facts facts = elf_of(find_program(program));
    return facts.elf && facts.interpreter;
}
