// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"

#include "platform/places.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <stdexcept>

namespace rankd {

std::filesystem::path CountryNames::defaultPath()
{
    // Debian's iso-codes, or, where the programs bring their own copy (Windows), beside them.
    const std::filesystem::path file = QUORVANE_ISO_3166_JSON;
    return file.is_absolute() ? file : programFolder() / file;
}

CountryNames CountryNames::load(const std::filesystem::path& isoJson)
{
    std::ifstream in(isoJson, std::ios::binary);
    if (!in)
        throw std::runtime_error(isoJson.string() +
                                 ": cannot open the country names (is iso-codes installed?)");
    const auto notIsoCodes = [&] {
        return std::runtime_error(isoJson.string() + ": not the iso-codes ISO 3166-1 list");
    };
    const auto doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("3166-1") || !doc["3166-1"].is_array() ||
        doc["3166-1"].empty())
        throw notIsoCodes();

    const auto text = [](const nlohmann::json& country, const char* key) {
        const auto it = country.find(key);
        return it != country.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    CountryNames result;
    for (const auto& country : doc["3166-1"]) {
        if (!country.is_object())
            continue;
        const auto code = text(country, "alpha_2");
        // The short everyday name where iso-codes has one ("South Korea", not "Korea, Republic of").
        auto name = text(country, "common_name");
        if (name.empty())
            name = text(country, "name");
        if (code.size() == 2 && !name.empty())
            result.names_.emplace(code, name);
    }
    // Codes that CrUX publishes lists for but ISO 3166-1 has not assigned.
    result.names_.emplace("XK", "Kosovo");
    return result;
}

const std::string* CountryNames::find(std::string_view code) const
{
    const auto it = names_.find(code);
    return it == names_.end() ? nullptr : &it->second;
}

} // namespace rankd
