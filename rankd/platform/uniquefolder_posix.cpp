// SPDX-License-Identifier: GPL-3.0-or-later
#include "uniquefolder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>

namespace rankd {

// Has mkdtemp replace the six X characters in place and create the folder, so that choosing a name
// and claiming it are one step.
std::filesystem::path makeUniqueFolder(const std::filesystem::path& prefix, std::error_code& error)
{
    std::string pattern = prefix.string() + "XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        error = std::error_code(errno, std::generic_category());
        return {};
    }
    error.clear();
    return pattern;
}

} // namespace rankd
