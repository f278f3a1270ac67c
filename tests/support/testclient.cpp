// SPDX-License-Identifier: GPL-3.0-or-later
#include "testclient.h"

#include "curlhandles.h"
#include "uniquefd.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace rankdtest {
namespace {

size_t append(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    // Any other count would make libcurl end the transfer with a write error.
    return size * count;
}

} // namespace

HttpReply httpGet(std::uint16_t port, const std::string& target, const std::string& method)
{
    common::CurlEasy easy(curl_easy_init());
    HttpReply reply;
    if (!easy)
        return reply;
    const auto url = "http://127.0.0.1:" + std::to_string(port) + target;
    // libcurl keeps only a pointer to this list, so it has to outlive the transfer.
    common::CurlSlist headers;
    for (const char* h : {"Accept: text/html, */*", "Accept-Encoding: identity",
                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)"})
        headers.reset(curl_slist_append(headers.release(), h));
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    // Replaces only the method word: libcurl still expects a reply like that to a GET, body
    // included.
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
    // Drops whatever part of the body came before the failure.
    if (curl_easy_perform(easy.get()) != CURLE_OK)
        return {};
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    // The string belongs to the curl handle, so it is copied before the handle goes; it stays null
    // when the reply has no Content-Type.
    const char* type = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.contentType = type;
    return reply;
}

common::UniqueFd connectAndSend(std::uint16_t port, const std::string& bytes)
{
    common::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return common::UniqueFd();
    // The server may answer and close before everything is sent; that is an answer too.
    for (std::size_t sent = 0; sent < bytes.size();) {
        // Without MSG_NOSIGNAL, sending to a connection the server has closed would end the test
        // program with SIGPIPE.
        const auto n = ::send(s.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    return s;
}

std::string receiveAll(int connection, int waitMs)
{
    std::string received;
    pollfd p{connection, POLLIN, 0};
    // The wait starts afresh for each chunk, so waitMs limits the silence, not the whole time.
    while (::poll(&p, 1, waitMs) > 0) {
        char buffer[4096];
        const auto n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

std::string rawExchange(std::uint16_t port, const std::string& bytes, int waitMs)
{
    const auto s = connectAndSend(port, bytes);
    return s ? receiveAll(s.get(), waitMs) : std::string();
}

std::size_t waitingConnections(int listening)
{
    // For a listening socket Linux reports its accept queue's length as the unacknowledged count.
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(listening, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return 0;
    return info.tcpi_unacked;
}

// Goes from the connection's two ends to the server socket's row in /proc/net/tcp, from there to
// its inode, and looks for that inode among the process's descriptors. Before accept() no
// descriptor refers to it.
bool acceptedBy(int pid, int connection)
{
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return false;
    size = sizeof peer;
    if (::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
        return false;
    // The server end is the socket whose local port is the connection's peer port and back; the
    // table shows addresses as the 32-bit numbers they are in memory.
    char ends[32];
    std::snprintf(ends, sizeof ends, ":%04X %08X:%04X", ntohs(peer.sin_port), unsigned(local.sin_addr.s_addr),
                  ntohs(local.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::string inode;
    while (std::getline(table, line)) {
        if (line.find(ends) == std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string field;
        // The inode is the tenth field, counting the row number as the first; the loop leaves the
        // last field read in it.
        for (int i = 0; i < 10 && fields >> field; ++i)
            inode = field;
        break;
    }
    if (inode.empty())
        return false;
    const std::string wanted = "socket:[" + inode + "]";
    const std::string fds = pid == 0 ? "/proc/self/fd" : "/proc/" + std::to_string(pid) + "/fd";
    // With an error code, a process that is gone gives an empty listing, and a descriptor closed
    // meanwhile an empty link, instead of an exception.
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
        if (std::filesystem::read_symlink(fd.path(), error).string() == wanted)
            return true;
    }
    return false;
}

} // namespace rankdtest
