// SPDX-License-Identifier: GPL-3.0-or-later
#include "listensocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>
#include <system_error>

namespace common {
namespace {

// Does with Winsock what listening needs: start the library, open a TCP socket on a numeric
// address, and report or close it. listenOn calls useSockets first, since the address conversion
// and socket calls after it need Winsock started, then hands the new handle straight to a
// ListenSocket, which closes it if a later step throws. host and port ask the system at each call
// through boundAddress; where that fails they give an empty string and 0.
sockaddr_storage boundAddress(NativeSocket socket)
{
    sockaddr_storage bound{};
    int size = sizeof bound;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        bound.ss_family = AF_UNSPEC;
    return bound;
}

} // namespace

void useSockets()
{
    // A function-local static: the first call starts Winsock, later or concurrent calls find it
    // done, and the destructor releases it at program exit. Hence repeated calls from listenOn
    // cost nothing more.
    static const struct Winsock
    {
        Winsock()
        {
            WSADATA data{};
            WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Winsock() { WSACleanup(); }
        Winsock(const Winsock&) = delete;
        Winsock& operator=(const Winsock&) = delete;
    } winsock;
}

ListenSocket::~ListenSocket()
{
    if (socket_ != noSocket)
        closesocket(socket_);
}

std::string ListenSocket::host() const
{
    auto bound = boundAddress(socket_);
    char text[INET6_ADDRSTRLEN] = "";
    if (bound.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in&>(bound).sin_addr, text, sizeof text);
    else if (bound.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6&>(bound).sin6_addr, text, sizeof text);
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
    useSockets();
    const bool v6 = host.find(':') != std::string::npos;
    // Winsock reports through WSAGetLastError, not errno, so the system category supplies the
    // text. The callers pass the code by value before closesocket can replace it. "::1" with port
    // 47380 reads "[::1]:47380".
    const auto failed = [&](int error) {
        return std::runtime_error("cannot listen on " + (v6 ? "[" + host + "]" : host) + ":" +
                                  std::to_string(port) + ": " + std::system_category().message(error));
    };
    sockaddr_in v4{};
    sockaddr_in6 v6address{};
    const sockaddr* where = nullptr;
    int size = 0;
    // The parse decides the family; the colon test above only shapes the message. A host name
    // matches neither and is refused.
    if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        where = reinterpret_cast<const sockaddr*>(&v4);
        size = sizeof v4;
    } else if (inet_pton(AF_INET6, host.c_str(), &v6address.sin6_addr) == 1) {
        v6address.sin6_family = AF_INET6;
        v6address.sin6_port = htons(port);
        where = reinterpret_cast<const sockaddr*>(&v6address);
        size = sizeof v6address;
    } else {
        throw std::runtime_error("cannot listen on " + host + ": not a numeric address");
    }
    // Inherited by no child unless handed to it on purpose.
    ListenSocket socket(WSASocketW(where->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket)
        throw failed(WSAGetLastError());
    // Without it another program could bind the same port with SO_REUSEADDR and take its connections.
    const BOOL on = TRUE;
    // Both options are set ahead of bind, which is when the claim on the port is made.
    setsockopt(socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (where->sa_family == AF_INET6)
        setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
    if (bind(socket.get(), where, size) != 0 || listen(socket.get(), SOMAXCONN) != 0)
        throw failed(WSAGetLastError());
    // Ownership passes to the caller, so the handle is closed once, by the last owner.
    return socket;
}

} // namespace common
