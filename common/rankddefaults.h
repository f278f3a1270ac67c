// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where quorvane-rankd --update fetches from and which countries, unless its settings say
// otherwise; the launcher's settings page shows the same defaults.
namespace common {

inline constexpr const char* rankdTrancoUrl = "https://tranco-list.eu/top-1m.csv.zip";
// A country list is BASE/country/<cc>/<YYYYMM>.csv.gz.
inline constexpr const char* rankdCruxUrl = "https://raw.githubusercontent.com/zakird/crux-top-lists/main/data";
// The same repository's files through a CDN, for where the first cannot be reached (mainland China).
inline constexpr const char* rankdSecondCruxUrl = "https://cdn.jsdelivr.net/gh/zakird/crux-top-lists@main/data";
// CN because the tool labels the first country rank as China's; then large markets.
inline constexpr const char* rankdCountries = "CN,US,IN,BR,JP,DE,GB,FR,RU,KR";

} // namespace common
