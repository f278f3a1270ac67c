// SPDX-License-Identifier: GPL-3.0-or-later
#include "listensocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace common {
namespace {

// Opens listening TCP sockets on numeric IPv4 or IPv6 addresses with the POSIX calls and tells
// where they listen. listenOn turns the text into a socket address, then creates the socket, sets
// its options, binds and listens; a ListenSocket owns the descriptor from its creation, so a later
// throw closes it. host and port store nothing: both ask the system through boundAddress, whose
// AF_UNSPEC on failure becomes an empty string and 0, also for an owner without a socket.
sockaddr_storage boundAddress(int socket)
{
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        bound.ss_family = AF_UNSPEC;
    return bound;
}

} // namespace

void useSockets() {}

ListenSocket::~ListenSocket()
{
    if (socket_ != noSocket)
        ::close(socket_);
}

std::string ListenSocket::host() const
{
    const auto bound = boundAddress(socket_);
    char text[INET6_ADDRSTRLEN] = "";
    if (bound.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(bound).sin_addr, text, sizeof text);
    else if (bound.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(bound).sin6_addr, text, sizeof text);
    return text;
}

std::uint16_t ListenSocket::port() const
{
    const auto bound = boundAddress(socket_);
    if (bound.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    if (bound.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
    return 0;
}

ListenSocket listenOn(const std::string& host, std::uint16_t port)
{
    const bool v6 = host.find(':') != std::string::npos;
    // The error number comes in by value, read before the socket's destructor can change errno. An
    // IPv6 host gets brackets to set its colons apart from the port's: "::1" and 47380 give
    // "[::1]:47380".
    const auto failed = [&](int error) {
        return std::runtime_error("cannot listen on " + (v6 ? "[" + host + "]" : host) + ":" +
                                  std::to_string(port) + ": " + std::strerror(error));
    };
    sockaddr_in v4{};
    sockaddr_in6 v6address{};
    const sockaddr* where = nullptr;
    socklen_t size = 0;
    // No names are looked up: "localhost" fits neither form and throws before a socket exists.
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        where = reinterpret_cast<const sockaddr*>(&v4);
        size = sizeof v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6address.sin6_addr) == 1) {
        v6address.sin6_family = AF_INET6;
        v6address.sin6_port = htons(port);
        where = reinterpret_cast<const sockaddr*>(&v6address);
        size = sizeof v6address;
    } else {
        throw std::runtime_error("cannot listen on " + host + ": not a numeric address");
    }
    ListenSocket socket(::socket(where->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket)
        throw failed(errno);
    // A port whose last connections still linger in TIME_WAIT can be listened on again at once; one
    // that another socket listens on still cannot. No SO_REUSEPORT: with it, another socket of the
    // same user could share the port and take half of its connections.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Must precede bind. With it "::" takes IPv6 connections only, whatever the system's default.
    if (where->sa_family == AF_INET6)
        ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(socket.get(), where, size) != 0 || ::listen(socket.get(), SOMAXCONN) != 0)
        throw failed(errno);
    return socket;
}

} // namespace common
