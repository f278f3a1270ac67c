// SPDX-License-Identifier: GPL-3.0-or-later
#include "cfile.h"

namespace rankd {

// Passes the path's bytes to fopen unchanged; a null result never reaches fclose.
UniqueFile openFile(const std::filesystem::path& file, const char* mode)
{
    return UniqueFile(std::fopen(file.c_str(), mode));
}

} // namespace rankd
