// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "curlglobal.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

struct HttpOptions
{
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    long stallTimeoutMs = 15000; // transfer ends early when no byte arrives for this long
    std::size_t maxBodyBytes = 4 * 1024 * 1024;
    std::size_t maxHeaderBytes = 64 * 1024;
    std::function<bool()> abortRequested; // polled from libcurl's progress callback; true ends the transfer
    // Test seam: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" reaches a loopback peer under another URL host.
    std::vector<std::string> connectTo;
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
