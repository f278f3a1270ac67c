// SPDX-License-Identifier: GPL-3.0-or-later
#include "derive.h"

#include "ascii.h"

#include "options.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace rankd {
namespace {

// Country-code domains that say nothing about where a site's visitors are.
constexpr std::array<std::string_view, 35> genericCodes = {
    "ac", "ad", "ai", "am", "as", "bz", "cc", "cd", "co", "dj", "fm", "gd",
    "gg", "io", "la", "ly", "me", "ms", "nu", "sc", "sh", "sr", "st", "su",
    "tk", "to", "tv", "vc", "ws", "be", "ee", "gl", "mp", "ph", "sk"};

// Compares exactly against the lower-case entries, so `tld` must already be in lower case.
bool isGeneric(std::string_view tld)
{
    return std::find(genericCodes.begin(), genericCodes.end(), tld) != genericCodes.end();
}

} // namespace

std::vector<CountryList> deriveCountryLists(const RankList& world, const CountryNames& names)
{
    // An ordered map, so the lists come out sorted by code. The views are kept past the callback
    // and need the world list's names to stay in place until the end.
    std::map<std::string, std::vector<std::pair<std::uint32_t, std::string_view>>> byCode;
    world.forEach([&](std::string_view domain, std::uint32_t rank) {
        const auto dot = domain.rfind('.');
        if (dot == std::string_view::npos)
            return;
        const auto tld = domain.substr(dot + 1);
        if (tld.size() != 2 || isGeneric(tld))
            return;
        // "bbc.co.uk" ends in "uk", which becomes "GB", the code the country names are keyed on.
        const std::string code = common::upperAscii(tld == "uk" ? "gb" : tld);
        if (names.find(code))
            byCode[code].emplace_back(rank, domain);
    });
    std::vector<CountryList> lists;
    for (auto& [code, domains] : byCode) {
        // By world rank, then by name, so domains that share a rank get a fixed order.
        std::sort(domains.begin(), domains.end());
        std::vector<std::pair<std::string_view, std::uint32_t>> places;
        places.reserve(domains.size());
        // The place is the size before the insertion plus one: world ranks 5, 40 and 900 become 1,
        // 2 and 3.
        for (const auto& [rank, domain] : domains)
            places.emplace_back(domain, static_cast<std::uint32_t>(places.size() + 1));
        // `find` cannot return null here, since only codes it knew were added above.
        lists.push_back({code, *names.find(code), RankList::fromRanks(places, world.names())});
    }
    return lists;
}

} // namespace rankd
