// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The BSD socket calls the service makes (inet_pton, shutdown, the address structures), from the
// POSIX headers or from Winsock, which declares the same calls under other headers.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace rankd {

// shutdown()'s "no more sending or receiving".
#ifdef _WIN32
inline constexpr int shutBoth = SD_BOTH;
#else
inline constexpr int shutBoth = SHUT_RDWR;
#endif

} // namespace rankd
