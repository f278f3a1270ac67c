// SPDX-License-Identifier: GPL-3.0-or-later
#include "handedsocket.h"

#include <winsock2.h>

#include <windows.h>

#include <cwchar>
#include <iterator>
#include <stdexcept>
#include <string>

namespace rankd {
namespace {

constexpr wchar_t handedName[] = L"QUORVANE_LISTEN_SOCKET";

[[noreturn]] void cannotServe(const std::string& why)
{
    throw std::runtime_error("the socket handed over (QUORVANE_LISTEN_SOCKET) cannot be served: " + why);
}

int intOption(SOCKET socket, int name)
{
    int value = 0;
    int size = sizeof value;
    return getsockopt(socket, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &size) == 0 ? value : -1;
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
    common::ListenSocket socket(common::NativeSocket{handle});
    if (intOption(socket.get(), SO_TYPE) != SOCK_STREAM || intOption(socket.get(), SO_ACCEPTCONN) != 1) {
        static_cast<void>(socket.release()); // not a socket of ours to close
        cannotServe("it is not a listening TCP socket");
    }
    // Inherited by this process alone.
    SetHandleInformation(reinterpret_cast<HANDLE>(socket.get()), HANDLE_FLAG_INHERIT, 0);
    return socket;
}

} // namespace rankd
