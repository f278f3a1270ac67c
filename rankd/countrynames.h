// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace rankd {

// English country names by ISO 3166-1 alpha-2 code, from Debian's iso-codes data.
class CountryNames
{
public:
    // Throws std::runtime_error when the file is missing or not iso-codes JSON.
    static CountryNames load(const std::filesystem::path& isoJson = defaultPath());
    static std::filesystem::path defaultPath();

    // `code` in upper case; nullptr when iso-codes does not know it.
    const std::string* find(std::string_view code) const;

private:
    std::map<std::string, std::string, std::less<>> names_;
};

} // namespace rankd
