// SPDX-License-Identifier: GPL-3.0-or-later
#include "server.h"

#include "domain.h"
#include "mhdhandles.h"
#include "reply.h"

#include "platform/sockets.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace rankd {
namespace {

using Response = common::MhdResponse;

// libmicrohttpd reports each problem once (a failed accept, a request too large, a refused
// connection ...); a flood of the same one is thinned out by the limiter.
void logProblem(void* limiter, const char* format, va_list args)
{
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    std::string line = std::string("quorvane-rankd: ") + buffer;
    while (!line.empty() && line.back() == '\n')
        line.pop_back();
    static_cast<RepeatLimiter*>(limiter)->log(line);
}

void toStderr(std::string_view line)
{
    std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
}

// The reply's body, handed to libmicrohttpd, which frees it with the response.
ssize_t readBody(void* body, std::uint64_t at, char* buffer, size_t room)
{
    const auto& text = *static_cast<const std::string*>(body);
    if (at >= text.size())
        return MHD_CONTENT_READER_END_OF_STREAM;
    const std::size_t length = std::min<std::size_t>(room, text.size() - std::size_t(at));
    std::memcpy(buffer, text.data() + at, length);
    return ssize_t(length);
}

void freeBody(void* body)
{
    delete static_cast<std::string*>(body);
}

// The service closes each connection first, right after its reply, so that the closing side's
// TIME_WAIT stays on the service's one port rather than on a client port per look-up: Windows has
// 16,384 client ports and keeps TIME_WAIT for two minutes, which a long list at many lookups at
// once would use up. A reply with a length lets the client close as soon as it has the last byte,
// often before the service's end arrives; a reply that ends where the connection does (no length,
// no chunks) makes every client wait for it.
MHD_Result send(MHD_Connection* connection, unsigned status, std::string_view body, const char* contentType,
                const char* allow = nullptr)
{
    auto text = std::make_unique<std::string>(body);
    Response response(
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, &readBody, text.get(), &freeBody));
    if (!response)
        return MHD_NO;
    text.release(); // the response owns it now
    MHD_set_response_options(response.get(), MHD_RF_HTTP_1_0_COMPATIBLE_STRICT, MHD_RO_END);
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, contentType);
    if (allow)
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, allow);
    return MHD_queue_response(connection, status, response.get());
}

MHD_Result sendText(MHD_Connection* connection, unsigned status, std::string_view body,
                    const char* allow = nullptr)
{
    return send(connection, status, body, "text/plain; charset=UTF-8", allow);
}

// What a request is at each call of the handler: libmicrohttpd keeps one of these per request.
constexpr char announced = 0;   // the URI is read
constexpr char refused = 0;     // ... and is too long or has too many query parameters
constexpr char headRead = 0;    // the handler has seen the request once
constexpr char refusedRead = 0; // ... one that is refused

// A request is answered from its url parameter; a tool sends three. libmicrohttpd parses every
// parameter into the request's fixed memory, and a few hundred exhaust it mid-parse, past the
// point where it can still answer: the client then hears nothing until the time-out.
constexpr std::size_t maxParameters = 64;

// Called with the URI before libmicrohttpd parses its parameters, with the longest URI served as
// `cls`. Too many parameters, or too long a URI, are cut off here, in the connection's own buffer,
// which the declaration leaves mutable in spirit only: the request is then answered 414 by the
// handler, instead of never.
void* onUri(void* cls, const char* uri, MHD_Connection*)
{
    const std::size_t longest = *static_cast<const std::size_t*>(cls);
    const std::size_t length = std::strlen(uri);
    const char* query = std::strchr(uri, '?');
    if (length <= longest && (!query || std::count(query, uri + length, '&') < std::ptrdiff_t(maxParameters)))
        return const_cast<char*>(&announced);
    // Nothing past the cut is parsed: the query, or what is past the longest path.
    char* cut = const_cast<char*>(query && std::size_t(query - uri) < longest ? query + 1 : uri + longest);
    *cut = '\0';
    return const_cast<char*>(&refused);
}

} // namespace

// Cuts off connections whose request head is not complete in time. libmicrohttpd tells of each
// connection's start and end and of each request; a watcher shuts down the socket of one that is
// late, and libmicrohttpd then closes it as any connection the client dropped. The socket is only
// touched under the lock, while libmicrohttpd has not yet reported it closed, so it is still open.
class RequestDeadlines
{
public:
    explicit RequestDeadlines(unsigned seconds)
        : limit_(std::chrono::seconds(seconds)), watcher_([this](std::stop_token stop) { watch(stop); })
    {
    }
    ~RequestDeadlines()
    {
        watcher_.request_stop();
        watcher_.join();
    }
    RequestDeadlines(const RequestDeadlines&) = delete;
    RequestDeadlines& operator=(const RequestDeadlines&) = delete;

    static void onConnection(void* cls, MHD_Connection* connection, void**,
                             MHD_ConnectionNotificationCode code)
    {
        auto& self = *static_cast<RequestDeadlines*>(cls);
        const std::lock_guard lock(self.mutex_);
        if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            self.open_.erase(connection);
            self.changed_.notify_all();
            return;
        }
        const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        try {
            if (info)
                self.open_[connection] = {info->connect_fd, Clock::now(), true};
        } catch (...) {
            // Out of memory: this connection has only the idle time-out.
        }
    }
    // The request head is complete: no deadline while it is answered.
    void headArrived(MHD_Connection* connection)
    {
        const std::lock_guard lock(mutex_);
        if (const auto it = open_.find(connection); it != open_.end())
            it->second.waiting = false;
    }
    static void onCompleted(void* cls, MHD_Connection* connection, void**, MHD_RequestTerminationCode)
    {
        auto& self = *static_cast<RequestDeadlines*>(cls);
        const std::lock_guard lock(self.mutex_);
        if (const auto it = self.open_.find(connection); it != self.open_.end())
            it->second = {it->second.fd, Clock::now(), true, true};
        self.changed_.notify_all();
    }

    // Until no connection is new or in the middle of a request, or `limit` has passed.
    void waitForIdle(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [this] {
            return std::all_of(open_.begin(), open_.end(),
                               [](const auto& open) { return open.second.idle(); });
        });
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Open
    {
        MHD_socket fd = MHD_INVALID_SOCKET;
        Clock::time_point since;
        bool waiting = true;   // for a request head
        bool answered = false; // a request of it has been

        // Between two requests: a client keeping the connection for later, not one expecting a reply.
        bool idle() const { return waiting && answered; }
    };

    void watch(const std::stop_token& stop)
    {
        // A late connection goes within a quarter of a second of its deadline.
        std::mutex sleep;
        std::condition_variable_any tick;
        std::unique_lock sleeping(sleep);
        while (!stop.stop_requested()) {
            tick.wait_for(sleeping, stop, std::chrono::milliseconds(250), [] { return false; });
            const auto late = Clock::now() - limit_;
            const std::lock_guard lock(mutex_);
            for (auto& [connection, open] : open_) {
                if (open.waiting && open.since < late) {
                    ::shutdown(open.fd, shutBoth);
                    open.waiting = false;
                }
            }
        }
    }

    const Clock::duration limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<MHD_Connection*, Open> open_;
    std::jthread watcher_; // last: it uses the members above
};

RankServer::RankServer(const RankSource& store, const ListenAddress& address, const ServerLimits& limits,
                       RepeatLimiter::Sink log)
    : RankServer(std::shared_ptr<const RankSource>(std::shared_ptr<const void>(), &store), address, limits,
                 std::move(log))
{
}

RankServer::RankServer(std::shared_ptr<const RankSource> store, const ListenAddress& address,
                       const ServerLimits& limits, RepeatLimiter::Sink log)
    : RankServer(std::move(store), common::listenOn(address.host, address.port), limits, std::move(log))
{
}

RankServer::RankServer(std::shared_ptr<const RankSource> store, common::ListenSocket socket,
                       const ServerLimits& limits, RepeatLimiter::Sink log)
    : store_(std::move(store)), address_{socket.host(), socket.port()}, uriBytes_(limits.uriBytes),
      log_(log ? std::move(log) : RepeatLimiter::Sink(&toStderr)),
      deadlines_(std::make_unique<RequestDeadlines>(limits.requestSeconds))
{
    // epoll where the library has it (Linux), else poll or select. The wake-up channel lets the
    // daemon give the socket back untouched when it stops (MHD_quiesce_daemon); without one it
    // would shut the socket down, for every process that shares it.
    unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_USE_ERROR_LOG | MHD_USE_ITC;
    if (address_.host.find(':') != std::string::npos)
        flags |= MHD_USE_IPv6;
    // The daemon owns the socket from here, started or not, until it gives it back.
    const MHD_socket listening = socket.release();
    daemon_.reset(MHD_start_daemon(
        flags, 0, nullptr, nullptr, &RankServer::handle, this, MHD_OPTION_EXTERNAL_LOGGER, &logProblem, &log_,
        MHD_OPTION_LISTEN_SOCKET, listening, MHD_OPTION_THREAD_POOL_SIZE, limits.threads,
        MHD_OPTION_CONNECTION_LIMIT, limits.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits.connectionsPerClient, MHD_OPTION_CONNECTION_TIMEOUT, limits.timeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.requestMemory, MHD_OPTION_NOTIFY_CONNECTION,
        &RequestDeadlines::onConnection, deadlines_.get(), MHD_OPTION_NOTIFY_COMPLETED,
        &RequestDeadlines::onCompleted, deadlines_.get(), MHD_OPTION_URI_LOG_CALLBACK, &onUri, &uriBytes_,
        MHD_OPTION_END));
    if (!daemon_) {
        const int error = errno;
        throw std::runtime_error("cannot serve on " + address_.host + ":" + std::to_string(address_.port) +
                                 ": " + (error ? std::strerror(error) : "the HTTP server did not start"));
    }
}

RankServer::~RankServer()
{
    if (daemon_ && !quiesced_)
        quiesced_ = common::ListenSocket(MHD_quiesce_daemon(daemon_.get()));
    daemon_.reset();
}

void RankServer::finishRequests(std::chrono::milliseconds limit)
{
    if (!quiesced_)
        quiesced_ = common::ListenSocket(MHD_quiesce_daemon(daemon_.get()));
    deadlines_->waitForIdle(limit);
}

ServerLimits ServerLimits::forOpenFiles(std::uint64_t openFiles)
{
    // Standard streams, the epoll and wake-up descriptors of each thread, a reload's list files.
    constexpr std::uint64_t kept = 64;
    ServerLimits limits;
    limits.connections =
        unsigned(std::clamp<std::uint64_t>(openFiles > kept ? openFiles - kept : 0, 16, 8192));
    return limits;
}

void RankServer::replace(std::shared_ptr<const RankSource> store)
{
    store_.store(std::move(store));
}

std::uint16_t RankServer::port() const
{
    return address_.port;
}

MHD_Result RankServer::handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char*, const char*, size_t* uploadDataSize, void** requestState)
{
    // The first call only announces the request; answering then would cost the keep-alive.
    if (*requestState == &announced || *requestState == &refused || *requestState == nullptr) {
        *requestState = const_cast<char*>(*requestState == &refused ? &refusedRead : &headRead);
        static_cast<RankServer*>(cls)->deadlines_->headArrived(connection);
        return MHD_YES;
    }
    if (*requestState == &refusedRead) {
        *uploadDataSize = 0;
        return sendText(
            connection, MHD_HTTP_URI_TOO_LONG,
            "URI too long or too many query parameters: the rank query is GET /data?url=DOMAIN\n");
    }
    // Nothing may unwind into C; a failed allocation just drops this one connection.
    try {
        return answer(*static_cast<const RankServer*>(cls), connection, url, method, uploadDataSize);
    } catch (...) {
        return MHD_NO;
    }
}

MHD_Result RankServer::answer(const RankServer& self, MHD_Connection* connection, const char* url,
                              const char* method, size_t* uploadDataSize)
{
    // A body is never wanted; swallow it so the connection can still be answered.
    if (*uploadDataSize != 0) {
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (std::string_view(url) != "/data")
        return sendText(connection, MHD_HTTP_NOT_FOUND,
                        "Not found: the rank query is GET /data?url=DOMAIN\n");
    const std::string_view verb(method);
    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
        return sendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET is served here\n", "GET, HEAD");

    const char* value = nullptr;
    size_t length = 0;
    if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, "url", 3, &value, &length) !=
        MHD_YES)
        return sendText(connection, MHD_HTTP_BAD_REQUEST, "Missing the url parameter\n");

    const auto domain = normaliseDomain(value ? std::string_view(value, length) : std::string_view());
    // Held until the reply is made: a reload meanwhile does not free what the ranking points into.
    const auto store = self.store_.load();
    const auto ranking = domain ? store->lookup(*domain) : Ranking{};
    return send(connection, MHD_HTTP_OK, formatReply(domain.value_or(std::string()), ranking),
                "text/xml; charset=UTF-8");
}

} // namespace rankd
