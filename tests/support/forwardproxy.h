// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "uniquefd.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rankdtest {

// A loopback proxy such as a desktop's proxy client runs: HTTP forwarding ("GET http://..."),
// HTTP CONNECT tunnels and SOCKS 5 (no authentication), each to loopback addresses only. It
// remembers the first line of each request ("CONNECT 127.0.0.1:PORT", "GET http://...",
// "SOCKS 127.0.0.1:PORT") and any Proxy-Authorization it was sent. Stops when destroyed.
class ForwardProxy
{
public:
    ForwardProxy();
    ~ForwardProxy();
    ForwardProxy(const ForwardProxy&) = delete;
    ForwardProxy& operator=(const ForwardProxy&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT", or with another scheme.
    std::string url(const std::string& scheme = "http") const;
    std::vector<std::string> requests() const;
    std::vector<std::string> authorizations() const;

private:
    void accept();
    void serve(common::UniqueFd client);
    void record(const std::string& line, const std::string& authorization);

    common::UniqueFd listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> authorizations_;
    std::vector<int> open_; // client sockets being served, shut down when the proxy stops
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

} // namespace rankdtest
