// SPDX-License-Identifier: GPL-3.0-or-later
#include "replacefile.h"

#include <windows.h>

namespace quorvane::exporting {

// Returns once the move is on disk. MOVEFILE_COPY_ALLOWED is not given, so a move to another
// volume fails with the Windows error code.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)
{
    error.clear();
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error.assign(int(GetLastError()), std::system_category());
}

} // namespace quorvane::exporting
