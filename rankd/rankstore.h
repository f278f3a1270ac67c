// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ranklist.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rankd {

struct CountryList
{
    std::string code; // ISO 3166-1 alpha-2, upper case
    std::string name;
    RankList list;
};

struct CountryRank
{
    const CountryList* country = nullptr;
    std::uint32_t rank = 0;
};

// What the lists say about one domain; nothing is filled in that no list holds.
struct Ranking
{
    std::optional<std::uint32_t> world;
    // In reply order; see CountryRule.
    std::vector<CountryRank> countries;
};

// Which country ranks a reply carries. The tool labels the first one 中国排名 whatever its code, so
// by default a reply carries country ranks only when the preferred country's list knows the domain,
// that one first: a rank from another country would be shown as China's.
struct CountryRule
{
    std::string preferred = "CN";
    // The preferred country first when its list knows the domain, otherwise the best country.
    bool anyCountry = false;
};

// The world list and the country lists the service answers from; read-only once built,
// so the server threads share it without locks.
class RankStore
{
public:
    RankStore(RankList world, std::vector<CountryList> countries, CountryRule rule = {});

    // `domain` must be normalised. "www." is tried off and on when the name itself is not listed.
    Ranking lookup(std::string_view domain) const;

    // The share (0 to 1) of the world list's `first` best-ranked domains whose reply carries a
    // country rank under the rule.
    double countryCoverage(std::size_t first) const;

    const RankList& world() const { return world_; }
    const std::vector<CountryList>& countries() const { return countries_; }
    const CountryRule& rule() const { return rule_; }

private:
    RankList world_;
    std::vector<CountryList> countries_; // sorted by code, so ties go the same way every time
    CountryRule rule_;
};

} // namespace rankd
