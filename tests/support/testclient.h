// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

} // namespace rankdtest
