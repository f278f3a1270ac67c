// SPDX-License-Identifier: GPL-3.0-or-later
#include "httpclient.h"

#include "curlhandles.h"
#include "logic/bodydecode.h"

#include <curl/curl.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string_view>

namespace {

using EasyHandle = common::CurlEasy;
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

// Attaches a transfer to a multi handle for the object's lifetime.
class Attached
{
public:
    Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy)
    {
        if (const CURLMcode rc = curl_multi_add_handle(multi, easy); rc != CURLM_OK)
            throw HttpError(std::string("libcurl refused the transfer: ") + curl_multi_strerror(rc));
    }
    ~Attached() { curl_multi_remove_handle(multi_, easy_); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    CURLM* const multi_;
    CURL* const easy_;
};

// Drives the one transfer on `multi` to its end, as curl_easy_perform would, and gives its result.
CURLcode perform(CURLM* multi, CURL* easy)
{
    const Attached attached(multi, easy);
    for (;;) {
        int running = 0;
        if (const CURLMcode rc = curl_multi_perform(multi, &running); rc != CURLM_OK)
            throw HttpError(std::string("libcurl transfer failed: ") + curl_multi_strerror(rc));
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result;
        }
        // libcurl shortens the wait to its own next time-out.
        if (const CURLMcode rc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr); rc != CURLM_OK)
            throw HttpError(std::string("libcurl wait failed: ") + curl_multi_strerror(rc));
    }
}

} // namespace

void HttpHandleCache::MultiDeleter::operator()(void* multi) const noexcept
{
    curl_multi_cleanup(static_cast<CURLM*>(multi));
}

HttpHandleCache::HttpHandleCache(std::size_t keep) : keep_(keep) {}

HttpHandleCache::~HttpHandleCache() = default;

std::size_t HttpHandleCache::idle() const
{
    const std::lock_guard lock(mutex_);
    return idle_.size();
}

HttpHandleCache::Multi HttpHandleCache::take()
{
    {
        const std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            Multi multi = std::move(idle_.back());
            idle_.pop_back();
            return multi;
        }
    }
    return Multi(curl_multi_init());
}

void HttpHandleCache::give(Multi multi)
{
    Multi surplus; // closed once the lock is released
    const std::lock_guard lock(mutex_);
    if (idle_.size() < keep_)
        idle_.push_back(std::move(multi));
    else
        surplus = std::move(multi);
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

    // libcurl writes Host first, then the lines above in their order.
    EasyHandle easy(curl_easy_init());
    if (!easy)
        throw HttpError("libcurl handle could not be created");
    transfer.easy = easy.get();
    CURL* const h = easy.get();
    set(h, CURLOPT_URL, url.c_str());
    set(h, CURLOPT_PROTOCOLS_STR, "http");
    set(h, CURLOPT_NOSIGNAL, 1L); // worker threads: no SIGALRM for name look-ups
    set(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(h, CURLOPT_HTTPHEADER, headers.get());
    set(h, CURLOPT_CONNECT_TO, connectTo.get());
    set(h, CURLOPT_PROXY, ""); // ignore http_proxy and friends from the environment
    set(h, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    // Each look-up stands alone, also on a kept multi handle: a connection of its own, and the host
    // name resolved afresh rather than taken from an earlier look-up.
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

    HttpHandleCache ownCache(0);
    HttpHandleCache& cache = options_.handles ? *options_.handles : ownCache;
    HttpHandleCache::Multi multi = cache.take();
    if (!multi)
        throw HttpError("libcurl multi handle could not be created");

    transfer.lastByte = Clock::now();
    const CURLcode rc = perform(multi.get(), h);
    // Detached by now, whatever the transfer did, so the handle is as good as new.
    cache.give(std::move(multi));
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
