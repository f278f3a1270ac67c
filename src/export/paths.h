// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace quorvane::exporting {

// A path as UTF-8 text, for messages and progress lines: on Windows path::string() would give the
// ANSI code page, which cannot spell every name.
inline std::string displayPath(const std::filesystem::path& path)
{
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A path from UTF-8 text, such as a command line's argument.
inline std::filesystem::path pathFromUtf8(const std::string& text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace quorvane::exporting
