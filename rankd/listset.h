// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "countrynames.h"
#include "listfile.h"
#include "options.h"
#include "rankstore.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rankd {

// Past this age the start-up line warns and suggests --update.
inline constexpr int staleAfterDays = 45;

// A folder of lists as the service keeps them: world.csv (or .csv.gz, .zip), country/<cc>.csv
// (or .csv.gz, .zip) and info.txt, whose "key=value" lines say where the lists come from
// ("source="), on which day they were fetched ("date=YYYY-MM-DD"), and of which day their data is:
// "world.date=YYYY-MM-DD" and "country.CC.month=YYYY-MM".
struct ListFolder
{
    static std::optional<std::filesystem::path> worldFile(const std::filesystem::path& dir);
    static std::vector<CountryFile> countryFiles(const std::filesystem::path& dir);
    static std::map<std::string, std::string> info(const std::filesystem::path& dir);
    // The day of the folder's oldest data: the world list's date and the last day of each country
    // list's month; the fetch day for folders that say no more.
    static std::optional<std::chrono::sys_days> dataDate(const std::map<std::string, std::string>& info);
};

// "2026-11-30"
std::string isoDay(std::chrono::sys_days day);

enum class ListSource
{
    given,      // --world / --country
    downloaded, // by --update
    bundled,
};

// A list of the set that cannot be used, with the file named apart from the message.
class ListFileError : public ListError
{
public:
    ListFileError(const std::string& message, std::filesystem::path file)
        : ListError(message), file_(std::move(file))
    {
    }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

// A downloaded set that could not be read, so that the bundled lists are served instead.
struct SetFallback
{
    std::filesystem::path file; // the one that could not be read
    std::string detail;         // why
};

struct ServedLists
{
    std::shared_ptr<const RankSource> store;
    ListSource source = ListSource::bundled;
    std::string description; // which set, and how old: "the bundled lists (...)"
    std::optional<std::chrono::sys_days> dataDate;
    int ageDays = 0;           // of dataDate, when known
    std::string preferredName; // of the preferred country, for the coverage figure
    // One line for each country file left out and for an index not used, naming it and why.
    std::vector<std::string> notes;
    std::optional<SetFallback> fallback;
};

// Whether a downloaded set that cannot be read gives way to the bundled lists (at start: the
// service then serves and says why) or fails the load (a reload, which keeps the set it serves).
enum class Fallback
{
    none,
    toBundled,
};

// What a downloaded set whose index cannot be used gives: its lists, read instead, with a note
// naming the index and why (a start), or the IndexError, naming the index (a reload, which keeps
// the set it serves rather than read a whole set of lists beside it).
enum class UnusableIndex
{
    readLists,
    fail
};

// Picks the lists to serve as --help describes and loads them. Throws ListError (ListFileError
// for a list of the set), IndexError (with UnusableIndex::fail) and UsageError. In a folder set, a
// country file that cannot be used is left out and named in `notes`. A downloaded set is served
// from its index when it has a usable one.
ServedLists loadServedLists(const Options& options, const CountryNames& names, Fallback fallback,
                            UnusableIndex unusable = UnusableIndex::readLists,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// The same, with `downloaded` standing for the folder --update fills: an update loads the set it
// built as a start will, before it may replace the one in use.
ServedLists loadServedLists(const Options& options, const CountryNames& names,
                            const std::filesystem::path& downloaded, Fallback fallback = Fallback::none,
                            UnusableIndex unusable = UnusableIndex::readLists,
                            std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The one line printed on standard error at start-up: counts, which set, how old its data is, and
// the share of the top 1,000 world domains that have a rank of the preferred country, with a hint
// when fewer than half do and a warning when the data is older than staleAfterDays.
std::string startupLine(const ServedLists& lists);

// The line printed on standard output after "listening on", and again after each reload, for the
// programs that start the service:
// "serving lists=downloaded date=2026-11-30 age=15 world=1000000 countries=CN,DE preferred=CN"
// (lists: given, downloaded or bundled; date and age "unknown" when the data has no date).
std::string statusLine(const ServedLists& lists);

} // namespace rankd
