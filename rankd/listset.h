// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "countrynames.h"
#include "options.h"
#include "rankstore.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace rankd {

// A folder of lists as the service keeps them: world.csv (or .csv.gz, .zip), country/<cc>.csv
// (or .csv.gz, .zip) and info.txt, whose "key=value" lines say where the lists come from
// ("source=") and of which day they are ("date=YYYY-MM-DD").
struct ListFolder
{
    static std::optional<std::filesystem::path> worldFile(const std::filesystem::path& dir);
    static std::vector<CountryFile> countryFiles(const std::filesystem::path& dir);
    static std::map<std::string, std::string> info(const std::filesystem::path& dir);
};

struct ServedLists
{
    RankStore store;
    std::string description; // which set, and how old: "the bundled lists (...)"
};

// Picks the lists to serve as --help describes and loads them. Throws ListError and UsageError.
ServedLists loadServedLists(const Options& options, const CountryNames& names,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The one line printed at start-up: counts, which set, and the share of the top 1,000 world
// domains that have a country rank, with a hint when fewer than half do.
std::string startupLine(const ServedLists& lists);

} // namespace rankd
