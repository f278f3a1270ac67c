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

// What the lists say about one domain; nothing is filled in that no list holds.
struct Ranking
{
    std::optional<std::uint32_t> world;
    const CountryList* country = nullptr;
    std::uint32_t countryRank = 0;
};

// The world list and the country lists the service answers from; read-only once built,
// so the server threads share it without locks.
class RankStore
{
public:
    RankStore(RankList world, std::vector<CountryList> countries);

    // `domain` must be normalised. "www." is tried off and on when the name itself is not listed.
    Ranking lookup(std::string_view domain) const;

    const RankList& world() const { return world_; }
    const std::vector<CountryList>& countries() const { return countries_; }

private:
    RankList world_;
    std::vector<CountryList> countries_; // sorted by code, so ties go the same way every time
};

} // namespace rankd
