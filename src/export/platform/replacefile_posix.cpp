// SPDX-License-Identifier: GPL-3.0-or-later
#include "replacefile.h"

#include <cerrno>
#include <cstdio>

namespace quorvane::exporting {

// Leaves the swap to rename(), which works only within one file system; across two it fails and
// error holds EXDEV.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    error.clear();
    if (std::rename(from.c_str(), to.c_str()) != 0)
        error.assign(errno, std::generic_category());
}

} // namespace quorvane::exporting
