// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ranklist.h"
#include "ranksource.h"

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

// The world list and the country lists as parsed from their files.
class RankStore final : public RankSource
{
public:
    RankStore(RankList world, std::vector<CountryList> countries, CountryRule rule = {});

    Ranking lookup(std::string_view domain) const override;
    double countryCoverage(std::size_t first) const override;
    std::size_t worldSize() const override { return world_.size(); }
    std::vector<std::string> countryCodes() const override;
    const CountryRule& rule() const override { return rule_; }

    const RankList& world() const { return world_; }
    const std::vector<CountryList>& countries() const { return countries_; }

private:
    RankList world_;
    std::vector<CountryList> countries_; // sorted by code, so ties go the same way every time
    CountryRule rule_;
    // The table every list keeps its names in, when they share one: a domain is then found in it
    // once for all lists. Null otherwise.
    const NameTable* sharedNames_ = nullptr;
};

} // namespace rankd
