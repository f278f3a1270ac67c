// SPDX-License-Identifier: GPL-3.0-or-later
#include "settingsfile.h"

#include "ascii.h"
#include "settings.h"

#include <windows.h>

#include <vector>

namespace rankd {
namespace {

// Reads the settings through Windows' INI functions, in two passes: first the section names, so
// that a foreign section is refused before any setting is taken, then the lines of this one
// section. Both passes get their strings through profileStrings, and each line is converted to
// UTF-8, trimmed and split before it goes to the callback.
constexpr wchar_t section[] = L"rankd";

std::string utf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    // The first call only measures. The length is passed explicitly, so no terminating NUL is
    // counted; a length of zero would make the call fail, hence the early return.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// The NUL-separated strings that GetPrivateProfileSection(Names)W write, read whole: the buffer
// grows until they fit, up to the readers' limit of 32,767 characters.
template <typename Read> std::vector<std::wstring> profileStrings(Read read)
{
    std::vector<wchar_t> buffer(1024);
    for (;;) {
        const DWORD written = read(buffer.data(), DWORD(buffer.size()));
        // A truncated read returns the buffer size less two: 1022 for 1024, and 1022 + 2 is not
        // below 1024, so the buffer grows to 4096, then 16384, then 32767. At that last size
        // whatever was read is taken.
        if (written + 2 < buffer.size() || buffer.size() >= 32767) {
            std::vector<std::wstring> strings;
            for (const wchar_t* at = buffer.data(); at < buffer.data() + written && *at;
                 at += strings.back().size() + 1)
                strings.emplace_back(at);
            return strings;
        }
        buffer.resize(std::min<std::size_t>(buffer.size() * 4, 32767));
    }
}

} // namespace

void readSettingsFile(const std::filesystem::path& file, const SettingTaker& take)
{
    // Builds the exception and leaves the throwing to the caller; the line number is 0 because
    // none is known.
    const auto fail = [&](const std::string& why, std::string_view key = {}) {
        return SettingsError(file, 0, std::string(key), why);
    };
    const auto sections = profileStrings([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesW(buffer, size, file.c_str());
    });
    for (const auto& name : sections) {
        // Case is ignored, so [Rankd] is accepted as well.
        if (_wcsicmp(name.c_str(), section) != 0)
            throw fail("[" + utf8(name) + "]: only the section [rankd] is read; put the settings under it");
    }
    const auto lines = profileStrings([&](wchar_t* buffer, DWORD size) {
        return GetPrivateProfileSectionW(section, buffer, size, file.c_str());
    });
    for (const auto& wide : lines) {
        const std::string line = utf8(wide);
        const auto text = common::trim(line, " \t");
        if (text.empty() || text.front() == '#' || text.front() == ';')
            continue;
        // Splits at the first sign only, so "a = b=c" gives the key "a" and the value "b=c".
        const auto eq = text.find('=');
        if (eq == std::string_view::npos)
            throw fail("\"" + std::string(text) + "\": expected \"key = value\"");
        const auto key = common::trim(text.substr(0, eq), " \t");
        if (const auto refused = take("", key, common::trim(text.substr(eq + 1), " \t")))
            throw fail(*refused, key);
    }
}

} // namespace rankd
