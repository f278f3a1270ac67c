// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "curlglobal.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class HttpHandleCache;

struct HttpOptions
{
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    long stallTimeoutMs = 15000; // transfer ends early when no byte arrives for this long
    // A rank reply is under 1 KB. Its text can end up whole in one result line, whose layout costs
    // about the square of its length: at 8 KiB some 10 ms, at 1 MB most of a minute.
    std::size_t maxBodyBytes = 8 * 1024;
    std::size_t maxHeaderBytes = 64 * 1024;
    std::function<bool()> abortRequested; // polled from libcurl's progress callback; true ends the transfer
    // Test seam: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" reaches a loopback peer under another URL host.
    std::vector<std::string> connectTo;
    // Where transfers leave their libcurl handle for the next one; none builds one per transfer.
    std::shared_ptr<HttpHandleCache> handles;
};

// libcurl easy handles kept between transfers and reset before each. A handle keeps what libcurl
// builds for its first transfer (a wake-up socket pair and its tables), which at thousands of short
// look-ups a second is a good part of each. Any thread may use it.
class HttpHandleCache
{
public:
    // Keeps at most `keep` idle handles, two descriptors each; more are closed as they come back.
    explicit HttpHandleCache(std::size_t keep = 32);
    ~HttpHandleCache();
    HttpHandleCache(const HttpHandleCache&) = delete;
    HttpHandleCache& operator=(const HttpHandleCache&) = delete;

private:
    friend class HttpClient;
    friend struct HttpHandleCacheProbe; // tests count the idle handles
    struct EasyDeleter
    {
        void operator()(void* easy) const noexcept;
    };
    using Easy = std::unique_ptr<void, EasyDeleter>;

    // A kept handle with every option back at its default, or a new one; null when libcurl cannot
    // make one.
    Easy take();
    void give(Easy easy);

    const std::size_t keep_;
    mutable std::mutex mutex_;
    std::vector<Easy> idle_;
};

class HttpError : public std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// One plain HTTP/1.1 GET per call, on a fresh IPv4 connection without proxy, with exactly the header
// lines Host, Accept, Accept-Encoding and User-Agent. Use from one thread at a time.
class HttpClient
{
public:
    explicit HttpClient(HttpOptions options = {});
    ~HttpClient();

    // The body of a final 2xx reply decoded to text (204 gives ""); throws HttpError on every failure,
    // any other status included.
    QString Get(const std::string& url);

private:
    HttpOptions options_;
};
