// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

// The coordinate list drawn from a view or from a text of its own, for
// callers other than the program (the unit tests): the program reads only its
// argument, through poke_coordinates, so this file is never linked into it.

#include "coordinate_list.h"
#include "coordinates.h"

bool read_pair(std::string_view text, std::size_t& pos, std::int32_t& first, std::int32_t& second)
{
    const char* p = text.data() + pos;
    const bool read =
        coordinate_list::read_pair(p, coordinate_list::view_text{text.data() + text.size()}, first, second);
    pos = static_cast<std::size_t>(p - text.data());
    return read;
}

bounding_box draw_coordinates(std::string_view list, const poke_canvas& canvas, bounding_box box)
{
    return coordinate_list::draw(list.data(), coordinate_list::view_text{list.data() + list.size()}, canvas, box);
}

bounding_box draw_coordinates(const char* list, const poke_canvas& canvas, bounding_box box)
{
    return coordinate_list::draw(list, coordinate_list::argument_text{}, canvas, box);
}
