// SPDX-License-Identifier: GPL-3.0-or-later
#include "filesync.h"

#include <windows.h>

#include <system_error>

namespace rankd {

void syncPath(const std::filesystem::path& path)
{
    // NTFS writes a folder's entries through its journal, and a folder cannot be opened to flush it:
    // only files are written out here.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return;
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::system_error(int(GetLastError()), std::system_category(),
                                path.string() + ": cannot open to write it to disk");
    const bool flushed = FlushFileBuffers(file);
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed)
        throw std::system_error(int(error), std::system_category(), path.string() + ": cannot write to disk");
}

bool exchangeFolders(const std::filesystem::path&, const std::filesystem::path&)
{
    // Windows has no exchange of two names in one step; the caller renames twice.
    return false;
}

} // namespace rankd
