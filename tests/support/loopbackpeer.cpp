// SPDX-License-Identifier: GPL-3.0-or-later
#include "loopbackpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testpeer {

namespace {

// Runs a scripted TCP server on loopback. One thread accepts connections and starts another for
// each; that one reads a request head, records it, calls the handler and ends the connection as
// the reply says. One mutex guards the stop flag, the recorded requests, the released keys and the
// open sockets, and one condition variable tells waiting threads of changes. Stopping shuts the
// open sockets down so that blocked reads return, after which the destructor can join the threads.
constexpr std::size_t MaxRequestHead = 256 * 1024;
// Upper bound on how long the acceptor takes to notice a stop or its deadline, since stop() does
// not touch the listening socket.
constexpr int PollSliceMs = 50;

std::uint16_t boundPort(int fd)
{
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(addr.sin_port);
}

int boundLoopbackSocket()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0; // ephemeral
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        throw std::runtime_error("bind failed");
    }
    return fd;
}

// send() may take only part of the bytes, so the rest is offered again from where it stopped.
// MSG_NOSIGNAL turns a vanished client into a false return instead of a SIGPIPE that would end the
// process.
bool sendAll(int fd, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LoopbackPeer::LoopbackPeer(Handler handler, std::chrono::milliseconds lifetime)
    : LoopbackPeer(PeerHandler([handler = std::move(handler)](LoopbackPeer&, const Request& request) {
                       return handler(request);
                   }),
                   lifetime)
{
}

LoopbackPeer::LoopbackPeer(PeerHandler handler, std::chrono::milliseconds lifetime)
    : handler_(std::move(handler)), deadline_(std::chrono::steady_clock::now() + lifetime)
{
    listenFd_ = boundLoopbackSocket();
    port_ = boundPort(listenFd_);
    if (listen(listenFd_, 64) != 0) {
        close(listenFd_);
        throw std::runtime_error("listen failed");
    }
    // Started last, because the new thread uses the listening socket and the deadline at once.
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackPeer::~LoopbackPeer()
{
    // Stopping comes first: it frees the connection threads, and the acceptor leaves its loop when
    // it next sees the flag.
    stop();
    acceptor_.join();
    // The acceptor has ended, so the list of connections no longer grows.
    for (std::thread& connection : connections_)
        connection.join();
    close(listenFd_);
}

// Runs from the destructor and, at the deadline, from the acceptor; whichever comes second finds
// the flag set and returns.
void LoopbackPeer::stop()
{
    std::lock_guard lock(mutex_);
    if (stopping_)
        return;
    stopping_ = true;
    // Wakes every thread blocked in recv/poll on its connection.
    for (const int fd : openFds_)
        shutdown(fd, SHUT_RDWR);
    changed_.notify_all();
}

void LoopbackPeer::acceptLoop()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
            stop();
            return;
        }
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, PollSliceMs) <= 0)
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(mutex_);
        // stop() may have run since the check at the top of the loop. A socket added after it went
        // through openFds_ would not be shut down, and its thread could block the destructor's
        // join.
        if (stopping_) {
            close(fd);
            return;
        }
        openFds_.insert(fd);
        connections_.emplace_back([this, fd] { serve(fd); });
    }
}

void LoopbackPeer::serve(int fd)
{
    std::string head;
    char buffer[4096];
    bool complete = false;
    while (!complete && head.size() < MaxRequestHead) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(n));
        // Searches all that has arrived, not just the last piece, so an empty line split over two
        // reads is still found.
        complete = head.find("\r\n\r\n") != std::string::npos;
    }

    Reply reply{{}, After::Close};
    if (complete) {
        Request request;
        request.raw = head.substr(0, head.find("\r\n\r\n") + 4);
        const auto firstBlank = request.raw.find(' ');
        const auto secondBlank = request.raw.find(' ', firstBlank + 1);
        // For "GET /data HTTP/1.1" the blanks are at 3 and 9, so the target is the 5 characters
        // from 4 on: "/data". With fewer than two blanks it stays empty.
        if (firstBlank != std::string::npos && secondBlank != std::string::npos)
            request.target = request.raw.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        {
            // Recorded before the handler runs, so waitForRequests() also sees a request whose
            // handler is blocking. The lock ends with this block because the handler may call
            // awaitRelease(), which takes the same mutex.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            changed_.notify_all();
        }
        reply = handler_(*this, request);
        sendAll(fd, reply.bytes);
    }

    if (reply.after == After::Hold) {
        // Until the client hangs up (or the peer's shutdown makes the socket readable).
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
    } else if (reply.after == After::Deaf) {
        // Whatever the client sends next stays unread and unanswered.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopping_; });
    } else if (reply.after == After::Reset) {
        // Lingering for zero seconds makes the close below send a reset and drop unsent bytes.
        const linger abortive{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    } else {
        shutdown(fd, SHUT_WR);
    }

    // The descriptor is erased and closed under one lock. Otherwise stop() could shut down a
    // number the system had already given to another socket.
    std::lock_guard lock(mutex_);
    openFds_.erase(fd);
    close(fd);
}

std::vector<Request> LoopbackPeer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoopbackPeer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// A released key stays released, so a release that comes before the wait lets it return at once.
bool LoopbackPeer::awaitRelease(const std::string& key)
{
    std::unique_lock lock(mutex_);
    // Bounded by the peer's lifetime: the acceptor calls stop() at the deadline.
    changed_.wait(lock, [&] { return stopping_ || released_.count(key) > 0; });
    return released_.count(key) > 0;
}

void LoopbackPeer::release(const std::string& key)
{
    std::lock_guard lock(mutex_);
    released_.insert(key);
    changed_.notify_all();
}

// Each given header must bring its own line end. reply(200, "", "ok") gives the status line,
// "Content-Length: 2", an empty line and "ok".
Reply LoopbackPeer::reply(int status, const std::string& headers, const std::string& body)
{
    return {"HTTP/1.1 " + std::to_string(status) + " Status\r\n" + headers +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
            After::Close};
}

// fd_ is declared before port_ and so is set first, which boundPort(fd_) relies on.
RefusingPort::RefusingPort() : fd_(boundLoopbackSocket()), port_(boundPort(fd_)) {}

RefusingPort::~RefusingPort()
{
    close(fd_);
}

} // namespace testpeer
