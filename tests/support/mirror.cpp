// SPDX-License-Identifier: GPL-3.0-or-later
#include "mirror.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rankdtest {

// Answers loopback HTTP or HTTPS requests from tables of scripted replies keyed by path. The
// setters fill the tables under the mutex; handle, on the daemon's own thread, looks the path up
// under the same mutex and builds the response. When several tables know a path, a mirror-wide
// failure wins, then a resumable file, slow rows, a paced body, generated rows and last a plain
// file. Slow, paced, generated and resumable bodies come from callbacks that run after handle has
// returned, so they take what they need from their argument or from constants.
Mirror::Mirror(const TlsIdentity* tls)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (tls) {
        scheme_ = "https";
        daemon_.reset(MHD_start_daemon(
            MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_TLS, 0, nullptr, nullptr, &Mirror::handle, this,
            MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_HTTPS_MEM_CERT,
            tls->certificate.c_str(), MHD_OPTION_HTTPS_MEM_KEY, tls->key.c_str(), MHD_OPTION_END));
    } else {
        daemon_.reset(MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD, 0, nullptr, nullptr, &Mirror::handle,
                                       this, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_CONNECTION_TIMEOUT,
                                       10u, MHD_OPTION_END));
    }
    if (!daemon_)
        throw std::runtime_error("the mirror did not start");
    // The address leaves its port at 0, so the system picks a free one, and it can only be read
    // back once the daemon is bound.
    port_ = MHD_get_daemon_info(daemon_.get(), MHD_DAEMON_INFO_BIND_PORT)->port;
}

// Members go in reverse order of declaration. daemon_ is declared last and so goes first, while
// the mutex and the tables its handler uses still exist; keep it last.
Mirror::~Mirror() = default;

void Mirror::serve(const std::string& path, std::string body, unsigned status)
{
    const std::lock_guard lock(mutex_);
    files_[path] = {status, std::move(body)};
    // A path that was a redirect would otherwise still get its Location header along with the new
    // body.
    redirects_.erase(path);
    // handle prefers generated and slow entries to files_, so they have to go for this body to be
    // seen.
    generated_.erase(path);
    std::erase(slow_, path);
}

void Mirror::serveGenerated(const std::string& path, std::uint64_t size, bool sayLength)
{
    const std::lock_guard lock(mutex_);
    files_.erase(path);
    generated_[path] = {size, sayLength};
}

void Mirror::serveSlowly(const std::string& path)
{
    const std::lock_guard lock(mutex_);
    files_.erase(path);
    slow_.push_back(path);
}

void Mirror::servePaced(const std::string& path, std::string body, std::size_t bytesPerTick)
{
    const std::lock_guard lock(mutex_);
    files_.erase(path);
    // A pace of 0 is raised to 1, as a reader that copies 0 bytes per call would never reach the
    // end.
    paced_[path] = {std::move(body), std::max<std::size_t>(bytesPerTick, 1)};
}

void Mirror::setLastModified(const std::string& path, std::string httpDate)
{
    const std::lock_guard lock(mutex_);
    lastModified_[path] = std::move(httpDate);
}

void Mirror::remove(const std::string& path)
{
    const std::lock_guard lock(mutex_);
    files_.erase(path);
    generated_.erase(path);
    paced_.erase(path);
    redirects_.erase(path);
}

void Mirror::redirect(const std::string& path, std::string location)
{
    const std::lock_guard lock(mutex_);
    // The 302 is an ordinary file entry, so handle finds its status and body by the usual lookup
    // and only adds the Location from redirects_.
    files_[path] = {302, "moved\n"};
    redirects_[path] = std::move(location);
}

void Mirror::serveResumable(const std::string& path, std::string body, Resumable how)
{
    const std::lock_guard lock(mutex_);
    files_.erase(path);
    generated_.erase(path);
    resumable_[path] = {std::move(body), std::move(how)};
}

void Mirror::failEverything(unsigned status)
{
    const std::lock_guard lock(mutex_);
    // A status of 0 means no failure, so passing 0 brings the scripted replies back.
    failAll_ = status;
}

std::vector<RangeAsked> Mirror::rangesAsked() const
{
    const std::lock_guard lock(mutex_);
    return rangesAsked_;
}

namespace {

// The bytes a response sends, from `body`, breaking the connection after `dropAt` of them.
struct Part
{
    std::string body;
    std::size_t dropAt = 0; // 0: never
};

ssize_t readPart(void* cls, std::uint64_t pos, char* buffer, size_t max)
{
    const auto& part = *static_cast<Part*>(cls);
    // The response announced the whole part's length, so ending with an error here makes the
    // client see a body cut short. With dropAt 40 the first call hands out 40 bytes and the next,
    // at pos 40, breaks the connection.
    if (part.dropAt > 0 && pos >= part.dropAt)
        return MHD_CONTENT_READER_END_WITH_ERROR;
    if (pos >= part.body.size())
        return MHD_CONTENT_READER_END_OF_STREAM;
    auto n = std::min<std::size_t>(max, part.body.size() - std::size_t(pos));
    // Stops exactly at the drop point even when the buffer has room for more. The subtraction
    // can't wrap, since pos is below dropAt here.
    if (part.dropAt > 0)
        n = std::min<std::size_t>(n, part.dropAt - std::size_t(pos));
    std::copy_n(part.body.data() + pos, n, buffer);
    return static_cast<ssize_t>(n);
}

} // namespace

// Called with the mutex held.
MHD_Response* Mirror::resumableResponse(MHD_Connection* connection, const std::string& path, unsigned& status)
{
    // These are references into the stored entry, so the changes made at the end decide what the
    // next request gets. The path must be in resumable_, or at() throws.
    auto& [body, how] = resumable_.at(path);
    const char* range = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_RANGE);
    const char* ifRange = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_RANGE);
    rangesAsked_.push_back({path, range ? range : "", ifRange ? ifRange : ""});
    std::size_t from = 0;
    // Without If-Range the range is taken as it is. With one, it must equal the current ETag or
    // Last-Modified text exactly; otherwise the client's part belongs to another version and it
    // gets the whole file with a 200.
    const bool validatorHolds = !ifRange || ifRange == how.etag || ifRange == how.lastModified;
    if (how.ranges && range && validatorHolds && std::sscanf(range, "bytes=%zu-", &from) == 1) {
        // A start at or past the end has nothing to send. Returning here also leaves a pending
        // drop unspent, and ensures that a 206 has a body of at least one byte, so size() - 1
        // below can't wrap.
        if (from >= body.size()) {
            status = 416;
            return MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        }
        status = 206;
    } else {
        status = 200;
        from = 0;
    }
    // The part is a copy, so replacing the body below doesn't disturb a transfer under way. The
    // drop point counts from the start of this part, not of the file.
    auto part = std::make_unique<Part>(Part{body.substr(from), how.dropAfter});
    const auto size = part->body.size();
    auto* response = MHD_create_response_from_callback(size, 64 * 1024, &readPart, part.release(),
                                                       [](void* cls) { delete static_cast<Part*>(cls); });
    // For a 100-byte body and "bytes=40-" this says "bytes 40-99/100": the last position is
    // inclusive, and 60 bytes follow.
    if (status == 206)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_RANGE,
                                ("bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) +
                                 "/" + std::to_string(body.size()))
                                    .c_str());
    if (how.ranges)
        MHD_add_response_header(response, MHD_HTTP_HEADER_ACCEPT_RANGES, "bytes");
    if (!how.etag.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, how.etag.c_str());
    if (!how.lastModified.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, how.lastModified.c_str());
    // This comes after the part and the headers are made, so the broken answer still carries the
    // old body and ETag. A client resuming with the old ETag in If-Range then fails the validator
    // check if changedEtag differs, and gets the new file from its start.
    if (how.dropAfter > 0) {
        // Broken once; what comes after may be a changed file.
        how.dropAfter = 0;
        if (!how.changedTo.empty()) {
            body = how.changedTo;
            how.etag = how.changedEtag;
        }
    }
    return response;
}

std::vector<std::string> Mirror::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::string Mirror::url(const std::string& path) const
{
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

MHD_Result Mirror::handle(void* cls, MHD_Connection* connection, const char* url, const char*, const char*,
                          const char*, size_t*, void** requestState)
{
    // libmicrohttpd calls the handler first with only the headers read, and again when a reply can
    // be queued. Any non-null state marks the first call as done, so each request is recorded
    // once.
    if (*requestState == nullptr) {
        *requestState = connection;
        return MHD_YES;
    }
    auto& self = *static_cast<Mirror*>(cls);
    unsigned status = 404;
    std::string body = "not here\n";
    std::optional<std::pair<std::uint64_t, bool>> generated;
    std::string lastModified;
    std::string location;
    bool slow = false;
    std::optional<std::pair<std::string, std::size_t>> paced;
    {
        // Everything needed is copied out under the lock, so the response can be built without
        // holding it while a test changes the tables.
        const std::lock_guard lock(self.mutex_);
        self.requests_.push_back(url);
        if (const auto it = self.files_.find(url); it != self.files_.end())
            std::tie(status, body) = it->second;
        if (const auto it = self.generated_.find(url); it != self.generated_.end())
            generated = it->second;
        if (const auto it = self.lastModified_.find(url); it != self.lastModified_.end())
            lastModified = it->second;
        if (const auto it = self.redirects_.find(url); it != self.redirects_.end())
            location = it->second;
        slow = std::find(self.slow_.begin(), self.slow_.end(), url) != self.slow_.end();
        if (const auto it = self.paced_.find(url); it != self.paced_.end())
            paced = it->second;
    }
    MHD_Response* response = nullptr;
    {
        const std::lock_guard lock(self.mutex_);
        // Tested ahead of the resumable files, so a mirror that is down neither records a range
        // nor uses up a file's one-time drop.
        if (self.failAll_ != 0) {
            status = self.failAll_;
            generated.reset();
            paced.reset();
            slow = false;
            body = "down\n";
        } else if (self.resumable_.contains(url)) {
            // Called under the lock because it appends to rangesAsked_ and may rewrite the entry.
            // It must not lock the mutex itself, which isn't recursive.
            response = self.resumableResponse(connection, url, status);
        }
    }
    if (response) {
        // Made above, with its own headers.
    } else if (slow) {
        status = 200;
        response = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 4096,
            [](void*, std::uint64_t pos, char* buffer, size_t max) -> ssize_t {
                // About 20 KB/s: fast enough not to stall, far too slow to finish within a test.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // Bounds the stream at about 1 GiB, which at this pace takes over 14 hours.
                if (pos > (std::uint64_t{1} << 30))
                    return MHD_CONTENT_READER_END_OF_STREAM;
                const auto n = std::min<std::size_t>(max, 1024);
                std::fill_n(buffer, n, 'x');
                return static_cast<ssize_t>(n);
            },
            nullptr, nullptr);
    } else if (paced) {
        status = 200;
        // The body and its pace, freed with the response.
        auto owned = std::make_unique<std::pair<std::string, std::size_t>>(std::move(*paced));
        const auto size = owned->first.size();
        response = MHD_create_response_from_callback(
            size, 4096,
            [](void* cls, std::uint64_t pos, char* buffer, size_t max) -> ssize_t {
                const auto& [text, tick] = *static_cast<std::pair<std::string, std::size_t>*>(cls);
                if (pos >= text.size())
                    return MHD_CONTENT_READER_END_OF_STREAM;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // A 2500-byte body at 1000 bytes per tick goes out as 1000, 1000 and 500, about
                // 150 ms in all. The 4096-byte block size also limits max, so a larger pace has no
                // further effect.
                const auto n = std::min({max, tick, text.size() - std::size_t(pos)});
                std::copy_n(text.data() + pos, n, buffer);
                return static_cast<ssize_t>(n);
            },
            owned.get(), [](void* cls) { delete static_cast<std::pair<std::string, std::size_t>*>(cls); });
        // Ownership passes to the response only if there is one. On failure the free callback
        // won't run, and the unique_ptr still frees the pair.
        if (response)
            owned.release();
    } else if (generated) {
        status = 200;
        // The size travels in the callback's own argument: it outlives no response.
        static_assert(sizeof(std::uint64_t) <= sizeof(void*));
        const auto [size, sayLength] = *generated;
        // An unknown size sends no Content-Length, so the client learns the length only when the
        // stream ends.
        response = MHD_create_response_from_callback(
            sayLength ? size : MHD_SIZE_UNKNOWN, 64 * 1024,
            [](void* total, std::uint64_t pos, char* buffer, size_t max) -> ssize_t {
                const auto end = reinterpret_cast<std::uintptr_t>(total);
                if (pos >= end)
                    return MHD_CONTENT_READER_END_OF_STREAM;
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max, end - pos));
                static constexpr char row[] = "1,generated.example\n";
                // The row is 20 bytes without its terminating null, and indexing by absolute
                // position keeps rows unbroken across calls: a call at pos 50 goes on from
                // row[10]. The last row is cut when the size isn't a multiple of 20.
                for (std::size_t i = 0; i < n; ++i)
                    buffer[i] = row[(pos + i) % (sizeof row - 1)];
                return static_cast<ssize_t>(n);
            },
            reinterpret_cast<void*>(static_cast<std::uintptr_t>(size)), nullptr);
    } else {
        // The body is a local string that is gone before the reply is sent, so the library must
        // take a copy.
        response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!lastModified.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_LAST_MODIFIED, lastModified.c_str());
    if (!location.empty())
        MHD_add_response_header(response, MHD_HTTP_HEADER_LOCATION, location.c_str());
    const auto result = MHD_queue_response(connection, status, response);
    // Drops only this function's reference. The queued response keeps its own until it is sent,
    // and the free callbacks run after that.
    MHD_destroy_response(response);
    return result;
}

} // namespace rankdtest
