// SPDX-License-Identifier: GPL-3.0-or-later
#include "cfile.h"

#include <stdio.h>

#include <string>

namespace rankd {

// Opens a file by its wide name through _wfopen, widening the mode one character at a time, which
// suits ASCII modes such as "rb".
UniqueFile openFile(const std::filesystem::path& file, const char* mode)
{
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return UniqueFile(_wfopen(file.c_str(), wideMode.c_str()));
}

} // namespace rankd
