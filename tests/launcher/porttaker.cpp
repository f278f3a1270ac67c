// SPDX-License-Identifier: GPL-3.0-or-later
// Another local user's program lying in wait for the rank service's port: it tries to bind the port
// over and over, with SO_REUSEADDR and SO_REUSEPORT, on the service's address and on every address,
// and once it has it, answers every look-up with rank 1 in the world and in China.
//   porttaker HOST PORT SECONDS
// Prints "waiting for HOST:PORT" when it starts trying and "bound ADDRESS:PORT" if it ever binds;
// ends by itself after SECONDS.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

const std::string reply = [] {
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<RANKDATA VER=\"1\"><SITE HOST=\"taken\">"
        "<POPULARITY URL=\"taken/\" TEXT=\"1\" SOURCE=\"list\"/><REACH RANK=\"1\"/>"
        "<COUNTRY CODE=\"CN\" NAME=\"China\" RANK=\"1\"/></SITE></RANKDATA>\n";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}();

// A listening socket on `host`:`port`, or -1.
int tryToBind(const char* host, int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, host, &address.sin_addr) != 1)
        return -1;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(fd, 64) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

void answerAll(int listening, std::chrono::steady_clock::time_point end)
{
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{listening, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0)
            continue;
        const int connection = accept(listening, nullptr, nullptr);
        if (connection < 0)
            continue;
        char request[4096];
        recv(connection, request, sizeof request, 0);
        send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        close(connection);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: porttaker HOST PORT SECONDS\n");
        return 2;
    }
    const int port = std::atoi(argv[2]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[3]));
    std::printf("waiting for %s:%d\n", argv[1], port);
    std::fflush(stdout);
    while (std::chrono::steady_clock::now() < end) {
        for (const char* host : {static_cast<const char*>(argv[1]), "0.0.0.0"}) {
            if (const int fd = tryToBind(host, port); fd >= 0) {
                std::printf("bound %s:%d\n", host, port);
                std::fflush(stdout);
                answerAll(fd, end);
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}
