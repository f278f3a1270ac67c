// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace rankd {

// Writes a file's data and a folder's entries to the disk. Throws std::system_error naming `path`.
void syncPath(const std::filesystem::path& path);

// Exchanges two folders in one step, so that no reader finds either name missing. False where the
// system or the file system cannot; throws std::system_error naming `second` on any other failure.
bool exchangeFolders(const std::filesystem::path& first, const std::filesystem::path& second);

} // namespace rankd
