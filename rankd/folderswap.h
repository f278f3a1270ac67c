// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/filesync.h"

#include <filesystem>

namespace rankd {

// Puts the folder `built` in place of `target` so that a reader always finds a complete set at
// `target`, or, for the instant between two renames where the file system cannot exchange folders
// in one step, at aside(target). Files and folders are synced first and the parent after, so a
// power cut leaves one set or the other, whole. Returns the folder that now holds the previous set
// (for the caller to remove), or an empty path when there was none. Throws std::system_error.
enum class Exchange
{
    atomic,     // exchangeFolders(), falling back to renames where it is unsupported
    renamesOnly // the fallback alone, for file systems without it and for its tests
};
std::filesystem::path swapFolder(const std::filesystem::path& built, const std::filesystem::path& target,
                                 Exchange exchange = Exchange::atomic);

// Where the previous set stands while the fallback swaps: "lists.old" beside "lists".
std::filesystem::path aside(const std::filesystem::path& target);

// syncPath for every file and folder under `dir`, and `dir` itself.
void syncTree(const std::filesystem::path& dir);

} // namespace rankd
