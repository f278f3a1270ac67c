// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace quorvane::exporting {

// A name for an existing file or folder that a C library's narrow fopen() opens: the path itself
// on Linux; on Windows, where such a library reads names in the ANSI code page, the path in that
// code page, or its short (8.3) form where the code page cannot spell it.
std::string narrowPathFor(const std::filesystem::path& existing);

} // namespace quorvane::exporting
