// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#include "library_mark.h"

#include "library_mark_note.h"

#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Looks through an ELF file's section headers for a note that holds the device library's mark, and
// turns the outcome into an empty text or an error line. library_marked picks the 32- or 64-bit
// header types from the file's class byte, has_mark reads the section table and the note sections,
// and notes_hold_mark walks the notes in each. A file that cannot be opened or read counts as
// unmarked, and so does a short read.
bool read_at(int fd, void* out, std::size_t length, std::uint64_t offset)
{
    return pread(fd, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
}

// Whether the notes of one section hold the mark.
bool notes_hold_mark(std::string_view notes)
{
    while (notes.size() >= 12) {
        std::uint32_t sizes[3];
        std::memcpy(sizes, notes.data(), sizeof sizes);
        // Name and descriptor are padded to four bytes: a size of 7 takes (7 + 3) & ~3 = 8 bytes.
        const std::size_t name_room = (std::size_t{sizes[0]} + 3) & ~std::size_t{3};
        const std::size_t desc_room = (std::size_t{sizes[1]} + 3) & ~std::size_t{3};
        // The name is checked first, so that the second subtraction cannot wrap below zero.
        if (name_room > notes.size() - 12 || desc_room > notes.size() - 12 - name_room)
            return false;
        const std::string_view name = notes.substr(12, sizes[0]);
        std::uint32_t desc = 0;
        if (sizes[1] == sizeof desc)
            std::memcpy(&desc, notes.data() + 12 + name_room, sizeof desc);
        // desc stays 0 when the descriptor has another size, so the size is tested as well.
        if (name == std::string_view(library_mark_owner, sizeof library_mark_owner) && sizes[2] == library_mark_type &&
            sizes[1] == sizeof desc && desc == library_mark_desc)
            return true;
        notes.remove_prefix(12 + name_room + desc_room);
    }
    return false;
}

template <typename Header, typename Section> bool has_mark(int fd)
{
    Header header{};
    // The entry size must match Section, because the table is read straight into an array of it;
    // the count limit bounds that allocation.
    if (!read_at(fd, &header, sizeof header, 0) || header.e_shentsize != sizeof(Section) || header.e_shnum > 4096)
        return false;
    // The section headers in one read: this runs before every command.
    std::vector<Section> sections(header.e_shnum);
    if (!read_at(fd, sections.data(), sections.size() * sizeof(Section), header.e_shoff))
        return false;
    for (const Section& section : sections) {
        // A note section over 64 KiB is passed over, not treated as an error.
        if (section.sh_type != SHT_NOTE || section.sh_size > 65536)
            continue;
        std::vector<char> notes(static_cast<std::size_t>(section.sh_size));
        if (read_at(fd, notes.data(), notes.size(), section.sh_offset) &&
            notes_hold_mark(std::string_view(notes.data(), notes.size())))
            return true;
    }
    return false;
}

}  // namespace

std::string library_marked(const std::string& library)
{
    const int fd = open(library.c_str(), O_RDONLY | O_CLOEXEC);
    unsigned char ident[EI_NIDENT] = {};
    bool marked = false;
    if (fd >= 0 && read_at(fd, ident, sizeof ident, 0) && std::memcmp(ident, ELFMAG, SELFMAG) == 0)
        marked = ident[EI_CLASS] == ELFCLASS32 ? has_mark<Elf32_Ehdr, Elf32_Shdr>(fd)
                                               : ident[EI_CLASS] == ELFCLASS64 && has_mark<Elf64_Ehdr, Elf64_Shdr>(fd);
    if (fd >= 0)
        (void)close(fd);
    if (marked)
        return {};
    return "the device library " + library +
           " is not the emulator's (it carries no devemu mark): its programs would reach this machine's own devices";
}
