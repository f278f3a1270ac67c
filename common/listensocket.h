// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace common {

// A socket as the system names it: a descriptor, or on Windows a SOCKET handle.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket noSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket noSocket = -1;
#endif

// A bound, listening TCP socket, closed with its owner. The rank service listens on one; the
// launcher holds one for the service it starts, so that the port stays its own while the service
// restarts.
class ListenSocket
{
public:
    ListenSocket() = default;
    explicit ListenSocket(NativeSocket socket) noexcept : socket_(socket) {}
    ~ListenSocket();
    ListenSocket(ListenSocket&& other) noexcept : socket_(std::exchange(other.socket_, noSocket)) {}
    ListenSocket& operator=(ListenSocket&& other) noexcept
    {
        std::swap(socket_, other.socket_);
        return *this;
    }
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    NativeSocket get() const noexcept { return socket_; }
    // The socket, no longer closed by this owner.
    NativeSocket release() noexcept { return std::exchange(socket_, noSocket); }
    explicit operator bool() const noexcept { return socket_ != noSocket; }

    // Where it listens: the numeric address, and the real port when 0 was asked for.
    std::string host() const;
    std::uint16_t port() const;

private:
    NativeSocket socket_ = noSocket;
};

// Sets up the system's sockets once for the program's life (Winsock); nothing to do elsewhere.
void useSockets();

// Binds the numeric address `host` and `port` (0: a free one) and listens there, with a backlog as
// deep as the system allows. No other process can bind the port while the socket lives, whatever
// socket options it sets. Throws std::runtime_error ("cannot listen on 127.0.0.1:47380: Address
// already in use").
ListenSocket listenOn(const std::string& host, std::uint16_t port);

} // namespace common
