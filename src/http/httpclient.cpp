// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/httpclient.h"

#include "curlhandles.h"
#include "lookup/bodydecode.h"

#include <QScopeGuard>

#include <curl/curl.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace {

using HeaderList = common::CurlSlist;
using Clock = std::chrono::steady_clock;

// What the callbacks share with Get; they record failures here instead of throwing through libcurl.
struct Transfer
{
    explicit Transfer(const HttpOptions& o) : options(o) {}

    const HttpOptions& options;
    CURL* easy = nullptr;
    std::string body;
    std::size_t headerBytes = 0;
    Clock::time_point lastByte = Clock::now();
    std::string failure;
};

void fail(Transfer& transfer, std::string_view why) noexcept
{
    try {
        if (transfer.failure.empty())
            transfer.failure = why;
    } catch (...) {
        // Out of memory for the message: the transfer still ends, with libcurl's own error.
    }
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer.lastByte = Clock::now();
    // Counted here because CURLOPT_MAXFILESIZE does not stop a chunked body.
    if (bytes > transfer.options.maxBodyBytes - transfer.body.size()) {
        fail(transfer, "reply body too large");
        return 0;
    }
    try {
        transfer.body.append(data, bytes);
    } catch (...) {
        fail(transfer, "out of memory for the reply body");
        return 0;
    }
    return bytes;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    transfer.lastByte = Clock::now();
    transfer.headerBytes += bytes;
    if (transfer.headerBytes > transfer.options.maxHeaderBytes) {
        fail(transfer, "reply headers too large");
        return 0;
    }
    const std::string_view line(data, bytes);
    if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        // A final status outside 2xx fails at once: its body is of no use.
        if (status > 299) {
            fail(transfer, "HTTP status " + std::to_string(status));
            return 0;
        }
    }
    return bytes;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept
{
    auto& transfer = *static_cast<Transfer*>(user);
    try {
        if (transfer.options.abortRequested && transfer.options.abortRequested()) {
            fail(transfer, "transfer aborted");
            return 1;
        }
    } catch (...) {
        fail(transfer, "abort check failed");
        return 1;
    }
    if (Clock::now() - transfer.lastByte > std::chrono::milliseconds(transfer.options.stallTimeoutMs)) {
        fail(transfer, "transfer stalled");
        return 1;
    }
    return 0;
}

template <typename Lines> HeaderList makeList(const Lines& lines)
{
    HeaderList list;
    for (const auto& line : lines) {
        curl_slist* grown = curl_slist_append(list.get(), std::string(line).c_str());
        if (!grown)
            throw HttpError("out of memory for a libcurl list");
        static_cast<void>(list.release()); // the same list, one line longer
        list.reset(grown);
    }
    return list;
}

template <typename Value> void set(CURL* easy, CURLoption option, Value value)
{
    if (const CURLcode rc = curl_easy_setopt(easy, option, value); rc != CURLE_OK)
        throw HttpError(std::string("libcurl option refused: ") + curl_easy_strerror(rc));
}

} // namespace

void HttpHandleCache::EasyDeleter::operator()(void* easy) const noexcept
{
    curl_easy_cleanup(static_cast<CURL*>(easy));
}

HttpHandleCache::HttpHandleCache(std::size_t keep) : keep_(keep) {}

HttpHandleCache::~HttpHandleCache() = default;

HttpHandleCache::Easy HttpHandleCache::take()
{
    Easy easy;
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            easy = std::move(idle_.back());
            idle_.pop_back();
        }
    }
    if (!easy)
        return Easy(curl_easy_init());
    curl_easy_reset(easy.get());
    return easy;
}

void HttpHandleCache::give(Easy easy)
{
    Easy surplus; // closed once the lock is released
    const std::lock_guard lock(mutex_);
    if (idle_.size() < keep_)
        idle_.push_back(std::move(easy));
    else
        surplus = std::move(easy);
}

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {}

HttpClient::~HttpClient() = default;

QString HttpClient::Get(const std::string& url)
{
    // Declared before the handle so that they outlive it.
    const HeaderList headers =
        makeList(std::initializer_list<const char*>{"Accept: text/html, */*", "Accept-Encoding: identity",
                                                    "User-Agent: Mozilla/3.0 (compatible; Indy Library)"});
    const HeaderList connectTo = makeList(options_.connectTo);
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer(options_);

    HttpHandleCache ownCache(0);
    HttpHandleCache& cache = options_.handles ? *options_.handles : ownCache;
    HttpHandleCache::Easy easy = cache.take();
    if (!easy)
        throw HttpError("libcurl handle could not be created");
    // Back to the cache however the transfer ends: a finished transfer leaves nothing behind that
    // the reset before the next one does not clear.
    const auto giveBack = qScopeGuard([&cache, &easy] { cache.give(std::move(easy)); });
    CURL* const h = easy.get();
    transfer.easy = h;

    // libcurl writes Host first, then the lines above in their order.
    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_PROTOCOLS_STR, "http");
    set(h, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(h, CURLOPT_HTTPHEADER, headers.get());
    set(h, CURLOPT_CONNECT_TO, connectTo.get());
    set(h, CURLOPT_PROXY, ""); // ignore http_proxy and friends from the environment
    set(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    // Each look-up stands alone, also on a kept handle: a connection of its own, and the host name
    // resolved afresh rather than taken from an earlier look-up.
    set(h, CURLOPT_FRESH_CONNECT, 1L);
    set(h, CURLOPT_FORBID_REUSE, 1L);
    set(h, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    set(h, CURLOPT_FOLLOWLOCATION, 0L);
    set(h, CURLOPT_HTTP_CONTENT_DECODING, 0L); // a gzip-labelled body is handed on as it came
    set(h, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
    set(h, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
    set(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
    set(h, CURLOPT_ERRORBUFFER, errorText);
    set(h, CURLOPT_WRITEFUNCTION, onBody);
    set(h, CURLOPT_WRITEDATA, &transfer);
    set(h, CURLOPT_HEADERFUNCTION, onHeader);
    set(h, CURLOPT_HEADERDATA, &transfer);
    set(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    set(h, CURLOPT_XFERINFODATA, &transfer);
    set(h, CURLOPT_NOPROGRESS, 0L);

    transfer.lastByte = Clock::now();
    const CURLcode rc = curl_easy_perform(h);
    if (!transfer.failure.empty())
        throw HttpError(transfer.failure);
    if (rc != CURLE_OK)
        throw HttpError(std::string(curl_easy_strerror(rc)) +
                        (errorText[0] ? std::string(": ") + errorText : ""));

    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299)
        throw HttpError("HTTP status " + std::to_string(status));
    if (status == 204)
        return {};
    const char* contentType = nullptr;
    curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
    return decodeBody(contentType ? std::string_view(contentType) : std::string_view(), transfer.body);
}
