// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rankd {

// One country's rank of a domain; code and name live as long as the source that gave them.
struct CountryRank
{
    std::string_view code; // ISO 3166-1 alpha-2, upper case
    std::string_view name;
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

    // Puts every rank a domain has in reply order, or clears them under the strict rule.
    void apply(std::vector<CountryRank>& ranks) const;
};

// The lists a service answers from, read-only once built: the server threads share it without locks.
class RankSource
{
public:
    virtual ~RankSource() = default;

    // `domain` must be normalised. "www." is tried off and on when the name itself is not listed.
    virtual Ranking lookup(std::string_view domain) const = 0;
    // The share (0 to 1) of the world list's `first` best-ranked domains whose reply carries a
    // country rank under the rule.
    virtual double countryCoverage(std::size_t first) const = 0;
    virtual std::size_t worldSize() const = 0;
    // The codes of the country lists, in order.
    virtual std::vector<std::string> countryCodes() const = 0;
    virtual const CountryRule& rule() const = 0;
};

} // namespace rankd
