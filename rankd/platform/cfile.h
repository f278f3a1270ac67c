// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace rankd {

struct FileClose
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileClose>;

// std::fopen of a path, whatever its characters: Windows would read a narrow name in the ANSI code
// page, so there the path's own wide name is used. Null, with errno set, when it cannot be opened.
UniqueFile openFile(const std::filesystem::path& file, const char* mode);

} // namespace rankd
