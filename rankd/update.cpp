// SPDX-License-Identifier: GPL-3.0-or-later
#include "update.h"

#include "ascii.h"

#include "countrynames.h"
#include "curlhandles.h"
#include "folderswap.h"
#include "listset.h"
#include "platform/cfile.h"
#include "platform/filelock.h"
#include "platform/stoprequests.h"
#include "platform/uniquefolder.h"
#include "rankindex.h"
#include "ranklist.h"

#include <curl/curl.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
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

// Far above the largest list (Tranco's zip is a few MB, a CrUX country list a few more).
constexpr curl_off_t downloadCap = curl_off_t{200} << 20;
constexpr int monthsToTry = 6;

// The folder a set is built in; removed again unless it was put in place, also when the update
// is stopped by a signal. Once it is in place, what goes is the previous set.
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

    // From the signal thread too: never halfway through install, and the path itself never changes.
    void abandon()
    {
        const std::lock_guard lock(mutex_);
        std::error_code ec;
        if (!installed_ && !removed_)
            std::filesystem::remove_all(path_, ec);
        else if (installed_ && !removed_ && !previous_.empty())
            std::filesystem::remove_all(previous_, ec);
        removed_ = true;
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
        if (!lock_.tryLock(error_))
            throw UpdateError(error_ ? file_.string() + ": cannot take the update lock: " + error_.message()
                                     : target.string() + ": another quorvane-rankd --update is running; "
                                                         "try again when it has finished");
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
            std::filesystem::remove_all(entry.path(), ec);
    }
    const auto old = aside(target);
    if (std::filesystem::exists(old, ec)) {
        if (std::filesystem::exists(target, ec))
            std::filesystem::remove_all(old, ec);
        else
            std::filesystem::rename(old, target, ec);
    }
}

// SIGINT and SIGTERM end the update at once, with its folder removed and exit code 128 + signal.
class StopOnSignal
{
public:
    explicit StopOnSignal(BuildFolder& folder)
        : watcher_([&folder](int exitCode) {
              folder.abandon();
              std::fprintf(stderr, "\nquorvane-rankd: update stopped; the previous lists stay in use\n");
              std::_Exit(exitCode);
          })
    {
    }

private:
    StopWatcher watcher_;
};

std::string mb(curl_off_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
    return text;
}

// Progress for a person on a terminal (standard error) and, with --progress=lines, for a program
// (standard output, one line an event; see --help).
class Progress
{
public:
    Progress(bool lines, std::size_t files)
        : lines_(lines), terminal_(::isatty(STDERR_FILENO) == 1), files_(files)
    {
    }

    void file(std::size_t k, const std::string& what, const std::string& url)
    {
        k_ = k;
        label_ = "file " + std::to_string(k) + " of " + std::to_string(files_) + ", " + what;
        shown_ = {};
        if (lines_)
            say("file " + std::to_string(k) + " " + std::to_string(files_) + " " + url);
    }
    void bytes(curl_off_t now, curl_off_t total, bool last = false)
    {
        const auto clock = std::chrono::steady_clock::now();
        if (!last && clock - shown_ < std::chrono::milliseconds(200))
            return;
        shown_ = clock;
        if (terminal_) {
            std::cerr << "\r\033[K" << label_ << ": " << mb(now)
                      << (total > 0 ? " of " + mb(total) : std::string()) << (last ? "\n" : "") << std::flush;
        }
        if (lines_)
            say("bytes " + std::to_string(k_) + " " + std::to_string(files_) + " " + std::to_string(now) +
                " " + (total > 0 ? std::to_string(total) : std::string("unknown")));
    }
    void clearLine() const
    {
        if (terminal_)
            std::cerr << "\r\033[K" << std::flush;
    }
    void checking()
    {
        if (terminal_)
            std::cerr << "checking the lists ..." << std::endl;
        if (lines_)
            say("checking");
    }
    void indexing()
    {
        if (terminal_)
            std::cerr << "indexing the lists ..." << std::endl;
        if (lines_)
            say("indexing");
    }
    void done(const std::filesystem::path& target)
    {
        if (lines_)
            say("done " + target.string());
    }

private:
    static void say(const std::string& line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }

    bool lines_;
    bool terminal_;
    std::size_t files_;
    std::size_t k_ = 0;
    std::string label_;
    std::chrono::steady_clock::time_point shown_{};
};

struct Transfer
{
    std::FILE* out = nullptr;
    curl_off_t written = 0;
    int writeError = 0;
    Progress* progress = nullptr;
    curl_off_t total = 0;
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const auto n = size * count;
    // Servers that send no length are held to the cap here; returning less stops the transfer.
    if (t.written + curl_off_t(n) > downloadCap)
        return 0;
    if (std::fwrite(data, 1, n, t.out) != n) {
        t.writeError = errno;
        return 0;
    }
    t.written += curl_off_t(n);
    return n;
}

int showProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    t.total = total;
    t.progress->bytes(now, total);
    return 0;
}

enum class Fetched
{
    ok,
    notFound
};

struct FetchResult
{
    Fetched fetched = Fetched::ok;
    std::optional<std::chrono::sys_days> modified; // the server's Last-Modified day
};

[[noreturn]] void cannotWrite(const std::filesystem::path& file, int error)
{
    // The folder being built goes with the failure: name the one it was in, which the user can free.
    auto folder = file.parent_path();
    for (auto up = folder; up.has_relative_path() && up != up.parent_path(); up = up.parent_path()) {
        if (up.filename().string().find(".new-") != std::string::npos) {
            folder = up.parent_path();
            break;
        }
    }
    throw UpdateError(folder.string() + ": cannot write the download: " +
                      (error == ENOSPC ? std::string("no space left on device") : std::strerror(error)));
}

// How long one download and the whole update may take.
class TimeLimits
{
public:
    explicit TimeLimits(const Options& options)
        : file_(options.fileTimeLimit), update_(options.updateTimeLimit),
          end_(std::chrono::steady_clock::now() + std::chrono::seconds(update_))
    {
    }
    // For the next download, in milliseconds; throws once the update's time is up.
    long next(const std::string& url) const
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            updateTimeUp(url);
        limitedByUpdate_ = left < long(file_) * 1000;
        return limitedByUpdate_ ? long(left) : long(file_) * 1000;
    }
    [[noreturn]] void timeUp(const std::string& url) const
    {
        if (limitedByUpdate_)
            updateTimeUp(url);
        throw UpdateError(url + ": stopped: not downloaded within " + std::to_string(file_) +
                          " s, the time limit for one file (--file-time-limit)");
    }

private:
    [[noreturn]] void updateTimeUp(const std::string& url) const
    {
        throw UpdateError(url + ": stopped: the update did not finish within " + std::to_string(update_) +
                          " s, its time limit (--update-time-limit)");
    }

    unsigned file_;
    unsigned update_;
    std::chrono::steady_clock::time_point end_;
    mutable bool limitedByUpdate_ = false;
};

// One GET into `file`. A 404 is reported, not thrown, so older months and other mirrors can be tried.
FetchResult fetch(const std::string& url, const std::filesystem::path& file, Progress& progress,
                  const TimeLimits& limits, const std::optional<std::filesystem::path>& cacert)
{
    const long timeLimitMs = limits.next(url);
    common::CurlEasy easy(curl_easy_init());
    if (!easy)
        throw UpdateError(url + ": cannot start a download (libcurl could not be set up)");
    const UniqueFile out = openFile(file, "wb");
    if (!out)
        cannotWrite(file, errno);
    Transfer transfer{out.get(), 0, 0, &progress, 0};
    char error[CURL_ERROR_SIZE] = "";
    const bool secure = url.starts_with("https://");
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects may go up to HTTPS, never down from it.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (cacert)
        curl_easy_setopt(e, CURLOPT_CAINFO, cacert->string().c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that moves less than 1 KB/s for a minute has stalled.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeLimitMs);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, downloadCap);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "quorvane-rankd");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &showProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    const auto result = curl_easy_perform(e);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK)
        progress.clearLine();
    if (result == CURLE_HTTP_RETURNED_ERROR && status == 404)
        return {Fetched::notFound, {}};
    if (result == CURLE_WRITE_ERROR && transfer.writeError != 0)
        cannotWrite(file, transfer.writeError);
    if (result == CURLE_WRITE_ERROR && transfer.written + CURL_MAX_WRITE_SIZE > downloadCap)
        throw UpdateError(url + ": refused: larger than " + mb(downloadCap));
    if (result == CURLE_OPERATION_TIMEDOUT) {
        double seconds = 0;
        curl_easy_getinfo(e, CURLINFO_TOTAL_TIME, &seconds);
        // The stall limit reports the same code, sooner.
        if (seconds * 1000 >= double(timeLimitMs) - 100)
            limits.timeUp(url);
    }
    if (result == CURLE_UNSUPPORTED_PROTOCOL && secure) {
        // The redirect refused is where libcurl was going.
        const char* target = nullptr;
        curl_easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &target);
        if (target && std::string_view(target).starts_with("http://"))
            throw UpdateError(url + ": refused: it redirects from HTTPS to plain HTTP, to " +
                              printable(target, 200));
    }
    if (result == CURLE_PEER_FAILED_VERIFICATION)
        throw UpdateError(url + ": refused: the server's certificate is not trusted (" +
                          printable(error[0] ? error : curl_easy_strerror(result), 200) +
                          "); --cacert FILE names a certificate authority to trust");
    if (result != CURLE_OK) {
        std::string why = error[0] ? error : curl_easy_strerror(result);
        if (result == CURLE_HTTP_RETURNED_ERROR)
            why = "the server answered HTTP " + std::to_string(status);
        else if (result == CURLE_FILESIZE_EXCEEDED)
            why = "refused: larger than " + mb(downloadCap);
        throw UpdateError(url + ": " + printable(why, 200));
    }
    if (std::fflush(out.get()) != 0)
        cannotWrite(file, errno);
    progress.bytes(transfer.written, transfer.total, true);
    curl_off_t filetime = -1;
    curl_easy_getinfo(e, CURLINFO_FILETIME_T, &filetime);
    FetchResult fetched;
    if (filetime > 0)
        fetched.modified =
            std::chrono::floor<std::chrono::days>(std::chrono::system_clock::from_time_t(filetime));
    return fetched;
}

// Tries each address in turn: the first that has the file gives it. A 404 everywhere is reported;
// when every address failed otherwise, the last failure is thrown.
FetchResult fetchFromAny(const std::vector<std::string>& urls, const std::filesystem::path& file,
                         Progress& progress, const TimeLimits& limits,
                         const std::optional<std::filesystem::path>& cacert, std::size_t k,
                         const std::string& what, std::string& used)
{
    std::exception_ptr failure;
    bool notFound = false;
    for (const auto& url : urls) {
        progress.file(k, what, url);
        try {
            const auto got = fetch(url, file, progress, limits, cacert);
            if (got.fetched == Fetched::ok) {
                used = url;
                return got;
            }
            notFound = true;
            used = url;
        } catch (const UpdateError&) {
            failure = std::current_exception();
        }
    }
    if (failure && !notFound)
        std::rethrow_exception(failure);
    return {Fetched::notFound, {}};
}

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

} // namespace

void updateLists(const Options& options, const std::filesystem::path& target)
{
    std::error_code ec;
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec)
        throw UpdateError(target.parent_path().string() + ": cannot make the folder: " + ec.message());
    // Before anything is fetched: a country without a name could not be served.
    const auto countryNames = CountryNames::load();
    for (const auto& code : options.updateCountries) {
        if (!countryNames.find(code))
            throw UpdateError("--countries " + code + ": not a country code that lists are published for");
    }
    if (options.cacert && !std::filesystem::is_regular_file(*options.cacert, ec))
        throw UpdateError("--cacert " + options.cacert->string() + ": no such file");
    const UpdateLock lock(target);
    clearLeftovers(target);
    BuildFolder folder(target);
    const StopOnSignal stop(folder);
    if (!std::filesystem::create_directory(folder.path() / "country", ec) || ec)
        cannotWrite(folder.path() / "country", ec.value());

    const std::size_t files = 1 + options.updateCountries.size();
    Progress progress(options.progressLines, files);
    const TimeLimits limits(options);
    const auto worldFile = folder.path() / "world.zip";
    std::string worldUrl;
    const auto world = fetchFromAny(options.trancoUrls, worldFile, progress, limits, options.cacert, 1,
                                    "world list (Tranco)", worldUrl);
    if (world.fetched == Fetched::notFound)
        throw UpdateError(worldUrl + ": not found (HTTP 404)");

    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day todayYmd{today};
    const std::chrono::year_month thisMonth{todayYmd.year(), todayYmd.month()};

    struct Got
    {
        std::string code;
        std::chrono::year_month month;
        std::string url;
        std::filesystem::path file;
    };
    std::vector<Got> got;
    std::size_t k = 1;
    for (const auto& code : options.updateCountries) {
        ++k;
        const auto file = folder.path() / "country" / (common::lowerAscii(code) + ".csv.gz");
        std::string tried;
        bool found = false;
        for (int back = 0; back < monthsToTry && !found; ++back) {
            const auto month = thisMonth - std::chrono::months(back);
            std::vector<std::string> urls;
            for (const auto& base : options.cruxUrls)
                urls.push_back(base + "/country/" + common::lowerAscii(code) + "/" + yyyymm(month) +
                               ".csv.gz");
            std::string used;
            if (fetchFromAny(urls, file, progress, limits, options.cacert, k,
                             code + " " + dashed(month) + " (CrUX)", used)
                    .fetched == Fetched::ok) {
                got.push_back({code, month, used, file});
                found = true;
            }
            tried = used;
        }
        if (!found)
            throw UpdateError(tried + ": no " + code + " list for this month or the " +
                              std::to_string(monthsToTry - 1) + " before it (HTTP 404 for each)");
    }

    // Every file must parse before the set may replace the one in use.
    progress.checking();
    const auto names = std::make_shared<NameTable>();
    auto worldList = check(worldFile, worldUrl, names, options.maxRows);
    if (!options.force) {
        const auto inUse = worldSizeInUse(target, countryNames);
        if (inUse && worldList.size() * 2 < *inUse)
            throw UpdateError(worldUrl + ": refused: the new world list has " +
                              std::to_string(worldList.size()) + " domains, under half of the " +
                              std::to_string(*inUse) + " of the one in use; --force takes it all the same");
    }
    worldList.rankWithinBuckets(nullptr);
    std::string counts;
    std::vector<CountryList> countries;
    for (const auto& g : got) {
        auto list = check(g.file, g.url, names, options.maxRows);
        list.rankWithinBuckets(&worldList);
        counts += (counts.empty() ? "" : ", ") + g.code + " " + std::to_string(list.size());
        countries.push_back(
            {g.code, countryNames.find(g.code) ? *countryNames.find(g.code) : g.code, std::move(list)});
    }
    // What was parsed and ranked is kept, so that a start maps it instead of doing it again;
    // checkStarts then opens it as a start would.
    progress.indexing();
    const auto worldSize = worldList.size();
    {
        const RankStore store(std::move(worldList), std::move(countries));
        try {
            writeIndex(store, folder.path() / indexFileName);
        } catch (const IndexError& e) {
            throw UpdateError((folder.path() / indexFileName).string() + ": " + e.what());
        } catch (const std::system_error& e) {
            cannotWrite(folder.path() / indexFileName, e.code().value());
        }
    }

    const std::string date = isoDay(today);
    std::string months;
    for (const auto& g : got) {
        if (months.find(dashed(g.month)) == std::string::npos)
            months += (months.empty() ? "" : ", ") + dashed(g.month);
    }
    {
        std::ofstream info(folder.path() / "info.txt");
        info << "# written by quorvane-rankd --update\n"
             << "date=" << date << "\n"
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
            cannotWrite(folder.path() / "info.txt", errno);
    }
    checkStarts(options, countryNames, folder.path(), got.size());
    folder.install(target);
    progress.done(target);
    std::cerr << "quorvane-rankd: downloaded the lists of " << date << " into " << target.string() << ": "
              << worldSize << " world ranks (Tranco) and " << got.size() << " country lists (CrUX " << months
              << ": " << counts << ")\n";
}

} // namespace rankd
