// SPDX-License-Identifier: GPL-3.0-or-later
#include "download.h"

#include "ascii.h"
#include "curlhandles.h"
#include "listfile.h"
#include "platform/cfile.h"
#include "platform/systemnet.h"

#include <curl/curl.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace rankd {

// What a response said that a resumed request needs: a validator for If-Range, and whether the
// server takes byte ranges at all.
struct Validator
{
    std::string etag;
    std::string lastModified;
    bool ranges = false;

    // A weak ETag may not guard a range (RFC 9110, 13.1.5); the date then may.
    std::string ifRange() const
    {
        // `W/"a1"` is passed over for Last-Modified, while `"a1"` is used as it stands. With
        // neither at hand the result is empty, and resumable() then says no.
        if (!etag.empty() && !etag.starts_with("W/"))
            return etag;
        return lastModified;
    }
    bool resumable() const { return ranges && !ifRange().empty(); }
};

// State shared by the libcurl callbacks and Downloader. One Transfer lives through all the
// requests made for a file: performResuming() sets `base` before each of them, readHeader() fills
// `status` and the validators, writeBody() advances `written`, and fetch() reads the outcome.
struct Transfer
{
    std::FILE* out = nullptr;
    // Counts only the bytes that belong to the file now. After a restart the file on disk may be
    // longer than this until fetch() cuts it.
    curl_off_t written = 0; // in the file
    curl_off_t base = 0;    // in the file when this request began
    // The errno of a short fwrite. writeBody() also stops a transfer at the size cap, with the
    // same libcurl result, and a zero here is what tells the two apart.
    int writeError = 0;
    Progress* progress = nullptr;
    const StopRequest* stop = nullptr;
    curl_off_t total = 0;
    long status = 0;      // of the response coming in
    bool restart = false; // a whole file came for a range: it replaces what is in the file
    Validator heard;      // of the response coming in
    // Kept apart from `heard` because If-Range must name the version whose bytes are already in
    // the file, not whatever a later response describes.
    Validator first;      // of the response the file began with
};

namespace {

// Far above the largest list (Tranco's zip is a few MB, a CrUX country list a few more).
constexpr curl_off_t downloadCap = curl_off_t{200} << 20;
// A transfer cut off again and again is not worth more tries.
constexpr int resumesAllowed = 5;

// Units of 2^20 bytes with one decimal: 1572864 gives "1.5 MB".
std::string mb(long long bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1 << 20));
    return text;
}

// libcurl calls this for each piece of the body. Any return other than the full size ends the
// transfer with CURLE_WRITE_ERROR, which fetch() sorts out through `writeError` and `written`.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const auto n = size * count;
    if (t.restart) {
        // The file changed since the part in the file (If-Range failed): all of it comes again.
        t.restart = false;
        // Rewinding does not shorten the file. If the new version is smaller, the old tail stays
        // behind it until fetch() resizes the file to `written`.
        std::rewind(t.out);
        t.written = 0;
        t.base = 0;
        // Later range requests must be tied to the version now being written.
        t.first = t.heard;
    }
    // Servers that send no length are held to the cap here; returning less stops the transfer.
    if (t.written + curl_off_t(n) > downloadCap)
        return 0;
    if (std::fwrite(data, 1, n, t.out) != n) {
        t.writeError = errno;
        return 0;
    }
    // Added only after the whole piece was taken, since the next range request starts at this
    // offset.
    t.written += curl_off_t(n);
    return n;
}

// The trimmed value of header `name` in `line`, or an empty view when the line is another header
// or has no value. Only the line's side is lowered, so `name` must be given in lower case: "ETag:
// x\r\n" asked for "etag" gives "x".
std::string_view headerValue(std::string_view line, std::string_view name)
{
    if (line.size() <= name.size() || line[name.size()] != ':' ||
        common::lowerAscii(line.substr(0, name.size())) != name)
        return {};
    return common::trim(line.substr(name.size() + 1), " \t\r\n");
}

// libcurl passes one complete header line per call, the status line and the closing blank line
// included, for each response in turn.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // Each response of a redirect chain starts afresh.
        t.heard = {};
        // The three characters after the first space are the status: "HTTP/1.1 206 Partial
        // Content" has its space at 8, so characters 9 to 11 give 206. A line without a space
        // counts as status 0.
        const auto space = line.find(' ');
        t.status =
            space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (const auto etag = headerValue(line, "etag"); !etag.empty()) {
        t.heard.etag = std::string(etag);
    } else if (const auto date = headerValue(line, "last-modified"); !date.empty()) {
        t.heard.lastModified = std::string(date);
    } else if (const auto ranges = headerValue(line, "accept-ranges"); !ranges.empty()) {
        t.heard.ranges = common::lowerAscii(ranges) == "bytes";
    } else if (line == "\r\n" || line == "\n") {
        if (t.base > 0 && t.status == 200)
            t.restart = true;
        // A successful answer to a request from byte 0 is the version the file begins with.
        // Requiring 2xx keeps the validators of a redirect or an error page out of `first`.
        if (t.base == 0 && t.status >= 200 && t.status < 300)
            t.first = t.heard;
    }
    return size * count;
}

// libcurl counts only the current request, so what the file already held is added to both figures:
// 3 MB kept and 7 MB announced for the rest show as a total of 10 MB. Once a whole file is known
// to be coming instead, the old part no longer counts. An unannounced length arrives as 0 and
// stays 0, meaning unknown.
int showProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto& t = *static_cast<Transfer*>(user);
    const auto base = t.restart ? 0 : t.base;
    t.total = total > 0 ? base + total : 0;
    t.progress->bytes(base + now, t.total);
    // Non-zero ends the transfer (CURLE_ABORTED_BY_CALLBACK).
    return t.stop->requested() ? 1 : 0;
}

// Cut off midway, so that a range request may fetch the rest.
bool cutOff(CURLcode result)
{
    // A timeout is listed because a stalled connection reports it too. When it is the file's time
    // limit that ran out, performResuming() sees no time left and does not ask again.
    switch (result) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_OPERATION_TIMEDOUT:
        return true;
    default:
        return false;
    }
}

// Sets what does not change between the requests of one file. libcurl copies the strings given
// here, but it keeps the pointer `error`, so that buffer needs CURL_ERROR_SIZE bytes and must
// outlive the transfers.
void setCommonOptions(CURL* e, const Options& options, const std::string& url, char* error)
{
    const bool secure = url.starts_with("https://");
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which do not mix with several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects may go up to HTTPS, never down from it.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 demands that the certificate names the host asked for, on top of the chain check above.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, downloadTlsOptions());
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_OPTIONS, downloadTlsOptions());
    if (options.cacert) {
        curl_easy_setopt(e, CURLOPT_CAINFO, options.cacert->string().c_str());
        curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, options.cacert->string().c_str());
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer that moves less than 1 KB/s for a minute has stalled.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
    // Refuses at once a file whose announced length is over the cap; writeBody() holds the cap
    // when none is announced.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, downloadCap);
    // Turns statuses of 400 and up into CURLE_HTTP_RETURNED_ERROR, so an error page is not written
    // into the file. The 404 and 416 handling further down depends on this code.
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    // Without this, CURLINFO_FILETIME_T stays at -1 and fetch() has no date to give.
    curl_easy_setopt(e, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "quorvane-rankd");
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &showProgress);
    // The progress callback is off by default, and it is also the way a stop request reaches a
    // running transfer.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
}

void setProxy(CURL* e, const ProxyUse& proxy)
{
    if (!proxy.setOnHandle)
        return; // libcurl reads the environment's proxy variables itself
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.url.c_str());
    if (!proxy.noProxy.empty())
        curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.noProxy.c_str());
}

// Rounds towards zero and goes negative once `end` has passed, so callers test for <= 0: 0.9 ms
// left already counts as none.
long millisecondsTo(std::chrono::steady_clock::time_point end)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count());
}

// The failure of a request in the words the message gives.
[[noreturn]] void throwFailure(CURL* e, CURLcode result, const std::string& url, const char* error,
                               const ProxyUse& proxy)
{
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    const bool secure = url.starts_with("https://");
    // An HTTPS request may be redirected to HTTPS only, so this code can come from a refused
    // redirect. The effective URL then tells whether plain HTTP was the target.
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
    // The buffer holds the more precise text but may be empty, and then the general text for the
    // code serves.
    std::string why = error[0] ? error : curl_easy_strerror(result);
    if (result == CURLE_HTTP_RETURNED_ERROR)
        why = "the server answered HTTP " + std::to_string(status);
    else if (result == CURLE_FILESIZE_EXCEEDED)
        why = "refused: larger than " + mb(downloadCap);
    // An HTTP status means that an answer came back, so the proxy is named only for failures of
    // the connection or transfer.
    if (!proxy.url.empty() && result != CURLE_HTTP_RETURNED_ERROR)
        why += " (through the proxy " + shownProxy(proxy.url) + ")";
    throw UpdateError(url + ": " + printable(why, 300));
}

} // namespace

void cannotWrite(const std::filesystem::path& file, int error)
{
    // The folder being built goes with the failure: name the one it was in, which the user can free.
    auto folder = file.parent_path();
    // Climbs from the file's folder to the root. For /data/lists.new-1/a.zip the folder
    // /data/lists.new-1 matches and /data is named; when no folder matches, the file's own is.
    for (auto up = folder; up.has_relative_path() && up != up.parent_path(); up = up.parent_path()) {
        if (up.filename().string().find(".new-") != std::string::npos) {
            folder = up.parent_path();
            break;
        }
    }
    throw UpdateError(folder.string() + ": cannot write the download: " +
                      (error == ENOSPC ? std::string("no space left on device") : std::strerror(error)));
}

Progress::Progress(bool lines, std::size_t files)
    : lines_(lines), terminal_(::isatty(STDERR_FILENO) == 1), files_(files)
{
}

void Progress::file(std::size_t k, const std::string& what, const std::string& url)
{
    k_ = k;
    label_ = "file " + std::to_string(k) + " of " + std::to_string(files_) + ", " + what;
    // Clears the time of the last report, so that the first figures for the new file are not held
    // back by the one before.
    shown_ = {};
    if (lines_)
        say("file " + std::to_string(k) + " " + std::to_string(files_) + " " + url);
}

// Reports at most about five times a second, since libcurl calls back far more often. `last`
// passes the limit, so the final size is shown, and ends the terminal line.
void Progress::bytes(long long now, long long total, bool last)
{
    const auto clock = std::chrono::steady_clock::now();
    if (!last && clock - shown_ < std::chrono::milliseconds(200))
        return;
    shown_ = clock;
    if (terminal_) {
        // Back to column 0 and erase to the end of the line, so each report overwrites the one
        // before.
        std::cerr << "\r\033[K" << label_ << ": " << mb(now)
                  << (total > 0 ? " of " + mb(total) : std::string()) << (last ? "\n" : "") << std::flush;
    }
    if (lines_)
        say("bytes " + std::to_string(k_) + " " + std::to_string(files_) + " " + std::to_string(now) + " " +
            (total > 0 ? std::to_string(total) : std::string("unknown")));
}

void Progress::clearLine() const
{
    if (terminal_)
        std::cerr << "\r\033[K" << std::flush;
}

void Progress::proxy(const ProxyUse& use)
{
    const std::string line =
        "proxy " + (use.url.empty() ? std::string("none") : shownProxy(use.url)) + " " + use.from;
    // fetch() reports the proxy for each file, and only a change is worth a line. `proxy_` starts
    // empty, so the first report gets through.
    if (line == proxy_)
        return;
    proxy_ = line;
    if (terminal_ && !use.url.empty())
        std::cerr << "downloading through the proxy " << shownProxy(use.url) << " (" << use.from << ")"
                  << std::endl;
    if (lines_)
        say(line);
}

void Progress::kept(const std::string& code, const std::string& month)
{
    if (lines_)
        say("kept " + code + " " + month);
}

void Progress::leftOut(const std::string& code)
{
    if (lines_)
        say("left-out " + code);
}

void Progress::checking()
{
    if (terminal_)
        std::cerr << "checking the lists ..." << std::endl;
    if (lines_)
        say("checking");
}

void Progress::indexing()
{
    if (terminal_)
        std::cerr << "indexing the lists ..." << std::endl;
    if (lines_)
        say("indexing");
}

void Progress::shortWorld(std::size_t fresh, std::size_t inUse)
{
    if (lines_)
        say("short-world " + std::to_string(fresh) + " " + std::to_string(inUse));
}

void Progress::done(const std::filesystem::path& target)
{
    if (lines_)
        say("done " + target.string());
}

void Progress::say(const std::string& line) const
{
    // Flushed line by line, because standard output to a pipe is block-buffered and the reading
    // program would get its events late.
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The update's clock starts here, when the object is made. `end_` is computed from `update_`, so
// `update_` must stay declared before it.
TimeLimits::TimeLimits(const Options& options)
    : file_(options.fileTimeLimit), update_(options.updateTimeLimit),
      end_(std::chrono::steady_clock::now() + std::chrono::seconds(update_))
{
}

std::chrono::steady_clock::time_point TimeLimits::fileEnd(const std::string& url) const
{
    const auto now = std::chrono::steady_clock::now();
    if (now >= end_)
        updateTimeUp(url);
    // The sooner of the two limits: with 40 s of the update left and 300 s allowed for a file, the
    // file gets 40 s.
    return std::min(end_, now + std::chrono::seconds(file_));
}

void TimeLimits::timeUp(const std::string& url, std::chrono::steady_clock::time_point fileEnd) const
{
    // fileEnd() returns `end_` itself when the update's limit is the sooner one, so equality here
    // means that the update ran out of time, not the file.
    if (fileEnd >= end_)
        updateTimeUp(url);
    throw UpdateError(url + ": stopped: not downloaded within " + std::to_string(file_) +
                      " s, the time limit for one file (--file-time-limit)");
}

void TimeLimits::updateTimeUp(const std::string& url) const
{
    throw UpdateError(url + ": stopped: the update did not finish within " + std::to_string(update_) +
                      " s, its time limit (--update-time-limit)");
}

// `failed_` takes its size from `bases_` after the move into it, which relies on `bases_` being
// declared first.
Mirrors::Mirrors(std::vector<std::string> bases) : bases_(std::move(bases)), failed_(bases_.size(), false) {}

// Two passes, first the mirrors that have not failed, then those that have, each in the given
// order: of 0, 1, 2 with 0 failed, the result is 1, 2, 0. The caller gets its own list, so marking
// a failure while walking it changes only the next call.
std::vector<std::size_t> Mirrors::order() const
{
    std::vector<std::size_t> order;
    for (const bool failedBefore : {false, true}) {
        for (std::size_t i = 0; i < bases_.size(); ++i) {
            if (failed_[i] == failedBefore)
                order.push_back(i);
        }
    }
    return order;
}

// Keeps references to all four, so they must outlive the Downloader.
Downloader::Downloader(const Options& options, Progress& progress, const TimeLimits& limits,
                       const StopRequest& stop)
    : options_(options), progress_(progress), limits_(limits), stop_(stop)
{
}

// The checks after the transfer go from the particular to the general: a stop, a 404, a disk
// error, the cap and the time limit each have their own outcome, and throwFailure() words the
// rest.
FetchResult Downloader::fetch(const std::string& url, const std::filesystem::path& file)
{
    const auto fileEnd = limits_.fileEnd(url);
    common::CurlEasy easy(curl_easy_init());
    if (!easy)
        throw UpdateError(url + ": cannot start a download (libcurl could not be set up)");
    // "wb" empties the file, so nothing that an earlier mirror left in it survives.
    const UniqueFile out = openFile(file, "wb");
    if (!out)
        cannotWrite(file, errno);
    Transfer transfer;
    transfer.out = out.get();
    transfer.progress = &progress_;
    transfer.stop = &stop_;
    char error[CURL_ERROR_SIZE] = "";
    CURL* e = easy.get();
    setCommonOptions(e, options_, url, error);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    const auto proxy = proxyFor(options_, url);
    progress_.proxy(proxy);
    setProxy(e, proxy);

    const auto result = performResuming(e, transfer, url, file, fileEnd);
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK)
        progress_.clearLine();
    // showProgress() aborts only once a stop is requested, so check() throws here.
    if (result == CURLE_ABORTED_BY_CALLBACK)
        stop_.check();
    if (result == CURLE_HTTP_RETURNED_ERROR && status == 404)
        return {Fetched::notFound, {}};
    if (result == CURLE_WRITE_ERROR && transfer.writeError != 0)
        cannotWrite(file, transfer.writeError);
    // `written` leaves out the refused piece, which is at most CURL_MAX_WRITE_SIZE (16384) bytes.
    // A cap stop therefore leaves `written` within one piece of the cap of 209715200.
    if (result == CURLE_WRITE_ERROR && transfer.written + CURL_MAX_WRITE_SIZE > downloadCap)
        throw UpdateError(url + ": refused: larger than " + mb(downloadCap));
    // The stall limit reports the same code, sooner.
    if (result == CURLE_OPERATION_TIMEDOUT && millisecondsTo(fileEnd) <= 100)
        limits_.timeUp(url, fileEnd);
    if (result != CURLE_OK)
        throwFailure(e, result, url, error, proxy);
    // Buffered bytes must reach the file before its size is compared below, and a full disk may
    // show only now.
    if (std::fflush(out.get()) != 0)
        cannotWrite(file, errno);
    // A changed file sent whole after a cut-off may be shorter than the part it replaced.
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) != std::uintmax_t(transfer.written) && !ec)
        std::filesystem::resize_file(file, std::uintmax_t(transfer.written), ec);
    progress_.bytes(transfer.written, transfer.total, true);
    curl_off_t filetime = -1;
    curl_easy_getinfo(e, CURLINFO_FILETIME_T, &filetime);
    FetchResult fetched;
    // -1 stands for a date the server did not give, and `modified` then stays empty. Otherwise the
    // time of day is dropped, in UTC.
    if (filetime > 0)
        fetched.modified =
            std::chrono::floor<std::chrono::days>(std::chrono::system_clock::from_time_t(filetime));
    return fetched;
}

// Repeats the request until it succeeds, fails for good or runs out of tries or time, and returns
// the last result for fetch() to judge. The file position and `written` carry over from one
// request to the next.
CURLcode Downloader::performResuming(CURL* e, Transfer& transfer, const std::string& url,
                                     const std::filesystem::path& file,
                                     std::chrono::steady_clock::time_point fileEnd)
{
    common::CurlSlist headers;
    for (int resumes = 0;; ++resumes) {
        const long left = millisecondsTo(fileEnd);
        if (left <= 0)
            limits_.timeUp(url, fileEnd);
        // The limit applies to each curl_easy_perform(), so every try gets only what remains. Zero
        // would mean no limit at all to libcurl, which the check above rules out.
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, left);
        // Held separately because writeBody() may set both `written` and `base` back to 0 during
        // the request.
        const auto before = transfer.written;
        transfer.base = transfer.written;
        const auto result = curl_easy_perform(e);
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        // A server that cannot give the rest gives all of it again.
        const bool unsatisfiable = result == CURLE_HTTP_RETURNED_ERROR && status == 416 && transfer.base > 0;
        // Asking again needs a fault of the connection, more bytes than before this try and a
        // validator to tie the range to. A try that brought nothing ends the loop.
        const bool resume = cutOff(result) && transfer.written > before && transfer.first.resumable();
        // `resumes` runs from 0 to 5, so a file gets six requests at most.
        if ((!resume && !unsatisfiable) || resumes >= resumesAllowed || millisecondsTo(fileEnd) <= 0)
            return result;
        progress_.clearLine();
        if (std::fflush(transfer.out) != 0)
            cannotWrite(file, errno);
        // Starts over from byte 0 with a plain request. Range and the extra header must both go,
        // or the handle would send them again; the next round sets `base` to 0, so a second 416
        // cannot lead back here.
        if (unsatisfiable) {
            std::rewind(transfer.out);
            transfer.written = 0;
            curl_easy_setopt(e, CURLOPT_RANGE, nullptr);
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
            continue;
        }
        // The rest, but only of the very file begun: If-Range has the server send all of a changed
        // file instead.
        curl_easy_setopt(e, CURLOPT_RANGE, (std::to_string(transfer.written) + "-").c_str());
        // libcurl does not copy header lists, so `headers` is declared outside the loop to live
        // through the next request. After 1048576 bytes the range is "1048576-", everything from
        // that offset on.
        headers.reset(curl_slist_append(nullptr, ("If-Range: " + transfer.first.ifRange()).c_str()));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
        std::cerr << "quorvane-rankd: " << url << ": cut off after " << mb(transfer.written)
                  << "; asking for the rest" << std::endl;
    }
}

// Each attempt writes the same `file` from its start, so only the last one tried leaves its
// content there.
FetchResult Downloader::fetchFromAny(Mirrors& mirrors,
                                     const std::function<std::string(const std::string&)>& urlAt,
                                     const std::filesystem::path& file, std::size_t k,
                                     const std::string& what, std::string& used)
{
    std::exception_ptr failure;
    bool notFound = false;
    for (const auto i : mirrors.order()) {
        const auto url = urlAt(mirrors.base(i));
        progress_.file(k, what, url);
        try {
            const auto got = fetch(url, file);
            // Set after a 404 as well, so it names a source only when the result is ok.
            used = url;
            if (got.fetched == Fetched::ok)
                return got;
            notFound = true;
        } catch (const UpdateError&) {
            failure = std::current_exception();
            // Only thrown failures move a mirror to the back; one that answers 404 keeps its place
            // for the next file.
            mirrors.failed(i);
        }
    }
    // One 404 outweighs the failures of other mirrors: if the first times out and the second has
    // no such file, the result is notFound and the caller may try something older. An empty mirror
    // list ends the same way.
    if (failure && !notFound)
        std::rethrow_exception(failure);
    return {Fetched::notFound, {}};
}

} // namespace rankd
