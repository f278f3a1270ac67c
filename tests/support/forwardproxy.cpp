// SPDX-License-Identifier: GPL-3.0-or-later
#include "forwardproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace rankdtest {
namespace {

// One send() may take just part of the data, so the loop advances through the rest. MSG_NOSIGNAL
// turns a closed peer into a false result; without it SIGPIPE could end the whole test process.
bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const auto sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string& text)
{
    return sendAll(fd, text.data(), text.size());
}

// Exactly `n` bytes, or nothing when the peer goes first.
std::optional<std::string> readExactly(int fd, std::size_t n)
{
    // A length of 0 skips the loop and gives an empty string, which still counts as success and
    // differs from nullopt.
    std::string bytes(n, '\0');
    for (std::size_t got = 0; got < n;) {
        const auto r = ::recv(fd, bytes.data() + got, n - got, 0);
        if (r <= 0)
            return std::nullopt;
        got += std::size_t(r);
    }
    return bytes;
}

// The request head up to its blank line; what came after it is left in `rest`.
std::optional<std::string> readHead(int fd, std::string& rest)
{
    // Starts with the bytes already in `rest`, so a head received earlier needs no further recv().
    // On failure `rest` keeps its old value. The 64 KiB limit is tested before the append, so
    // `data` can pass it by one buffer at most.
    std::string data = rest;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
        const auto r = ::recv(fd, buffer, sizeof buffer, 0);
        if (r <= 0 || data.size() > 64 * 1024)
            return std::nullopt;
        data.append(buffer, std::size_t(r));
    }
    const auto end = data.find("\r\n\r\n") + 4;
    rest = data.substr(end);
    return data.substr(0, end);
}

// A connection to 127.0.0.1:port; only loopback is ever reached.
common::UniqueFd connectLoopback(const std::string& host, unsigned port)
{
    // The host is compared as text and never resolved. Port 0 is also what callers pass when
    // parsing failed, so a malformed target ends here with an empty descriptor.
    if ((host != "127.0.0.1" && host != "localhost") || port == 0 || port > 65535)
        return common::UniqueFd();
    common::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!fd || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return common::UniqueFd();
    return fd;
}

// Copies bytes both ways until either side closes.
void relay(int a, int b)
{
    char buffer[16 * 1024];
    for (;;) {
        pollfd fds[] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
        // Ten seconds without an event on either socket also end the relay.
        if (::poll(fds, 2, 10000) <= 0)
            return;
        for (int i = 0; i < 2; ++i) {
            // A hang-up or error is read as well: recv() then returns 0 or less once the data is
            // drained, which ends the loop instead of letting poll() report the same event again
            // and again.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const auto r = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (r <= 0 || !sendAll(fds[1 - i].fd, buffer, std::size_t(r)))
                return;
        }
    }
}

// `name` must be in lower case, since it is looked up in a lowered copy. The value is cut from the
// original head, so its case survives, as base64 credentials need. The 3 skips the line break
// before the name and the colon after it.
std::string headerOf(const std::string& head, const std::string& name)
{
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const auto at = lower.find("\r\n" + name + ":");
    if (at == std::string::npos)
        return {};
    const auto start = head.find_first_not_of(' ', at + 3 + name.size());
    return head.substr(start, head.find("\r\n", start) - start);
}

// "host:port" as a request names it.
bool splitHostPort(const std::string& text, std::string& host, unsigned& port)
{
    // The last colon divides the text: "localhost:8080" gives "localhost" and 8080. A port that is
    // not a number becomes 0, which connectLoopback refuses. Without a colon the outputs stay
    // untouched, so callers set them to empty and 0 first.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos)
        return false;
    host = text.substr(0, colon);
    port = unsigned(std::atoi(text.c_str() + colon + 1));
    return true;
}

} // namespace

ForwardProxy::ForwardProxy() : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    // sin_port stays 0, so the system picks a free port and getsockname() tells which. The socket
    // listens before the thread starts, so a client may connect as soon as the constructor
    // returns.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (!listener_ || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("the proxy did not start");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept(); });
}

ForwardProxy::~ForwardProxy()
{
    // The order matters: the flag is set before shutdown() wakes the blocked accept4(), so the
    // acceptor sees it and leaves. Once it is joined, `open_` and `workers_` get no new entries.
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    acceptor_.join();
    {
        const std::lock_guard lock(mutex_);
        for (const int fd : open_)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without the mutex, because a worker takes it to remove its descriptor as it ends. The
    // shutdowns above wake workers blocked on their clients.
    for (auto& worker : workers_)
        worker.join();
}

std::string ForwardProxy::url(const std::string& scheme) const
{
    return scheme + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<std::string> ForwardProxy::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ForwardProxy::authorizations() const
{
    const std::lock_guard lock(mutex_);
    return authorizations_;
}

void ForwardProxy::accept()
{
    while (!stopping_) {
        common::UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client)
            continue;
        const std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // `open_` holds a plain number for the destructor's shutdown; ownership moves to the
        // worker. The number must be noted before the move empties `client`.
        open_.push_back(client.get());
        workers_.emplace_back([this, fd = std::move(client)]() mutable { serve(std::move(fd)); });
    }
}

void ForwardProxy::record(const std::string& line, const std::string& authorization)
{
    const std::lock_guard lock(mutex_);
    requests_.push_back(line);
    // Requests without credentials add nothing here, so positions in the two lists need not match.
    if (!authorization.empty())
        authorizations_.push_back(authorization);
}

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// SOCKS 5 without authentication, then CONNECT to a name or an IPv4 address: the target, and the
// upstream connection when it could be made.
std::string socksTarget(int fd, common::UniqueFd& upstream)
{
    const auto greeting = readExactly(fd, 2);
    // The second byte counts the methods offered; they are read and ignored. The cast to uint8_t
    // keeps values above 127 from turning negative. The reply needs its explicit length because
    // its second byte is zero.
    if (!greeting || !readExactly(fd, std::uint8_t((*greeting)[1])) ||
        !sendAll(fd, std::string("\x05\x00", 2)))
        return {};
    const auto request = readExactly(fd, 4);
    std::string host;
    if (request && (*request)[3] == 1) {
        const auto ip = readExactly(fd, 4);
        char text[INET_ADDRSTRLEN] = "";
        if (ip)
            ::inet_ntop(AF_INET, ip->data(), text, sizeof text);
        host = text;
    } else if (request && (*request)[3] == 3) {
        const auto length = readExactly(fd, 1);
        host = length ? readExactly(fd, std::uint8_t((*length)[0])).value_or("") : "";
    }
    // The port comes high byte first: 0x1F, 0x90 gives 31 * 256 + 144 = 8080. An unhandled address
    // type leaves `host` empty, so the connection is refused.
    const auto portBytes = readExactly(fd, 2);
    const unsigned port =
        portBytes ? unsigned(std::uint8_t((*portBytes)[0])) << 8 | std::uint8_t((*portBytes)[1]) : 0;
    upstream = connectLoopback(host, port);
    const char ok[] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    const char refused[] = {5, 5, 0, 1, 0, 0, 0, 0, 0, 0};
    sendAll(fd, upstream ? ok : refused, sizeof ok);
    return host + ":" + std::to_string(port);
}

// A forwarded "GET http://127.0.0.1:PORT/path HTTP/1.1" in origin form, one request a connection.
void forward(int fd, const std::string& head, const std::string& rest)
{
    const auto line = head.substr(0, head.find("\r\n"));
    const auto target = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
    const auto authority = target.starts_with("http://") ? target.substr(7, target.find('/', 7) - 7) : "";
    std::string host;
    unsigned port = 0;
    splitHostPort(authority, host, port);
    auto upstream = connectLoopback(host, port);
    if (!upstream) {
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    std::string forwarded = line.substr(0, line.find(' ')) + " " + target.substr(7 + authority.size()) +
                            line.substr(line.rfind(' ')) + "\r\nConnection: close";
    // `at` is the line break before a header. At the blank line it is four from the end, which
    // stops the loop: with "GET / HTTP/1.1", "Host: a" and the blank line, `at` goes from 14 to 23
    // and the head has 27 bytes.
    for (std::size_t at = head.find("\r\n"); at + 4 < head.size();) {
        const auto next = head.find("\r\n", at + 2);
        const auto header = head.substr(at + 2, next - at - 2);
        const auto lower = lowered(header);
        // Headers meant for the proxy, credentials included, stay here. The client's Connection
        // header gives way to "close", so the upstream's closing after its answer ends the relay.
        if (!lower.starts_with("proxy-") && !lower.starts_with("connection:"))
            forwarded += "\r\n" + header;
        at = next;
    }
    forwarded += "\r\n\r\n" + rest;
    if (sendAll(upstream.get(), forwarded))
        relay(fd, upstream.get());
}

} // namespace

void ForwardProxy::serve(common::UniqueFd client)
{
    const int fd = client.get();
    // Destroyed before the parameter `client`, so the number leaves `open_` while the descriptor
    // is still open. Otherwise the destructor could shut down an unrelated socket that had been
    // given the same number.
    struct Done
    {
        ForwardProxy& proxy;
        int fd;
        ~Done()
        {
            const std::lock_guard lock(proxy.mutex_);
            proxy.open_.erase(std::remove(proxy.open_.begin(), proxy.open_.end(), fd), proxy.open_.end());
        }
    } done{*this, fd};
    char first = 0;
    // Peeking leaves the byte in the socket for socksTarget or readHead. A SOCKS 5 greeting starts
    // with the byte 5, an HTTP request with a letter, so one port serves both.
    if (::recv(fd, &first, 1, MSG_PEEK) != 1)
        return;
    if (first == 5) {
        common::UniqueFd upstream;
        // Noted before the relay starts, so a client that has had an answer from the upstream
        // finds its request in requests().
        record("SOCKS " + socksTarget(fd, upstream), {});
        if (upstream)
            relay(fd, upstream.get());
        return;
    }
    std::string rest;
    const auto head = readHead(fd, rest);
    if (!head)
        return;
    const auto line = head->substr(0, head->find("\r\n"));
    record(line, headerOf(*head, "proxy-authorization"));
    if (!line.starts_with("CONNECT ")) {
        forward(fd, *head, rest);
        return;
    }
    std::string host;
    unsigned port = 0;
    // "CONNECT " is eight characters long, and the target runs to the next space. Bytes the client
    // sent right behind the head are in `rest` and must reach the upstream before relayed ones.
    splitHostPort(line.substr(8, line.find(' ', 8) - 8), host, port);
    auto upstream = connectLoopback(host, port);
    if (!upstream)
        sendAll(fd, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else if (sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n") && sendAll(upstream.get(), rest))
        relay(fd, upstream.get());
}

} // namespace rankdtest
