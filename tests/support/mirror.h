// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mhdhandles.h"

#include <microhttpd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace rankdtest {

// The PEM texts of a certificate and its private key, for a mirror that speaks HTTPS.
struct TlsIdentity
{
    std::string certificate;
    std::string key;
};

// How a file that may be asked for in parts is served.
struct Resumable
{
    std::string etag;         // sent as ETag when not empty
    std::string lastModified; // sent as Last-Modified when not empty
    bool ranges = true;       // says Accept-Ranges: bytes and answers "Range: bytes=N-"
    // The first answer breaks the connection after this many bytes (0: never), and from then on
    // the file is `changedTo` with the ETag `changedEtag`, when that is not empty.
    std::size_t dropAfter = 0;
    std::string changedTo;
    std::string changedEtag;
};

// The range headers of one request, as the mirror received them.
struct RangeAsked
{
    std::string path;
    std::string range;   // empty when none
    std::string ifRange; // empty when none
};

// A loopback HTTP server standing in for the list archives: serves the files it is given, 404 for
// anything else, and remembers every path asked for. Stops when destroyed.
class Mirror
{
public:
    // With `tls`, HTTPS only.
    explicit Mirror(const TlsIdentity* tls = nullptr);
    ~Mirror();
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    void serve(const std::string& path, std::string body, unsigned status = 200);
    // Serves `size` bytes of list rows made as they are sent, with or without saying the length.
    void serveGenerated(const std::string& path, std::uint64_t size, bool sayLength);
    // Serves rows slowly, a little every 50 ms, for a transfer that is still going when stopped.
    void serveSlowly(const std::string& path);
    // Serves `body` with its length, `bytesPerTick` bytes every 50 ms: a download that takes a while
    // and then ends, for a progress to watch.
    void servePaced(const std::string& path, std::string body, std::size_t bytesPerTick);
    // Serves `body` as `how` says, with ranges when it allows them.
    void serveResumable(const std::string& path, std::string body, Resumable how);
    // Every request is answered with `status` (a mirror that is down).
    void failEverything(unsigned status);
    std::vector<RangeAsked> rangesAsked() const;
    // Sends a Last-Modified header with `path`.
    void setLastModified(const std::string& path, std::string httpDate);
    void remove(const std::string& path);
    // Answers `path` with a 302 to `location`.
    void redirect(const std::string& path, std::string location);
    std::vector<std::string> requests() const;
    std::string url(const std::string& path) const;

private:
    MHD_Response* resumableResponse(MHD_Connection* connection, const std::string& path, unsigned& status);
    static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, size_t* uploadDataSize,
                             void** requestState);

    mutable std::mutex mutex_;
    std::map<std::string, std::pair<unsigned, std::string>> files_;
    std::map<std::string, std::pair<std::uint64_t, bool>> generated_;
    std::map<std::string, std::pair<std::string, std::size_t>> paced_;
    std::map<std::string, std::string> lastModified_;
    std::map<std::string, std::string> redirects_;
    std::map<std::string, std::pair<std::string, Resumable>> resumable_;
    std::vector<RangeAsked> rangesAsked_;
    unsigned failAll_ = 0;
    std::string scheme_ = "http";
    std::vector<std::string> slow_;
    std::vector<std::string> requests_;
    std::uint16_t port_ = 0;
    common::MhdDaemon daemon_;
};

} // namespace rankdtest
