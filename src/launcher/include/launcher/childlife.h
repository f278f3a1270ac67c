// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listensocket.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// The child dies with the launcher, however the launcher ends (a SIGKILL included), so nothing is
// left running. What the child starts in turn (a browser) does not. On Windows the child goes into
// a job that dies with the launcher once it has started.
void dieWithLauncher(QProcess& process);

// A finished child's exit code, 128 + the signal when it was killed, as a shell reports it. On
// Windows the code as the system gives it.
int exitCodeOf(const QProcess& process);

// Asks a running child to stop, as SIGTERM does, so that it may clean up first. On Windows, which
// has no signals, a quorvane-rankd child is asked through its stop event and any other is killed.
void askToStop(QProcess& process);

// Asks a running quorvane-rankd child to load its lists again, as SIGHUP does.
void askToReload(const QProcess& process);

// The listening socket of the service the launcher starts, held by the launcher for as long as it
// runs: no other process, another user's included, can take the port while the service restarts,
// and what connects meanwhile waits in the socket's queue for the next service instead of being
// refused.
class ServiceSocket
{
public:
    // Listens on a free loopback port; throws std::runtime_error when it cannot.
    ServiceSocket();
    ~ServiceSocket();
    ServiceSocket(const ServiceSocket&) = delete;
    ServiceSocket& operator=(const ServiceSocket&) = delete;

    // "127.0.0.1:PORT"
    QString address() const;

    // Starts `program` with `arguments` in `process` (set up by dieWithLauncher), with the socket
    // handed over as systemd's socket activation hands it: at descriptor 3, with LISTEN_FDS=1 and
    // LISTEN_PID naming the child. On Windows the child alone inherits it, its handle named by
    // QUORVANE_LISTEN_SOCKET. Nothing else the launcher starts inherits it.
    void startWith(QProcess& process, const QString& program, const QStringList& arguments);

private:
    struct Native;
    common::ListenSocket socket_;
    std::unique_ptr<Native> native_;
};
