// SPDX-License-Identifier: GPL-3.0-or-later
#include "listset.h"

#include "ascii.h"

#include "derive.h"
#include "folderswap.h"
#include "rankindex.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <future>
#include <thread>

namespace rankd {
namespace {

// Chooses which set of rank lists to serve, loads it into a store, and words the start-up and
// status lines about it. loadServedLists runs loadChosenLists, where chooseFiles settles on named
// files, the downloaded folder or the bundled one, and fills in a ServedLists on the way. A
// downloaded set may get its store straight from an index; otherwise the country files are
// filtered by code and readLists loads them in parallel with the world list. If the downloaded
// world list cannot be used, the load may run once more on the bundled lists. startupLine and
// statusLine need a ServedLists whose store is set.
constexpr const char* listSuffixes[] = {".csv", ".csv.gz", ".csv.zip", ".zip"};

std::string daysOld(int days)
{
    // A day ahead of the clock gives a negative age, which is worded like today's.
    if (days <= 0)
        return "from today";
    return days == 1 ? "1 day old" : std::to_string(days) + " days old";
}

// Counts calendar days in UTC, not spans of 24 hours: data of 2025-08-13 is 1 day old at 00:05 on
// 2025-08-14. The result is negative when the day lies ahead of `now`.
int daysSince(std::chrono::sys_days day, std::chrono::system_clock::time_point now)
{
    return int((std::chrono::floor<std::chrono::days>(now) - day).count());
}

// Accepts a date only when nothing follows it; anything else gives nullopt, not an exception.
std::optional<std::chrono::sys_days> parseDate(const std::string& text)
{
    int y = 0;
    unsigned m = 0, d = 0;
    // Catches a character after the date. "2025-08-13" fills three fields and passes;
    // "2025-08-13x" fills four and is refused.
    char rest = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &rest) != 3)
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
    // The scan checks digits, not the calendar: 2025-02-30 reads as three numbers and is turned
    // away here.
    if (!ymd.ok())
        return std::nullopt;
    return std::chrono::sys_days(ymd);
}

// A month's data is of its last day.
std::optional<std::chrono::sys_days> parseMonthEnd(const std::string& text)
{
    int y = 0;
    unsigned m = 0;
    char rest = 0;
    // A full date such as "2025-08-13" leaves its second dash for %c, so the count is 3 and it is
    // refused. The month is checked before the conversion below, which needs a real one.
    if (std::sscanf(text.c_str(), "%4d-%2u%c", &y, &m, &rest) != 2 || m < 1 || m > 12)
        return std::nullopt;
    // `last` knows the length of the month, so "2024-02" becomes 2024-02-29 and "2025-02" becomes
    // 2025-02-28.
    return std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::last);
}

// "the bundled lists of 2025-08-13 (data of 2025-08-13, 120 days old; npm package top-sites 1.1.222)"
std::string describeFolder(const std::string& what, const std::string& dayWord,
                           const std::map<std::string, std::string>& info,
                           std::optional<std::chrono::sys_days> dataDate, int ageDays)
{
    std::string text = what;
    const auto source = info.find("source");
    const auto date = info.find("date");
    // Parsed just to check it: the text added below is the original value, and a date that does
    // not parse is left out of the description.
    const auto day = date == info.end() ? std::nullopt : parseDate(date->second);
    if (day)
        text += " " + dayWord + " " + date->second;
    // The brackets appear when there is something to put in them, so a folder without info.txt is
    // described by `what` alone.
    if (source != info.end() || dataDate) {
        text += " (";
        // The "; " belongs to the source that follows, so a date without a source ends cleanly at
        // the bracket.
        if (dataDate)
            text +=
                "data of " + isoDay(*dataDate) + ", " + daysOld(ageDays) + (source != info.end() ? "; " : "");
        if (source != info.end())
            text += source->second;
        text += ")";
    }
    return text;
}

// Files named by the user carry no data date, so their age is told from the latest modification
// time among them.
std::string describeFiles(const Options& options, const std::filesystem::path& world,
                          std::chrono::system_clock::time_point now)
{
    std::string text = "the lists given: " + world.filename().string();
    std::optional<std::chrono::system_clock::time_point> newest;
    const auto consider = [&](const std::filesystem::path& file) {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(file, ec);
        // A file whose time cannot be read is still named but does not count towards the age.
        // Whether it can be loaded is found out later, when it is read.
        if (ec)
            return;
        // The file clock may count from another epoch than the system clock, so the time is
        // converted before it is compared with the others or with `now`.
        const auto at = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(written));
        newest = std::max(newest.value_or(at), at);
    };
    consider(world);
    for (const auto& country : options.countries) {
        text += ", " + country.file.filename().string();
        consider(country.file);
    }
    // Without a single readable time there is no age to give, and the description ends with the
    // names.
    if (newest) {
        text +=
            " (newest file " + daysOld(daysSince(std::chrono::floor<std::chrono::days>(*newest), now)) + ")";
    }
    return text;
}

// Runs f(0) ... f(n - 1) on as many threads as there are cores; the first failure, by index,
// is rethrown, so messages do not depend on timing.
template <typename F> void inParallel(std::size_t n, F f)
{
    // hardware_concurrency may return 0 when the number of cores is unknown; one worker is then
    // assumed.
    const auto cores = std::max(1u, std::thread::hardware_concurrency());
    const auto workers = std::min<std::size_t>(cores, n);
    std::atomic<std::size_t> next{0};
    // One slot per index, sized before the threads start, so workers write to different elements
    // and need no lock.
    std::vector<std::exception_ptr> errors(n);
    const auto work = [&] {
        // The atomic counter gives out the indexes in rising order and each one once. So f(0) has
        // been taken before any other index, which readLists relies on when its country tasks wait
        // for the world list.
        for (std::size_t i; (i = next++) < n;) {
            try {
                f(i);
            } catch (...) {
                // An exception leaving a thread's function would end the process. Kept here, it
                // also lets the remaining indexes run.
                errors[i] = std::current_exception();
            }
        }
    };
    {
        // The closing brace of this block joins the threads, so `errors` is complete when it is
        // looked through below.
        std::vector<std::jthread> threads;
        // Counting starts at 1 because the calling thread works too: with 4 cores and 11 tasks, 3
        // threads are started. For n = 0 none is, and work() returns at once.
        for (std::size_t w = 1; w < workers; ++w)
            threads.emplace_back(work);
        work();
    }
    for (const auto& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
}

} // namespace

// Pads the month and day to two digits, so the result can be read back by parseDate.
std::string isoDay(std::chrono::sys_days day)
{
    const std::chrono::year_month_day ymd{day};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    return text;
}

std::optional<std::filesystem::path> ListFolder::worldFile(const std::filesystem::path& dir)
{
    // The order of listSuffixes is the order of preference: with both world.csv and world.zip in
    // the folder, world.csv is taken.
    for (const char* suffix : listSuffixes) {
        auto file = dir / (std::string("world") + suffix);
        // With the error code, a missing folder or an unreadable entry counts as "not this one"
        // instead of throwing.
        if (std::error_code ec; std::filesystem::is_regular_file(file, ec))
            return file;
    }
    return std::nullopt;
}

std::vector<CountryFile> ListFolder::countryFiles(const std::filesystem::path& dir)
{
    std::vector<CountryFile> files;
    std::error_code error;
    // A folder without country/ gives an empty range, and so a set with no country lists.
    for (const auto& entry : std::filesystem::directory_iterator(dir / "country", error)) {
        const auto name = entry.path().filename().string();
        for (const char* suffix : listSuffixes) {
            // The exact length leaves room for just two letters before the suffix: "de.csv.zip"
            // has 10 characters and matches ".csv.zip" (2 + 8), but not ".zip", which needs 6.
            // Whether the two letters name a country is checked later, by knownCountries.
            if (name.size() == 2 + std::strlen(suffix) && name.ends_with(suffix)) {
                const auto code = common::upperAscii(name.substr(0, 2));
                // One list per country: after de.csv, a DE.csv.gz gives the same code DE and is
                // passed over. The first one met is kept.
                const bool seen = std::any_of(files.begin(), files.end(),
                                              [&](const CountryFile& f) { return f.code == code; });
                if (!seen)
                    files.push_back({code, entry.path()});
                break;
            }
        }
    }
    // Directories are listed in no fixed order; sorting makes the order of the lists, and of the
    // notes about them, repeatable.
    std::sort(files.begin(), files.end(),
              [](const CountryFile& a, const CountryFile& b) { return a.code < b.code; });
    return files;
}

// Dates that do not parse are ignored. With world.date=2025-08-13 and country.DE.month=2025-06 the
// result is 2025-06-30, so the age shown is that of the stalest part.
std::optional<std::chrono::sys_days> ListFolder::dataDate(const std::map<std::string, std::string>& info)
{
    std::optional<std::chrono::sys_days> oldest;
    bool dated = false;
    const auto consider = [&](std::optional<std::chrono::sys_days> day) {
        if (day)
            oldest = std::min(oldest.value_or(*day), *day);
        dated = dated || day;
    };
    for (const auto& [key, value] : info) {
        if (key == "world.date")
            consider(parseDate(value));
        else if (key.starts_with("country.") && key.ends_with(".month"))
            consider(parseMonthEnd(value));
    }
    // The fetch day stands in only when no data date could be parsed. Taking it into the minimum
    // as well would mix the day of the download with the days of the data.
    if (!dated) {
        if (const auto date = info.find("date"); date != info.end())
            consider(parseDate(date->second));
    }
    return oldest;
}

std::map<std::string, std::string> ListFolder::info(const std::filesystem::path& dir)
{
    std::map<std::string, std::string> values;
    // If info.txt cannot be opened the loop does not run and the map is empty; the callers then
    // treat source and date as unknown.
    std::ifstream in(dir / "info.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#')
            continue;
        // Splits at the first '=', so a value may contain more of them. Nothing is trimmed, a
        // repeated key keeps its last value, and a line without '=' is skipped.
        if (const auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

namespace {

// The files of the set to serve.
struct ChosenFiles
{
    // Left empty when an index already serves the set, since nothing is read from it then.
    std::filesystem::path world;
    std::vector<CountryFile> countries;
};

// The files of a folder set, and its description and data date in `served`.
ChosenFiles folderFiles(const std::filesystem::path& dir, const std::string& what, const std::string& dayWord,
                        const std::filesystem::path& defaultWorld, std::chrono::system_clock::time_point now,
                        ServedLists& served)
{
    // When no world file is found, the default path is used all the same, so that the load fails
    // on a definite file name.
    ChosenFiles files{ListFolder::worldFile(dir).value_or(dir / defaultWorld), ListFolder::countryFiles(dir)};
    const auto info = ListFolder::info(dir);
    served.dataDate = ListFolder::dataDate(info);
    // ageDays stays 0 without a date, so readers must look at dataDate before they use it.
    if (served.dataDate)
        served.ageDays = daysSince(*served.dataDate, now);
    served.description = describeFolder(what, dayWord, info, served.dataDate, served.ageDays);
    return files;
}

// Serves a downloaded set from its index when it has a usable one (true). Otherwise its lists are
// read, with a note saying why, or, for UnusableIndex::fail, the index's fault is thrown.
bool servedFromIndex(const std::filesystem::path& downloaded, const Options& options,
                     const CountryNames& names, UnusableIndex unusableIndex, ServedLists& served)
{
    const auto index = downloaded / indexFileName;
    try {
        // The store is set only if open succeeds; loadChosenLists takes a store that is set to
        // mean there is nothing left to read.
        served.store = IndexedStore::open(index, names, {options.preferCountry, options.anyCountry});
        return true;
    } catch (const IndexError& e) {
        // A set from before there were indexes has none, and only its lists to read.
        std::error_code ec;
        // An index that is absent does not fail the load even for UnusableIndex::fail; one that is
        // there but cannot be used does.
        if (unusableIndex == UnusableIndex::fail && std::filesystem::exists(index, ec))
            throw IndexError(index.string() + " " + e.what());
        served.notes.push_back(index.string() + " " + e.what() + "; reading the lists instead");
        return false;
    }
}

// The set to serve as --help describes it: files named, else the downloaded set, else the bundled
// lists. `served` gets the source and description; its store too when an index serves the set.
ChosenFiles chooseFiles(const Options& options, const CountryNames& names,
                        const std::filesystem::path& downloadedDir, UnusableIndex unusableIndex,
                        std::chrono::system_clock::time_point now, ServedLists& served)
{
    // Naming one kind of file is enough to leave the folder sets. With --country alone the world
    // list comes from the data folder; with --world alone there are no country files, and
    // loadChosenLists may derive the ranks.
    if (options.world || !options.countries.empty()) {
        ChosenFiles files{options.world.value_or(
                              ListFolder::worldFile(options.dataDir).value_or(options.dataDir / "world.csv")),
                          options.countries};
        served.source = ListSource::given;
        served.description = describeFiles(options, files.world, now);
        return files;
    }
    auto downloaded = downloadedDir;
    std::error_code ec;
    // An update swapping sets by two renames has the previous one aside for an instant.
    if (!std::filesystem::is_directory(downloaded, ec) &&
        std::filesystem::is_directory(aside(downloaded), ec))
        downloaded = aside(downloaded);
    // The source is not set here because ServedLists starts out as bundled.
    if (options.bundled || !std::filesystem::is_directory(downloaded, ec))
        return folderFiles(options.dataDir, "the bundled lists", "of", "world.csv", now, served);
    served.source = ListSource::downloaded;
    // Runs before the index is tried, because the description and data date come from the folder's
    // info.txt in either case.
    auto files = folderFiles(downloaded, "the lists downloaded by --update", "on", "world.zip", now, served);
    if (servedFromIndex(downloaded, options, names, unusableIndex, served))
        return {};
    return files;
}

// The country lists to read: in a folder set a file whose code names no country is left out with a
// note; named on the command line, it is a mistake.
std::vector<CountryFile> knownCountries(const std::vector<CountryFile>& files, const CountryNames& names,
                                        bool folderSet, std::vector<std::string>& notes)
{
    std::vector<CountryFile> known;
    for (const auto& file : files) {
        // What passes here can be looked up again without a check, as readLists does when it
        // dereferences names.find.
        if (names.find(file.code)) {
            known.push_back(file);
        } else if (folderSet) {
            notes.push_back(file.file.string() + ": left out: " + file.code + " is not a country code");
        } else {
            throw UsageError("--country " + file.code + ": not an ISO 3166-1 alpha-2 country code");
        }
    }
    return known;
}

// Reads the world list and the country lists side by side: with a million rows each, one core per
// list is what keeps the start short. They share one table of names, since country lists repeat the
// same sites. The world list is read first: a country list is ranked within its buckets as soon as
// both are read, which frees what the ranking needs before the next list is read. In a folder set
// a country list that cannot be read costs its country (a note says so), not the service.
RankList readLists(const std::filesystem::path& world, const std::vector<CountryFile>& files,
                   const CountryNames& names, const Options& options, bool folderSet,
                   std::vector<CountryList>& countries, std::vector<std::string>& notes)
{
    // All entries are made before the threads start. Growing the vector later would move the lists
    // that the tasks hold references to. Entry i belongs to files[i], which the task indexes
    // depend on.
    for (const auto& file : files)
        countries.push_back({file.code, *names.find(file.code), RankList()});
    const auto table = std::make_shared<NameTable>();
    ReadLimits limits;
    limits.maxRows = options.maxRows;
    // The cap on names follows the cap on rows: 1,100,000 rows allow 13,200,000 names in the
    // shared table.
    limits.maxNames = ReadLimits::namesPerRow * options.maxRows;
    RankList worldList;
    std::promise<void> worldRead;
    // Shared because many country tasks take the result, while a plain future can be read just
    // once.
    const auto worldReady = worldRead.get_future().share();
    std::vector<std::string> unusable(countries.size());
    // Task 0 is the world list and task i is country i - 1. As task 0 is handed out first, even a
    // single worker has finished it before a country task waits for it.
    inParallel(countries.size() + 1, [&](std::size_t i) {
        if (i == 0) {
            try {
                try {
                    worldList = RankList::load(world, limits, table);
                } catch (const ListError& e) {
                    // Adds the path as a value of its own, by which loadServedLists tells whether
                    // the downloaded set is at fault.
                    throw ListFileError(e.what(), world);
                }
                worldList.rankWithinBuckets(nullptr);
                // Set after the ranking, not after the load, so a waiting country task finds the
                // world list complete.
                worldRead.set_value();
            } catch (...) {
                // Without this the country tasks would wait forever and the threads could not be
                // joined.
                worldRead.set_exception(std::current_exception());
                throw;
            }
            return;
        }
        auto& list = countries[i - 1].list;
        try {
            list = RankList::load(files[i - 1].file, limits, table);
        } catch (const ListError& e) {
            if (!folderSet)
                throw ListFileError(e.what(), files[i - 1].file);
            // The text goes in this task's own slot, since `notes` is shared between threads. The
            // entry stays in `countries` until the threads are done, so that the indexes keep
            // matching.
            unusable[i - 1] = std::string(e.what()) + " (left out)";
            return;
        }
        // Rethrows the failure if the world list could not be read. The country tasks then fail
        // too, but inParallel reports index 0, the true cause.
        worldReady.get();
        list.rankWithinBuckets(&worldList);
    });
    // Going backwards, an erase does not shift the entries still to be checked, and inserting at
    // the front leaves the notes in file order, ahead of those from knownCountries.
    for (std::size_t i = countries.size(); i-- > 0;) {
        if (!unusable[i].empty()) {
            notes.insert(notes.begin(), unusable[i]);
            countries.erase(countries.begin() + std::ptrdiff_t(i));
        }
    }
    return worldList;
}

ServedLists loadChosenLists(const Options& options, const CountryNames& names,
                            const std::filesystem::path& downloadedDir, UnusableIndex unusableIndex,
                            std::chrono::system_clock::time_point now)
{
    ServedLists served;
    const auto files = chooseFiles(options, names, downloadedDir, unusableIndex, now, served);
    const auto* preferredName = names.find(options.preferCountry);
    // A code without a known name is shown as the code itself.
    served.preferredName = preferredName ? *preferredName : options.preferCountry;
    if (served.store)
        return served;
    const bool folderSet = served.source != ListSource::given;
    const auto known = knownCountries(files.countries, names, folderSet, served.notes);
    std::vector<CountryList> countries;
    auto worldList = readLists(files.world, known, names, options, folderSet, countries, served.notes);
    // Ranks are derived only when the set has no country files at all. If there were some and they
    // were left out, the countries stay missing, as the notes say, and are not replaced by derived
    // figures.
    if (countries.empty() && files.countries.empty() && options.deriveCountries) {
        countries = deriveCountryLists(worldList, names);
        if (!countries.empty())
            served.description += "; country ranks derived from country-code domains";
    }
    // The lists are moved, not copied, as they may hold a million rows each; they must not be used
    // after this.
    served.store = std::make_shared<const RankStore>(std::move(worldList), std::move(countries),
                                                     CountryRule{options.preferCountry, options.anyCountry});
    return served;
}

} // namespace

ServedLists loadServedLists(const Options& options, const CountryNames& names, Fallback fallback,
                            UnusableIndex unusableIndex, std::chrono::system_clock::time_point now)
{
    return loadServedLists(options, names, Options::downloadedListsDir(), fallback, unusableIndex, now);
}

ServedLists loadServedLists(const Options& options, const CountryNames& names,
                            const std::filesystem::path& downloadedDir, Fallback fallback,
                            UnusableIndex unusableIndex, std::chrono::system_clock::time_point now)
{
    try {
        return loadChosenLists(options, names, downloadedDir, unusableIndex, now);
    } catch (const ListFileError& e) {
        // True when the folder was chosen without options naming another set and the failing file
        // lies under it. The text prefix also covers files in subfolders. A failure in the bundled
        // lists gives false, as loading them again would not help.
        const bool downloaded = !options.world && options.countries.empty() && !options.bundled &&
                                e.file().parent_path().string().starts_with(downloadedDir.string());
        if (fallback != Fallback::toBundled || !downloaded)
            throw;
        // Better the small bundled lists than no service at all; the user is told, and offered a
        // new download.
        Options bundled = options;
        // Makes chooseFiles pass over the downloaded folder, its index included. If this second
        // load throws as well, that error goes to the caller.
        bundled.bundled = true;
        auto served = loadChosenLists(bundled, names, downloadedDir, unusableIndex, now);
        served.fallback = SetFallback{e.file(), e.what()};
        // Put first, ahead of any notes from loading the bundled lists.
        served.notes.insert(served.notes.begin(), std::string("warning: ") + e.what() +
                                                      "; serving the bundled lists instead until a new "
                                                      "download (quorvane-rankd --update)");
        return served;
    }
}

std::string startupLine(const ServedLists& lists)
{
    const auto& store = *lists.store;
    const std::size_t first = 1000;
    const auto share = store.countryCoverage(first);
    // A short list has fewer domains than asked about: with 300 in the world list, the line says
    // "first 300".
    const auto considered = std::min(first, store.worldSize());
    const auto& rule = store.rule();
    const std::string which =
        rule.anyCountry ? "a country rank" : "a " + lists.preferredName + " (" + rule.preferred + ") rank";
    std::string line = "quorvane-rankd: serving " + std::to_string(store.worldSize()) + " world ranks and " +
                       std::to_string(store.countryCodes().size()) + " country lists from " +
                       lists.description + "; " + std::to_string(int(std::lround(share * 100))) +
                       "% of the world list's first " + std::to_string(considered) + " domains have " + which;
    const auto& codes = store.countryCodes();
    const bool hasPreferred = std::find(codes.begin(), codes.end(), rule.preferred) != codes.end();
    // Compares the unrounded share, so 0.496 is printed as 50% and still brings the hint. For
    // given or bundled lists the remedy is a download or more files.
    if (share < 0.5 && lists.source != ListSource::downloaded) {
        line += "; the others show 暂无排行信息 in the tool: run quorvane-rankd --update to download "
                "country lists, or give them with --country CC=FILE";
    } else if (share < 0.5 && !hasPreferred && !rule.anyCountry) {
        // A downloaded set has its country lists: only one without the preferred country's lacks any.
        line += "; the others show 暂无排行信息 in the tool: add " + rule.preferred +
                " to countries in rankd.conf and run quorvane-rankd --update";
    }
    // At exactly 45 days there is no warning; it starts at 46.
    if (lists.dataDate && lists.ageDays > staleAfterDays)
        line += "; warning: the data is " + std::to_string(lists.ageDays) +
                " days old: run quorvane-rankd --update for current lists";
    return line;
}

std::string statusLine(const ServedLists& lists)
{
    // Indexed by the value of ListSource, so the words must stay in the order of its enumerators.
    static constexpr const char* sources[] = {"given", "downloaded", "bundled"};
    std::string line = std::string("serving lists=") + sources[int(lists.source)];
    line += " date=" + (lists.dataDate ? isoDay(*lists.dataDate) : std::string("unknown"));
    // The date is tested, not the age, because an unknown age is stored as 0 and would pass for
    // today's.
    line += " age=" + (lists.dataDate ? std::to_string(lists.ageDays) : std::string("unknown"));
    line += " world=" + std::to_string(lists.store->worldSize());
    std::string codes;
    // The comma goes before each code but the first, giving "CN,DE"; an empty result is written as
    // "none", so the field always has a value.
    for (const auto& code : lists.store->countryCodes())
        codes += (codes.empty() ? "" : ",") + code;
    line += " countries=" + (codes.empty() ? std::string("none") : codes);
    line +=
        " preferred=" + (lists.store->rule().anyCountry ? std::string("any") : lists.store->rule().preferred);
    return line;
}

} // namespace rankd
