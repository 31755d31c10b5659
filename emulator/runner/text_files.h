// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: The panel tools authors

#pragma once

// Whole files as text, for the runner.

#include <string>

bool write_file(const std::string& path, const std::string& text);
// The file's bytes replaced in place: no truncation to nothing first, which
// a journalling file system pays for with a block freed and another taken.
bool rewrite_file(const std::string& path, const std::string& text);
bool read_file(const std::string& path, std::string& out);
