// SPDX-License-Identifier: GPL-3.0-or-later
#include "cpath.h"

namespace quorvane::exporting {

// Returns the path's own bytes, without converting them or looking at the disk.
std::string narrowPathFor(const std::filesystem::path& existing)
{
    return existing.native();
}

} // namespace quorvane::exporting
