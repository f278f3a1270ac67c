// SPDX-License-Identifier: GPL-3.0-or-later
#include "testclient.h"

#include "curlhandles.h"
#include "uniquefd.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace rankdtest {
namespace {

// Two blocking ways to talk to a server on the loopback address, each call on its own connection.
// httpGet leaves the request and the parsing to libcurl, with append gathering the body as it
// arrives; rawExchange sends the caller's bytes unchanged and returns the reply unparsed, status
// line and headers included. Failure shows only in the result: status 0 from httpGet, an empty
// string from rawExchange when it can't connect.
size_t append(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    // libcurl ends the transfer with an error if this differs from the number of bytes it handed
    // over.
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
    common::CurlSlist headers;
    for (const char* h : {"Accept: text/html, */*", "Accept-Encoding: identity",
                          "User-Agent: Mozilla/3.0 (compatible; Indy Library)"})
        headers.reset(curl_slist_append(headers.release(), h));
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, method.c_str());
    // libcurl keeps only the pointer to this list, so `headers` must live until the transfer is
    // done.
    curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(easy.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &append);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &reply.body);
    // A transfer that breaks off midway, or passes 10 seconds, drops the part of the body already
    // in `reply`.
    if (curl_easy_perform(easy.get()) != CURLE_OK)
        return {};
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &reply.status);
    const char* type = nullptr;
    if (curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
        reply.contentType = type;
    return reply;
}

std::string rawExchange(std::uint16_t port, const std::string& bytes, int waitMs)
{
    const common::UniqueFd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return {};
    // The server may answer and close before everything is sent; that is an answer too.
    for (std::size_t sent = 0; sent < bytes.size();) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would
        // end the test program.
        const auto n = ::send(s.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    std::string received;
    pollfd p{s.get(), POLLIN, 0};
    // The wait starts again after each piece, so `waitMs` limits the silence between pieces and
    // not the whole exchange.
    while (::poll(&p, 1, waitMs) > 0) {
        char buffer[4096];
        const auto n = ::recv(s.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    return received;
}

} // namespace rankdtest
