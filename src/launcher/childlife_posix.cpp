// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/childlife.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

void dieWithLauncher(QProcess& process)
{
    const pid_t launcher = getpid();
    process.setChildProcessModifier([launcher] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The launcher may have died between the fork and prctl.
        if (getppid() != launcher)
            _exit(127);
    });
}

int exitCodeOf(const QProcess& process)
{
    // Qt reports the signal number as the exit code of a killed process.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode();
}

void askToStop(QProcess& process)
{
    process.terminate();
}

void askToReload(const QProcess& process)
{
    if (process.state() == QProcess::Running)
        ::kill(pid_t(process.processId()), SIGHUP);
}

namespace {

// Where systemd puts the first socket it hands over, and where the service looks for it.
constexpr int handedFd = 3;

// The digits of `n` into `text`, ended by a zero; async-signal-safe, for a child before exec.
void writeNumber(char* text, long n)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < int(sizeof digits));
    while (count > 0)
        *text++ = digits[--count];
    *text = '\0';
}

} // namespace

// What the child needs between fork and exec, made before the fork: the child may only call
// async-signal-safe functions, so it allocates nothing.
struct ServiceSocket::Native
{
    std::vector<std::string> strings; // the arguments, then the environment
    std::vector<char*> argv;
    std::vector<char*> envp;
    char* pidDigits = nullptr; // in the LISTEN_PID entry, written by the child
};

ServiceSocket::ServiceSocket()
    : socket_(common::listenOn("127.0.0.1", 0)), native_(std::make_unique<Native>())
{
}

ServiceSocket::~ServiceSocket() = default;

QString ServiceSocket::address() const
{
    return QString::fromStdString(socket_.host()) + QLatin1Char(':') + QString::number(socket_.port());
}

void ServiceSocket::startWith(QProcess& process, const QString& program, const QStringList& arguments)
{
    // At descriptor 3 itself where it is free, so that no descriptor the start opens can be there
    // when the child puts the socket in its place.
    if (socket_.get() != handedFd && ::fcntl(handedFd, F_GETFD) == -1 && errno == EBADF) {
        const int moved = ::fcntl(socket_.get(), F_DUPFD_CLOEXEC, handedFd);
        if (moved == handedFd)
            socket_ = common::ListenSocket(moved);
        else if (moved >= 0)
            ::close(moved);
    }
    auto& n = *native_;
    n.strings.clear();
    n.strings.push_back(program.toStdString());
    for (const auto& argument : arguments)
        n.strings.push_back(argument.toStdString());
    const auto argc = n.strings.size();
    auto env = process.processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                      : process.processEnvironment();
    for (const char* name : {"LISTEN_FDS", "LISTEN_PID", "LISTEN_FDNAMES"})
        env.remove(QString::fromLatin1(name));
    for (const auto& entry : env.toStringList())
        n.strings.push_back(entry.toStdString());
    n.strings.emplace_back("LISTEN_FDS=1");
    n.strings.push_back("LISTEN_PID=" + std::string(20, '0'));
    n.argv.clear();
    n.envp.clear();
    for (std::size_t i = 0; i < n.strings.size(); ++i)
        (i < argc ? n.argv : n.envp).push_back(n.strings[i].data());
    n.argv.push_back(nullptr);
    n.envp.push_back(nullptr);
    n.pidDigits = n.strings.back().data() + std::strlen("LISTEN_PID=");

    const pid_t launcher = getpid();
    const int socket = socket_.get();
    char* const* argv = n.argv.data();
    char* const* envp = n.envp.data();
    char* pidDigits = n.pidDigits;
    process.setChildProcessModifier([launcher, socket, argv, envp, pidDigits] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != launcher)
            _exit(127);
        // dup2 leaves the copy open across exec; the socket itself is closed on exec.
        if (socket == handedFd ? ::fcntl(handedFd, F_SETFD, 0) != 0 : ::dup2(socket, handedFd) != handedFd)
            _exit(127);
        writeNumber(pidDigits, long(getpid()));
        ::execve(argv[0], argv, envp);
        // Not started: QProcess's own exec fails in the same way and reports it.
    });
    process.start(program, arguments);
}
