// SPDX-License-Identifier: GPL-3.0-or-later
#include "rankstore.h"

#include <algorithm>

namespace rankd {

// Answers rank queries from a world list and a set of country lists held in memory. The
// constructor sorts the country lists by code and settles whether a look-up can resolve a name
// once in a shared table or must search list by list. A look-up then gathers the ranks, and the
// country rule orders or clears those of the countries.
RankStore::RankStore(RankList world, std::vector<CountryList> countries, CountryRule rule)
    : world_(std::move(world)), countries_(std::move(countries)), rule_(std::move(rule))
{
    std::sort(countries_.begin(), countries_.end(),
              [](const CountryList& a, const CountryList& b) { return a.code < b.code; });
    const auto* table = world_.names().get();
    // An empty list may have another table or none, since it holds no ids that could be misread.
    const bool shared = std::all_of(countries_.begin(), countries_.end(), [&](const CountryList& c) {
        return c.list.size() == 0 || c.list.names().get() == table;
    });
    // Still null when the world list has no table, so look-ups then go list by list.
    sharedNames_ = shared ? table : nullptr;
}

void CountryRule::apply(std::vector<CountryRank>& ranks) const
{
    const auto isPreferred = [this](const CountryRank& r) {
        return r.code == preferred;
    };
    if (!anyCountry && std::none_of(ranks.begin(), ranks.end(), isPreferred)) {
        ranks.clear();
        return;
    }
    // Stable, so that ties go by code as the lists are sorted.
    std::stable_sort(ranks.begin(), ranks.end(), [&](const CountryRank& a, const CountryRank& b) {
        // With CN preferred, DE 10, CN 500, FR 10 becomes CN 500, DE 10, FR 10.
        if (isPreferred(a) != isPreferred(b))
            return isPreferred(a);
        return a.rank < b.rank;
    });
}

Ranking RankStore::lookup(std::string_view domain) const
{
    Ranking result;
    if (domain.empty())
        return result;
    if (!sharedNames_) {
        result.world = findWithWww(world_, domain);
        for (const auto& country : countries_) {
            if (const auto rank = findWithWww(country.list, domain))
                result.countries.push_back({country.code, country.name, *rank});
        }
        rule_.apply(result.countries);
        return result;
    }
    // The name and its form with "www." off or on, each found once for all lists, without a lock:
    // nothing is added to the table of a store being served.
    const auto name = sharedNames_->findLoaded(domain);
    WwwBuffer buffer;
    const auto otherForm = otherWwwForm(domain, buffer);
    std::optional<std::uint32_t> other;
    if (!otherForm.empty())
        other = sharedNames_->findLoaded(otherForm);
    const auto rankIn = [&](const RankList& list) {
        auto rank = name ? list.rankOf(*name) : std::nullopt;
        return rank ? rank : other ? list.rankOf(*other) : std::nullopt;
    };
    result.world = rankIn(world_);
    for (const auto& country : countries_) {
        if (const auto rank = rankIn(country.list))
            result.countries.push_back({country.code, country.name, *rank});
    }
    rule_.apply(result.countries);
    return result;
}

std::vector<std::string> RankStore::countryCodes() const
{
    std::vector<std::string> codes;
    for (const auto& country : countries_)
        codes.push_back(country.code);
    return codes;
}

double RankStore::countryCoverage(std::size_t first) const
{
    const auto top = world_.best(first);
    if (top.empty())
        return 0;
    std::size_t covered = 0;
    for (const auto name : top) {
        covered += std::any_of(countries_.begin(), countries_.end(), [&](const CountryList& c) {
            // Mirrors CountryRule::apply: under the strict rule a reply has country ranks only if
            // the preferred list knows the name.
            return (rule_.anyCountry || c.code == rule_.preferred) && findWithWww(c.list, name).has_value();
        });
    }
    // Divides by the names found, not by `first`: 50 covered of 200 listed gives 0.25 even when
    // 1000 were asked for.
    return double(covered) / double(top.size());
}

} // namespace rankd
