// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "countrynames.h"
#include "rankstore.h"

#include <vector>

namespace rankd {

// Country lists guessed from a world list alone: for each country whose own country-code domain
// (.de, .jp; .uk for GB) appears in it, its domains under that code, ranked 1, 2, 3 ... in the
// world list's order. Codes that sites everywhere use as generic names (.io, .co, .tv ...) or
// for domain hacks (youtu.be, goo.gl ...) give no list.
std::vector<CountryList> deriveCountryLists(const RankList& world, const CountryNames& names);

} // namespace rankd
