// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testpeer {

// One request as it arrived: the exact bytes up to and including the empty line, and the target
// ("/data?...") of its request line.
struct Request
{
    std::string raw;
    std::string target;
};

// What the peer does with the connection once the reply bytes are out.
enum class After
{
    Close, // orderly close (FIN)
    Reset, // abortive close (RST), e.g. for a reply cut off mid-body
    Hold,  // keep the connection open and silent until the client goes or the peer stops
    Deaf,  // keep the connection open, reading nothing more, until the peer stops
};

struct Reply
{
    std::string bytes; // sent as they are; empty sends nothing
    After after = After::Close;
};

// Runs on the connection's own thread and may block, best in awaitRelease(), which the peer's
// shutdown unblocks. A request that never completes gets no handler call.
using Handler = std::function<Reply(const Request&)>;
class LoopbackPeer;
// For handlers that call back into the peer: they get it as an argument, which stays valid until the
// peer's destructor has joined them, unlike a pointer its owner may already have cleared.
using PeerHandler = std::function<Reply(LoopbackPeer&, const Request&)>;

// An HTTP-ish peer on 127.0.0.1 at an ephemeral port: one thread per connection, each reads one
// request head, records it, and answers with whatever the handler scripts. It shuts itself down after
// `lifetime`, so a test never hangs on it; the destructor closes every connection and joins every thread.
class LoopbackPeer
{
public:
    explicit LoopbackPeer(Handler handler, std::chrono::milliseconds lifetime = std::chrono::seconds(60));
    explicit LoopbackPeer(PeerHandler handler, std::chrono::milliseconds lifetime = std::chrono::seconds(60));
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

    // Every complete request head so far, in arrival order.
    std::vector<Request> requests() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

    // For handlers: blocks until the test calls release(key) (true), or the peer stops (false).
    bool awaitRelease(const std::string& key);
    void release(const std::string& key);

    // A reply that sets the status line, the given headers and the body with its Content-Length.
    static Reply reply(int status, const std::string& headers, const std::string& body);

private:
    void acceptLoop();
    void serve(int fd);
    void stop();

    PeerHandler handler_;
    std::chrono::steady_clock::time_point deadline_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<Request> requests_;
    std::set<std::string> released_;
    std::set<int> openFds_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// A loopback port that is bound but not listening: connecting to it is refused. Released with the object.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace testpeer
