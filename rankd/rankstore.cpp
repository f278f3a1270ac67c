// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankstore.h"

#include <algorithm>

namespace rankd {
namespace {

std::optional<std::uint32_t> findWithWww(const RankList& list, std::string_view domain)
{
    if (auto rank = list.find(domain))
        return rank;
    constexpr std::string_view www = "www.";
    if (domain.starts_with(www))
        return list.find(domain.substr(www.size()));
    std::string withWww;
    withWww.reserve(www.size() + domain.size());
    withWww.append(www).append(domain);
    return list.find(withWww);
}

} // namespace

RankStore::RankStore(RankList world, std::vector<CountryList> countries)
    : world_(std::move(world)), countries_(std::move(countries))
{
    std::sort(countries_.begin(), countries_.end(),
              [](const CountryList& a, const CountryList& b) { return a.code < b.code; });
}

Ranking RankStore::lookup(std::string_view domain) const
{
    Ranking result;
    if (domain.empty())
        return result;
    result.world = findWithWww(world_, domain);
    for (const auto& country : countries_) {
        const auto rank = findWithWww(country.list, domain);
        if (rank && (!result.country || *rank < result.countryRank)) {
            result.country = &country;
            result.countryRank = *rank;
        }
    }
    return result;
}

} // namespace rankd
