// SPDX-License-Identifier: GPL-3.0-or-later
#include "handedsocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace rankd {
namespace {

// Where systemd puts the first socket it hands over.
constexpr int firstHandedFd = 3;

[[noreturn]] void cannotServe(const std::string& why)
{
    throw std::runtime_error("the socket handed over (LISTEN_FDS) cannot be served: " + why);
}

// A failed query gives -1, which matches none of the values the caller compares with, so it counts
// as the wrong kind of socket.
int intOption(int fd, int name)
{
    int value = 0;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, SOL_SOCKET, name, &value, &size) == 0 ? value : -1;
}

} // namespace

std::optional<common::ListenSocket> handedListenSocket()
{
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    // Meant for this process only: a child of the one meant inherits the variables too.
    const bool forUs = pid && fds && std::strtoll(pid, nullptr, 10) == ::getpid();
    // Copied because unsetenv below may invalidate what getenv returned; the process ID is
    // compared above for the same reason.
    const std::string count = fds ? fds : "";
    for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"})
        ::unsetenv(name);
    // Comes after the removal, so variables meant for another process are dropped too, and before
    // the checks, so they never cause an error here.
    if (!forUs)
        return std::nullopt;
    // Compared as text: "2", "01" and an empty value are all refused.
    if (count != "1")
        cannotServe("LISTEN_FDS=" + count + ", where the service serves one socket");
    struct stat file
    {
    };
    if (::fstat(firstHandedFd, &file) != 0)
        cannotServe("descriptor 3 is not open");
    const int family = intOption(firstHandedFd, SO_DOMAIN);
    // Turns away a datagram socket, a Unix-domain one, and a stream socket on which listen() was
    // not called.
    if (!S_ISSOCK(file.st_mode) || intOption(firstHandedFd, SO_TYPE) != SOCK_STREAM ||
        intOption(firstHandedFd, SO_ACCEPTCONN) != 1 || (family != AF_INET && family != AF_INET6))
        cannotServe("descriptor 3 is not a listening TCP socket");
    ::fcntl(firstHandedFd, F_SETFD, FD_CLOEXEC);
    // Already marked close-on-exec, so a program the service starts does not inherit the
    // descriptor.
    return common::ListenSocket(firstHandedFd);
}

} // namespace rankd
