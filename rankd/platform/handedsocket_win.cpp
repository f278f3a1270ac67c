// SPDX-License-Identifier: GPL-3.0-or-later
#include "handedsocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace rankd {
namespace {

constexpr wchar_t handedName[] = L"QUORVANE_LISTEN_SOCKET";

[[noreturn]] void cannotServe(const std::string& why)
{
    throw std::runtime_error("the socket handed over (QUORVANE_LISTEN_SOCKET) cannot be served: " + why);
}

// Bound to an IPv4 or IPv6 address. (getsockname rather than getsockopt: Wine answers getsockopt
// on an inherited socket with WSAENOTSOCK, though it serves it.)
bool boundToAnAddress(SOCKET socket)
{
    sockaddr_storage bound{};
    int size = sizeof bound;
    return getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) == 0 &&
           (bound.ss_family == AF_INET || bound.ss_family == AF_INET6);
}

} // namespace

std::optional<common::ListenSocket> handedListenSocket()
{
    wchar_t value[32] = L"";
    const DWORD length = GetEnvironmentVariableW(handedName, value, DWORD(std::size(value)));
    if (length == 0)
        return std::nullopt;
    SetEnvironmentVariableW(handedName, nullptr);
    common::useSockets();
    wchar_t* end = nullptr;
    const auto handle = length < std::size(value) ? std::wcstoull(value, &end, 10) : 0;
    if (handle == 0 || !end || *end != L'\0')
        cannotServe("\"" + std::string(value, value + std::wcslen(value)) + "\" is not a handle");
    const auto inherited = SOCKET(handle);
    if (!boundToAnAddress(inherited))
        cannotServe("it is not a socket bound to an address");
    // A socket of this process's own, made from the inherited one, which then goes: Winsock's
    // layers may know an inherited handle only by its value (Wine's poll() refuses one).
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(inherited, GetCurrentProcessId(), &info) != 0)
        cannotServe("it cannot be taken over: " + std::system_category().message(WSAGetLastError()));
    common::ListenSocket socket(WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info,
                                           0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
    if (!socket)
        cannotServe("it cannot be taken over: " + std::system_category().message(WSAGetLastError()));
    closesocket(inherited);
    return socket;
}

} // namespace rankd
