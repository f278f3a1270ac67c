// SPDX-License-Identifier: GPL-3.0-or-later
#include "update.h"

#include "ascii.h"

#include "countrynames.h"
#include "download.h"
#include "folderswap.h"
#include "listset.h"
#include "platform/cfile.h"
#include "platform/filelock.h"
#include "platform/stoprequests.h"
#include "platform/uniquefolder.h"
#include "rankhistory.h"
#include "rankindex.h"
#include "ranklist.h"
#include "updaterecord.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rankd {
namespace {

constexpr int monthsToTry = 6;

// Removes `folder` and all in it; a folder that cannot be removed is named in one line, for whoever
// wonders what takes the space. The next update tries again.
void removeOrSay(const std::filesystem::path& folder, const char* what)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ec)
        std::fprintf(stderr,
                     "quorvane-rankd: cannot remove %s, %s: %s; nothing uses it, so it may be removed "
                     "by hand\n",
                     folder.string().c_str(), what, ec.message().c_str());
}

// The folder a set is built in; removed again unless it was put in place, also when the update is
// stopped by a signal. Once it is in place, the update has succeeded, and what goes is the previous
// set, which then stands where the build folder was.
class BuildFolder
{
public:
    explicit BuildFolder(const std::filesystem::path& target)
    {
        std::error_code error;
        path_ = makeUniqueFolder(target.parent_path() / (target.filename().string() + ".new-"), error);
        if (error)
            throw UpdateError(target.parent_path().string() +
                              ": cannot make a folder to download into: " + error.message());
    }
    ~BuildFolder() { abandon(); }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Removes the folder, unless it is already in place: false then. From the signal thread too,
    // never halfway through install; the path itself never changes.
    bool abandon()
    {
        const std::lock_guard lock(mutex_);
        if (installed_)
            return false;
        if (!removed_)
            removeOrSay(path_, "a folder of an update that did not finish");
        removed_ = true;
        return true;
    }

    // Puts the folder in place of `target`.
    void install(const std::filesystem::path& target)
    {
        const std::lock_guard lock(mutex_);
        try {
            previous_ = swapFolder(path_, target);
            installed_ = true;
        } catch (const std::system_error& e) {
            throw UpdateError(e.what());
        }
    }

    // Once installed: removes the previous set.
    void removePrevious() const
    {
        if (!previous_.empty())
            removeOrSay(previous_, "the lists used before this update");
    }

private:
    std::filesystem::path path_;
    std::mutex mutex_;
    bool installed_ = false;
    bool removed_ = false;
    std::filesystem::path previous_;
};

// One update at a time: an advisory lock on a file beside the lists. Whoever holds it may also
// clear away what an updater that died (SIGKILL, a power cut) left behind.
class UpdateLock
{
public:
    explicit UpdateLock(const std::filesystem::path& target)
        : file_(target.parent_path() / (target.filename().string() + ".lock")), lock_(file_, error_)
    {
        if (error_)
            throw UpdateError(file_.string() + ": cannot open the update lock: " + error_.message());
        if (!lock_.tryLock(error_)) {
            if (error_)
                throw UpdateError(file_.string() + ": cannot take the update lock: " + error_.message());
            throw UpdateBusy(target.string() + ": another quorvane-rankd --update is running; try again when "
                                               "it has finished");
        }
    }

private:
    std::filesystem::path file_;
    std::error_code error_;
    FileLock lock_; // the lock goes with it
};

// Folders of updaters that died, and a previous set left aside by a swap that was cut off.
void clearLeftovers(const std::filesystem::path& target)
{
    std::error_code ec;
    const auto prefix = target.filename().string() + ".new-";
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), ec)) {
        if (entry.path().filename().string().starts_with(prefix))
            removeOrSay(entry.path(), "left by an update that was cut off");
    }
    const auto old = aside(target);
    if (std::filesystem::exists(old, ec)) {
        if (std::filesystem::exists(target, ec))
            removeOrSay(old, "left by an update that was cut off");
        else
            std::filesystem::rename(old, target, ec);
    }
}

// SIGINT, SIGTERM and SIGHUP end the update at once, with its folder removed and exit code 128 +
// signal, until the new set is in place. From then on the update has succeeded: a signal is held
// off while the previous set goes, and the update ends as it did, with exit code 0.
class StopOnSignal
{
public:
    explicit StopOnSignal(BuildFolder& folder)
        : folder_(folder), watcher_([this](int exitCode) { stopAsked(exitCode); })
    {
    }
    // The update has unwound (its files closed, its folder about to go) or succeeded.
    ~StopOnSignal()
    {
        {
            const std::lock_guard lock(mutex_);
            leaving_ = true;
        }
        changed_.notify_all();
    }
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

    const StopRequest& request() const { return request_; }
    // Throws UpdateStopped once a stop is asked for, for the update to unwind from.
    void check() const { request_.check(); }

    void holdOff()
    {
        watcher_.holdOff();
        {
            const std::lock_guard lock(mutex_);
            held_ = true;
        }
        changed_.notify_all();
    }

private:
    // On the watcher's thread. The update notices the request at its next step and unwinds, closing
    // its files before its folder is removed (Windows keeps an open file, and so its folder). One
    // that does not notice in time is ended here, its folder removed as far as it can be.
    void stopAsked(int exitCode)
    {
        request_.request(exitCode);
        std::unique_lock lock(mutex_);
        if (changed_.wait_for(lock, std::chrono::seconds(5), [this] { return leaving_ || held_; }))
            return;
        lock.unlock();
        if (!folder_.abandon())
            return;
        std::fprintf(stderr, "\nquorvane-rankd: update stopped; the previous lists stay in use\n");
        std::_Exit(exitCode);
    }

    BuildFolder& folder_;
    StopRequest request_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool leaving_ = false;
    bool held_ = false;
    // Last, so that it goes first, while the members its thread uses are still there.
    StopWatcher watcher_;
};

std::string yyyymm(std::chrono::year_month ym)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u", int(ym.year()), unsigned(ym.month()));
    return text;
}

std::string dashed(std::chrono::year_month ym)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u", int(ym.year()), unsigned(ym.month()));
    return text;
}

// A plain list cut short by its server, Content-Length and all, still parses up to the cut, the
// last domain cut in two. Packed lists carry their own check; a plain one can only end its last
// line.
bool plainTextCut(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[6] = {};
    in.read(head, sizeof head);
    const std::string_view magic(head, std::size_t(in.gcount()));
    for (const std::string_view packed :
         {std::string_view("\x1f\x8b"), std::string_view("PK\x03\x04"), std::string_view("BZh"),
          std::string_view("\xfd"
                           "7zXZ")}) {
        if (magic.starts_with(packed))
            return false;
    }
    in.clear();
    in.seekg(-1, std::ios::end);
    char last = 0;
    return in.get(last) && last != '\n';
}

// Loads a downloaded file to be sure it is a usable list, naming where it came from otherwise.
RankList check(const std::filesystem::path& file, const std::string& url, std::shared_ptr<NameTable> names,
               std::uint64_t maxRows)
{
    try {
        ReadLimits limits;
        limits.maxRows = maxRows;
        limits.maxNames = ReadLimits::namesPerRow * maxRows;
        auto list = RankList::load(file, limits, std::move(names));
        if (plainTextCut(file))
            throw UpdateError(url + ": the download is not a usable list: it is cut short (its last line "
                                    "does not end)");
        return list;
    } catch (const ListError& e) {
        std::string why = e.what();
        const auto name = file.string() + ":";
        if (why.starts_with(name))
            why = why.substr(name.size() + (why.size() > name.size() && why[name.size()] == ' '));
        throw UpdateError(url + ": the download is not a usable list: " + why);
    }
}

// The built set is loaded as the next start will load it, up to the lines a start prints: a set
// that start would refuse, or serve with a list left out, never replaces the one in use.
void checkStarts(const Options& options, const CountryNames& names, const std::filesystem::path& built,
                 std::size_t countries)
{
    Options start = options;
    start.world.reset();
    start.countries.clear();
    std::string why;
    try {
        const auto served = loadServedLists(start, names, built);
        (void)startupLine(served);
        (void)statusLine(served);
        if (!served.notes.empty())
            why = served.notes.front();
        else if (served.source != ListSource::downloaded || served.store->countryCodes().size() != countries)
            why = "the lists read back are not the ones fetched";
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        // The built folder goes; name the file within the set instead.
        const auto prefix = built.string() + "/";
        if (const auto at = why.find(prefix); at != std::string::npos)
            why.erase(at, prefix.size());
        throw UpdateError("the lists fetched would not be served as they are, so the previous lists stay "
                          "in use: " +
                          printable(why, 300));
    }
}

// The number of domains in the world list of the set in use, when it can be read.
std::optional<std::size_t> worldSizeInUse(const std::filesystem::path& target, const CountryNames& names)
{
    try {
        return IndexedStore::open(target / indexFileName, names, {})->worldSize();
    } catch (const IndexError&) {
    }
    try {
        if (const auto world = ListFolder::worldFile(target))
            return RankList::load(*world).size();
    } catch (const ListError&) {
    }
    return std::nullopt;
}

// A country list of the set being built: fetched, or kept from the set in use.
struct Got
{
    std::string code;
    std::chrono::year_month month;
    std::string url;
    std::filesystem::path file;
};

std::optional<std::chrono::year_month> parseMonth(const std::string& text)
{
    int y = 0;
    unsigned m = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%4d-%2u%c", &y, &m, &rest) != 2 || m < 1 || m > 12)
        return std::nullopt;
    return std::chrono::year_month{std::chrono::year(y), std::chrono::month(m)};
}

// The newest of the months tried that the source has published for `code`.
std::optional<Got> fetchCountry(Downloader& downloader, Mirrors& crux, const std::string& code, std::size_t k,
                                const std::filesystem::path& file, std::chrono::year_month thisMonth,
                                std::string& tried)
{
    for (int back = 0; back < monthsToTry; ++back) {
        const auto month = thisMonth - std::chrono::months(back);
        const auto urlAt = [&](const std::string& base) {
            return base + "/country/" + common::lowerAscii(code) + "/" + yyyymm(month) + ".csv.gz";
        };
        std::string used;
        const auto got =
            downloader.fetchFromAny(crux, urlAt, file, k, code + " " + dashed(month) + " (CrUX)", used);
        tried = used;
        if (got.fetched == Fetched::ok)
            return Got{code, month, used, file};
    }
    return std::nullopt;
}

// The set in use's list of `code`, copied into the set being built, when it is of a month that
// could still have been fetched.
std::optional<Got> keptFromInUse(const std::filesystem::path& target, const std::string& code,
                                 const std::filesystem::path& folder, std::chrono::year_month thisMonth)
{
    const auto info = ListFolder::info(target);
    const auto month = info.find("country." + code + ".month");
    const auto parsed = month == info.end() ? std::nullopt : parseMonth(month->second);
    if (!parsed || *parsed <= thisMonth - std::chrono::months(monthsToTry))
        return std::nullopt;
    for (const auto& file : ListFolder::countryFiles(target)) {
        if (file.code != code)
            continue;
        const auto copy = folder / "country" / file.file.filename();
        std::error_code ec;
        if (!std::filesystem::copy_file(file.file, copy, ec))
            return std::nullopt;
        const auto url = info.find("country." + code);
        return Got{code, *parsed, url == info.end() ? std::string() : url->second, copy};
    }
    return std::nullopt;
}

// Every country's list; one the source has not published is kept from the set in use, or left out,
// with a line saying so. Only the preferred country's cannot be done without.
std::vector<Got> fetchCountries(const Options& options, Downloader& downloader, Progress& progress,
                                const std::filesystem::path& target, const std::filesystem::path& folder,
                                std::chrono::sys_days today)
{
    const std::chrono::year_month_day ymd{today};
    const std::chrono::year_month thisMonth{ymd.year(), ymd.month()};
    Mirrors crux(options.cruxUrls);
    std::vector<Got> got;
    std::size_t k = 1;
    for (const auto& code : options.updateCountries) {
        ++k;
        const auto file = folder / "country" / (common::lowerAscii(code) + ".csv.gz");
        std::string tried;
        if (auto fetched = fetchCountry(downloader, crux, code, k, file, thisMonth, tried)) {
            got.push_back(std::move(*fetched));
            continue;
        }
        const std::string missing = "no " + code + " list for this month or the " +
                                    std::to_string(monthsToTry - 1) + " before it (HTTP 404 for each)";
        if (code == options.preferCountry)
            throw UpdateError(tried + ": " + missing);
        std::error_code ec;
        std::filesystem::remove(file, ec); // what the answers of 404 left: nothing
        progress.clearLine();
        if (auto kept = keptFromInUse(target, code, folder, thisMonth)) {
            std::cerr << "quorvane-rankd: " << missing << "; keeping the one of " << dashed(kept->month)
                      << " from the lists in use\n";
            progress.kept(code, dashed(kept->month));
            got.push_back(std::move(*kept));
        } else {
            std::cerr << "quorvane-rankd: " << missing << "; going on without one\n";
            progress.leftOut(code);
        }
    }
    return got;
}

// A world list far shorter than the one in use is more likely cut or wrong than the new truth.
void refuseShortWorld(std::size_t fresh, const std::string& url, const std::filesystem::path& target,
                      const CountryNames& names, Progress& progress)
{
    const auto inUse = worldSizeInUse(target, names);
    if (!inUse || fresh * 2 >= *inUse)
        return;
    progress.shortWorld(fresh, *inUse);
    throw ShortWorldError(url + ": refused: the new world list has " + std::to_string(fresh) +
                              " domains, under half of the " + std::to_string(*inUse) +
                              " of the one in use; --force takes it all the same",
                          fresh, *inUse);
}

void writeSetIndex(const RankStore& store, const std::filesystem::path& folder)
{
    try {
        writeIndex(store, folder / indexFileName);
    } catch (const IndexError& e) {
        throw UpdateError((folder / indexFileName).string() + ": " + e.what());
    } catch (const std::system_error& e) {
        cannotWrite(folder / indexFileName, e.code().value());
    }
}

// info.txt of the set; returns its CrUX months, "2026-11, 2026-10".
std::string writeInfo(const std::filesystem::path& folder, std::chrono::sys_days today,
                      const std::string& worldUrl, const FetchResult& world, const std::vector<Got>& got)
{
    std::string months;
    for (const auto& g : got) {
        if (months.find(dashed(g.month)) == std::string::npos)
            months += (months.empty() ? "" : ", ") + dashed(g.month);
    }
    std::ofstream info(folder / "info.txt");
    info << "# written by quorvane-rankd --update\n"
         << "date=" << isoDay(today) << "\n"
         << "source=Tranco top 1M and CrUX country lists of " << months << "\n"
         << "world=" << worldUrl
         << "\n"
         // The list's own day as its server states it; without one, the day it was fetched.
         << "world.date=" << isoDay(std::min(world.modified.value_or(today), today)) << "\n";
    for (const auto& g : got) {
        info << "country." << g.code << "=" << g.url << "\n"
             << "country." << g.code << ".month=" << dashed(g.month) << "\n";
    }
    if (!info.flush())
        cannotWrite(folder / "info.txt", errno);
    return months;
}

// With --if-older-than: the set in use is recent enough, and nothing is fetched.
bool upToDate(const Options& options, const std::filesystem::path& target)
{
    if (!options.ifOlderThan)
        return false;
    const auto info = ListFolder::info(target);
    const auto date = info.find("date");
    if (date == info.end())
        return false;
    int y = 0;
    unsigned m = 0, d = 0;
    if (std::sscanf(date->second.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return false;
    const std::chrono::year_month_day fetched{std::chrono::year(y), std::chrono::month(m),
                                              std::chrono::day(d)};
    if (!fetched.ok())
        return false;
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const auto age = (today - std::chrono::sys_days(fetched)).count();
    if (age >= long(*options.ifOlderThan))
        return false;
    std::cerr << "quorvane-rankd: the lists in use were downloaded " << age << " day" << (age == 1 ? "" : "s")
              << " ago, fewer than " << *options.ifOlderThan << " (--if-older-than): nothing to do\n";
    return true;
}

} // namespace

// What cannot be served or fetched is refused before anything is: the target's folder, a country
// without a name, a missing CA file. The country names are what the set is then served with.
CountryNames checkRequest(const Options& options, const std::filesystem::path& target)
{
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec)
        throw UpdateError(target.parent_path().string() + ": cannot make the folder: " + ec.message());
    auto countryNames = CountryNames::load();
    for (const auto& code : options.updateCountries) {
        if (!countryNames.find(code))
            throw UpdateError("--countries " + code + ": not a country code that lists are published for");
    }
    if (options.cacert && !std::filesystem::is_regular_file(*options.cacert, ec))
        throw UpdateError("--cacert " + options.cacert->string() + ": no such file");
    return countryNames;
}

// Each fetched country list parsed and ranked against the world list; `counts` gets "CC rows" for
// each, for the closing line.
std::vector<CountryList> checkCountries(const std::vector<Got>& got, const std::shared_ptr<NameTable>& names,
                                        const RankList& worldList, const CountryNames& countryNames,
                                        const Options& options, StopOnSignal& stop, std::string& counts)
{
    std::vector<CountryList> countries;
    for (const auto& g : got) {
        stop.check();
        auto list = check(g.file, g.url, names, options.maxRows);
        list.rankWithinBuckets(&worldList);
        counts += (counts.empty() ? "" : ", ") + g.code + " " + std::to_string(list.size());
        countries.push_back(
            {g.code, countryNames.find(g.code) ? *countryNames.find(g.code) : g.code, std::move(list)});
    }
    return countries;
}

void updateLists(const Options& options, const std::filesystem::path& target)
{
    const auto countryNames = checkRequest(options, target);
    std::error_code ec;
    const UpdateLock lock(target);
    if (upToDate(options, target))
        return;
    clearLeftovers(target);
    BuildFolder folder(target);
    StopOnSignal stop(folder);
    if (!std::filesystem::create_directory(folder.path() / "country", ec) || ec)
        cannotWrite(folder.path() / "country", ec.value());

    Progress progress(options.progressLines, 1 + options.updateCountries.size());
    const TimeLimits limits(options);
    Downloader downloader(options, progress, limits, stop.request());
    const auto worldFile = folder.path() / "world.zip";
    std::string worldUrl;
    Mirrors tranco(options.trancoUrls);
    const auto world = downloader.fetchFromAny(
        tranco, [](const std::string& url) { return url; }, worldFile, 1, "world list (Tranco)", worldUrl);
    if (world.fetched == Fetched::notFound)
        throw UpdateError(worldUrl + ": not found (HTTP 404)");
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const auto got = fetchCountries(options, downloader, progress, target, folder.path(), today);

    // Every file must parse before the set may replace the one in use.
    stop.check();
    progress.checking();
    const auto names = std::make_shared<NameTable>();
    auto worldList = check(worldFile, worldUrl, names, options.maxRows);
    if (!options.force)
        refuseShortWorld(worldList.size(), worldUrl, target, countryNames, progress);
    worldList.rankWithinBuckets(nullptr);
    std::string counts;
    auto countries = checkCountries(got, names, worldList, countryNames, options, stop, counts);
    // What was parsed and ranked is kept, so that a start maps it instead of doing it again;
    // checkStarts then opens it as a start would.
    stop.check();
    progress.indexing();
    const auto worldSize = worldList.size();
    HistoryKeeper history;
    {
        const RankStore store(std::move(worldList), std::move(countries));
        history.take(store, options.preferCountry);
        writeSetIndex(store, folder.path());
    }
    const auto months = writeInfo(folder.path(), today, worldUrl, world, got);
    // The ranks of the sets before it go with the new set, so that a change can be shown.
    try {
        history.keep(target, folder.path(), options.historySets);
    } catch (const std::system_error& e) {
        cannotWrite(folder.path() / historyFileName, e.code().value());
    }
    stop.check();
    checkStarts(options, countryNames, folder.path(), got.size());
    stop.check();
    folder.install(target);
    stop.holdOff();
    clearUpdateFailure(target);
    progress.done(target);
    std::cerr << "quorvane-rankd: downloaded the lists of " << isoDay(today) << " into " << target.string()
              << ": " << worldSize << " world ranks (Tranco) and " << got.size() << " country lists (CrUX "
              << months << ": " << counts << ")\n";
    folder.removePrevious();
}

} // namespace rankd
