// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "uniquefd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rankdtest {

struct HttpReply
{
    long status = 0; // 0 when the exchange failed
    std::string contentType;
    std::string body;
};

// One GET on a fresh connection, with the headers the desktop tool sends.
HttpReply httpGet(std::uint16_t port, const std::string& target, const std::string& method = "GET");

// Sends `bytes` on a fresh loopback connection and returns all that comes back until the server
// closes it or `waitMs` passes without a byte.
std::string rawExchange(std::uint16_t port, const std::string& bytes, int waitMs = 3000);

// A fresh loopback connection that has sent `bytes`; not open when it could not be made.
common::UniqueFd connectAndSend(std::uint16_t port, const std::string& bytes);

// All that comes back on `connection` until the server closes it or `waitMs` passes without a byte.
std::string receiveAll(int connection, int waitMs = 3000);

// How many connections wait in the queue of a listening socket, made and not yet accepted.
std::size_t waitingConnections(int listening);

// Whether the server end of the loopback `connection` has been accepted by the process `pid`
// (0: this one), read from /proc.
bool acceptedBy(int pid, int connection);

} // namespace rankdtest
