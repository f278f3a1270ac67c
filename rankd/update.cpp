// SPDX-License-Identifier: GPL-3.0-or-later
#include "update.h"

#include "listset.h"
#include "ranklist.h"

#include <curl/curl.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <vector>

namespace rankd {
namespace {

// Far above the largest list (Tranco's zip is a few MB, a CrUX country list a few more).
constexpr curl_off_t downloadCap = curl_off_t{200} << 20;
constexpr int monthsToTry = 6;

struct EasyFree
{
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct FileClose
{
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The folder a set is built in; removed again unless it was put in place.
class BuildFolder
{
public:
    explicit BuildFolder(const std::filesystem::path& target)
    {
        std::filesystem::create_directories(target.parent_path());
        std::string pattern = (target.parent_path() / (target.filename().string() + ".new-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw UpdateError(target.parent_path().string() +
                              ": cannot make a folder to download into: " + std::strerror(errno));
        path_ = pattern;
    }
    ~BuildFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    BuildFolder(const BuildFolder&) = delete;
    BuildFolder& operator=(const BuildFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

    // Puts the folder in place of `target` in one step; the previous set is removed afterwards.
    void install(const std::filesystem::path& target)
    {
        std::error_code ec;
        if (std::filesystem::exists(target, ec)) {
            if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0)
                throw UpdateError(target.string() +
                                  ": cannot replace the previous lists: " + std::strerror(errno));
            // path_ now holds the previous set, which the destructor removes.
        } else {
            if (::rename(path_.c_str(), target.c_str()) != 0)
                throw UpdateError(target.string() +
                                  ": cannot put the lists in place: " + std::strerror(errno));
            path_.clear();
        }
    }

private:
    std::filesystem::path path_;
};

struct Transfer
{
    std::FILE* out = nullptr;
    curl_off_t written = 0;
    bool terminal = false;
    std::string label;
    std::chrono::steady_clock::time_point lastShown{};
};

std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const auto n = size * count;
    // Servers that send no length are held to the cap here; returning less stops the transfer.
    if (t.written + curl_off_t(n) > downloadCap)
        return 0;
    if (std::fwrite(data, 1, n, t.out) != n)
        return 0;
    t.written += curl_off_t(n);
    return n;
}

std::string mb(curl_off_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
    return text;
}

int showProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    const auto clock = std::chrono::steady_clock::now();
    if (t.terminal && clock - t.lastShown > std::chrono::milliseconds(200)) {
        t.lastShown = clock;
        std::cerr << "\r\033[K" << t.label << ": " << mb(now)
                  << (total > 0 ? " of " + mb(total) : std::string()) << std::flush;
    }
    return 0;
}

enum class Fetched
{
    ok,
    notFound
};

// One GET into `file`. A 404 is reported, not thrown, so older months can be tried.
Fetched fetch(const std::string& url, const std::filesystem::path& file, const std::string& label)
{
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy)
        throw UpdateError(url + ": cannot start a download (libcurl could not be set up)");
    std::unique_ptr<std::FILE, FileClose> out(std::fopen(file.c_str(), "wb"));
    if (!out)
        throw UpdateError(file.string() + ": cannot write: " + std::strerror(errno));
    Transfer transfer{out.get(), 0, ::isatty(STDERR_FILENO) == 1, label, {}};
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
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that moves less than 1 KB/s for a minute has stalled.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, downloadCap);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "quorvane-rankd");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &showProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    const auto result = curl_easy_perform(e);
    if (transfer.terminal)
        std::cerr << "\r\033[K" << std::flush;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (result == CURLE_HTTP_RETURNED_ERROR && status == 404)
        return Fetched::notFound;
    if (result == CURLE_WRITE_ERROR && transfer.written + CURL_MAX_WRITE_SIZE > downloadCap)
        throw UpdateError(url + ": refused: larger than " + mb(downloadCap));
    if (result != CURLE_OK) {
        std::string why = error[0] ? error : curl_easy_strerror(result);
        if (result == CURLE_HTTP_RETURNED_ERROR)
            why = "the server answered HTTP " + std::to_string(status);
        else if (result == CURLE_FILESIZE_EXCEEDED)
            why = "refused: larger than " + mb(downloadCap);
        throw UpdateError(url + ": " + printable(why, 200));
    }
    if (std::fflush(out.get()) != 0)
        throw UpdateError(file.string() + ": cannot write: " + std::strerror(errno));
    if (transfer.terminal)
        std::cerr << label << ": " << mb(transfer.written) << "\n";
    return Fetched::ok;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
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

// Loads a downloaded file to be sure it is a usable list, naming where it came from otherwise.
RankList check(const std::filesystem::path& file, const std::string& url, std::shared_ptr<NameTable> names)
{
    try {
        return RankList::load(file, {}, std::move(names));
    } catch (const ListError& e) {
        std::string why = e.what();
        const auto name = file.string() + ":";
        if (why.starts_with(name))
            why = why.substr(name.size() + (why.size() > name.size() && why[name.size()] == ' '));
        throw UpdateError(url + ": the download is not a usable list: " + why);
    }
}

} // namespace

void updateLists(const Options& options, const std::filesystem::path& target)
{
    BuildFolder folder(target);
    std::filesystem::create_directory(folder.path() / "country");

    const auto worldFile = folder.path() / "world.zip";
    if (fetch(options.trancoUrl, worldFile, "world list") == Fetched::notFound)
        throw UpdateError(options.trancoUrl + ": not found (HTTP 404)");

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
    for (const auto& code : options.updateCountries) {
        const auto file = folder.path() / "country" / (lower(code) + ".csv.gz");
        std::string tried;
        bool found = false;
        for (int back = 0; back < monthsToTry && !found; ++back) {
            const auto month = thisMonth - std::chrono::months(back);
            const auto url = options.cruxUrl + "/country/" + lower(code) + "/" + yyyymm(month) + ".csv.gz";
            if (fetch(url, file, code + " " + dashed(month)) == Fetched::ok) {
                got.push_back({code, month, url, file});
                found = true;
            }
            tried = url;
        }
        if (!found)
            throw UpdateError(tried + ": no " + code + " list for this month or the " +
                              std::to_string(monthsToTry - 1) + " before it (HTTP 404 for each)");
    }

    // Every file must parse before the set may replace the one in use.
    const auto names = std::make_shared<NameTable>();
    auto world = check(worldFile, options.trancoUrl, names);
    std::string counts;
    for (const auto& g : got) {
        auto list = check(g.file, g.url, names);
        list.rankWithinBuckets(&world);
        counts += (counts.empty() ? "" : ", ") + g.code + " " + std::to_string(list.size());
    }

    const std::string date = [&] {
        const std::chrono::year_month_day d{today};
        char text[16];
        std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()),
                      unsigned(d.day()));
        return std::string(text);
    }();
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
             << "world=" << options.trancoUrl << "\n";
        for (const auto& g : got)
            info << "country." << g.code << "=" << g.url << "\n";
        if (!info.flush())
            throw UpdateError((folder.path() / "info.txt").string() + ": cannot write");
    }
    folder.install(target);
    std::cerr << "quorvane-rankd: downloaded the lists of " << date << " into " << target.string() << ": "
              << world.size() << " world ranks (Tranco) and " << got.size() << " country lists (CrUX "
              << months << ": " << counts << ")\n";
}

} // namespace rankd
