// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankstore.h"

#include <algorithm>

namespace rankd {

RankStore::RankStore(RankList world, std::vector<CountryList> countries, std::string preferred)
    : world_(std::move(world)), countries_(std::move(countries)), preferred_(std::move(preferred))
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
        if (const auto rank = findWithWww(country.list, domain))
            result.countries.push_back({&country, *rank});
    }
    // The tool shows the first country rank as China's, so that one goes first when it is known.
    std::stable_sort(result.countries.begin(), result.countries.end(),
                     [this](const CountryRank& a, const CountryRank& b) {
                         const bool aFirst = a.country->code == preferred_;
                         const bool bFirst = b.country->code == preferred_;
                         if (aFirst != bFirst)
                             return aFirst;
                         return a.rank < b.rank;
                     });
    return result;
}

double RankStore::countryCoverage(std::size_t first) const
{
    std::vector<std::pair<std::uint32_t, std::string_view>> top;
    top.reserve(world_.size());
    world_.forEach([&](std::string_view domain, std::uint32_t rank) { top.emplace_back(rank, domain); });
    const auto n = std::min(first, top.size());
    if (n == 0)
        return 0;
    std::partial_sort(top.begin(), top.begin() + std::ptrdiff_t(n), top.end());
    std::size_t covered = 0;
    for (std::size_t i = 0; i < n; ++i) {
        covered += std::any_of(countries_.begin(), countries_.end(), [&](const CountryList& c) {
            return findWithWww(c.list, top[i].second).has_value();
        });
    }
    return double(covered) / double(n);
}

} // namespace rankd
