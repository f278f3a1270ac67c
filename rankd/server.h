// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "loglimit.h"
#include "options.h"
#include "ranksource.h"

#include "platform/openfiles.h"

#include "listensocket.h"
#include "mhdhandles.h"

#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace rankd {

// Bounds that keep one slow or hostile client from starving the others.
struct ServerLimits
{
    unsigned connections = 1024;
    // 0: none. On loopback every client shares one address, so a limit per address only lets one
    // local process lock out all the others.
    unsigned connectionsPerClient = 0;
    // Idle or unfinished connections go after this, so a flood of them clears within seconds.
    unsigned timeoutSeconds = 3;
    // A request head must be complete this long after the connection opened or its previous reply
    // went out, however slowly it trickles in: the idle time-out alone is reset by every byte.
    unsigned requestSeconds = 5;
    std::size_t requestMemory = 16 * 1024; // request line and headers; longer ones get 414/431
    // Longer URIs get 414 before their parameters are parsed: the copies libmicrohttpd makes of
    // them must still fit in the request's memory, or the client hears nothing at all.
    std::size_t uriBytes = 4096;
    unsigned threads = 2;

    // As many connections as `openFiles` descriptors leave room for, keeping some for the service's
    // own files, and at most 8,192, whose request memory is then 128 MB.
    static ServerLimits forOpenFiles(std::uint64_t openFiles);
};

class RequestDeadlines;

// Answers rank queries over HTTP from a RankSource until destroyed.
class RankServer
{
public:
    // Serves the connections of `socket` at once; throws std::runtime_error when it cannot. Problems
    // go to `log`, standard error by default, each repeated one at most once a second. The socket
    // itself is left as it was, listening, for whoever else holds it (the launcher that handed it
    // over), also when the server stops.
    RankServer(std::shared_ptr<const RankSource> store, common::ListenSocket socket,
               const ServerLimits& limits = {}, RepeatLimiter::Sink log = {});
    // Listens on `address` itself first.
    RankServer(std::shared_ptr<const RankSource> store, const ListenAddress& address,
               const ServerLimits& limits = {}, RepeatLimiter::Sink log = {});
    // Serves a store that the caller keeps alive for the server's life.
    RankServer(const RankSource& store, const ListenAddress& address, const ServerLimits& limits = {},
               RepeatLimiter::Sink log = {});
    ~RankServer();
    RankServer(const RankServer&) = delete;
    RankServer& operator=(const RankServer&) = delete;

    // The bound port, the real one when 0 was asked for.
    std::uint16_t port() const;
    ListenAddress address() const { return address_; }

    // Takes no more connections, which wait for whoever listens next, and waits, at most `limit`,
    // until every connection taken has had its request answered (or gone). A connection idle
    // between two requests does not count.
    void finishRequests(std::chrono::milliseconds limit);

    // Answers from `store` from now on. A request already being answered finishes on the store it
    // started with, which lives until the last such request is done.
    void replace(std::shared_ptr<const RankSource> store);

private:
    static MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, size_t* uploadDataSize,
                             void** requestState);
    static MHD_Result answer(const RankServer& self, MHD_Connection* connection, const char* url,
                             const char* method, size_t* uploadDataSize);

    std::atomic<std::shared_ptr<const RankSource>> store_;
    ListenAddress address_;
    std::size_t uriBytes_;
    common::ListenSocket quiesced_;               // given back by the daemon, closed once it stopped
    RepeatLimiter log_;                           // outlives the daemon, which logs until it stops
    std::unique_ptr<RequestDeadlines> deadlines_; // likewise: the daemon reports to it until it stops
    common::MhdDaemon daemon_;
};

} // namespace rankd
