// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace rankd {

std::filesystem::path CountryNames::defaultPath()
{
    return QUORVANE_ISO_3166_JSON;
}

CountryNames CountryNames::load(const std::filesystem::path& isoJson)
{
    std::ifstream in(isoJson, std::ios::binary);
    if (!in)
        throw std::runtime_error(isoJson.string() +
                                 ": cannot open the country names (is iso-codes installed?)");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    QJsonParseError error{};
    const auto doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), qsizetype(text.size())), &error);
    const auto countries = doc.object().value(QStringLiteral("3166-1")).toArray();
    if (error.error != QJsonParseError::NoError || countries.isEmpty())
        throw std::runtime_error(isoJson.string() + ": not the iso-codes ISO 3166-1 list");

    CountryNames result;
    for (const auto& value : countries) {
        const auto country = value.toObject();
        const auto code = country.value(QStringLiteral("alpha_2")).toString();
        // The short everyday name where iso-codes has one ("South Korea", not "Korea, Republic of").
        auto name = country.value(QStringLiteral("common_name")).toString();
        if (name.isEmpty())
            name = country.value(QStringLiteral("name")).toString();
        if (code.size() == 2 && !name.isEmpty())
            result.names_.emplace(code.toStdString(), name.toStdString());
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
