// SPDX-License-Identifier: GPL-3.0-or-later
#include "cpath.h"

#include <windows.h>

#include <vector>

namespace quorvane::exporting {
namespace {

// The text in the ANSI code page; empty when a character has no place in it.
std::string inCodePage(const std::wstring& wide)
{
    BOOL lossy = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a look-alike letter could be put in without setting lossy, and
    // the text would name another file.
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), int(wide.size()),
                                         nullptr, 0, nullptr, &lossy);
    if (size <= 0 || lossy)
        return {};
    std::string text(std::size_t(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), int(wide.size()), text.data(), size,
                        nullptr, &lossy);
    return lossy ? std::string() : text;
}

} // namespace

std::string narrowPathFor(const std::filesystem::path& existing)
{
    const std::wstring wide = existing.native();
    // An empty text means failure here, unless the path itself was empty.
    if (auto text = inCodePage(wide); !text.empty() || wide.empty())
        return text;
    const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    // The size asked for without a buffer includes the terminating NUL.
    std::vector<wchar_t> shortName(size);
    if (GetShortPathNameW(wide.c_str(), shortName.data(), size) == 0)
        return {};
    // A volume without short names gives the long one back, which then fails here again and yields
    // an empty string.
    return inCodePage(shortName.data());
}

} // namespace quorvane::exporting
