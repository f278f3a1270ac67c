// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

// Starts a helper server that ends with the test process, even when the test crashes or is killed.
inline void startTiedToParent(QProcess& process, const QString& program, const QStringList& arguments)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

// Sends `signal` to the process `pid` alone, and says whether it went. kill() takes a pid of 0 as this
// process's group and -1 as every process: ctest, the shell that ran it and every test beside this
// one. QProcess gives 0 for a process that has ended, so a signal sent just after a child's end would
// reach them all.
inline bool signalOnly(qint64 pid, int signal)
{
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}

inline bool signalOnly(const QProcess& process, int signal)
{
    return signalOnly(process.processId(), signal);
}

// A second user for tests of what another local user can do: nobody (65534), with no groups. The
// tests run as root, which may start processes as any user.
inline constexpr int otherUser = 65534;

// How to run `program` with `arguments` as the other user: setpriv and its arguments.
inline QStringList asOtherUser(const QString& program, const QStringList& arguments)
{
    return QStringList{"--reuid",        QString::number(otherUser),
                       "--regid",        QString::number(otherUser),
                       "--clear-groups", "--",
                       program} +
           arguments;
}

// Why this process cannot start another as the other user; empty when it can.
inline QString cannotRunAsOtherUser()
{
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        return "setpriv (util-linux) not found";
    QProcess probe;
    probe.start(setpriv, asOtherUser("/bin/true", {}));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return "cannot run a process as user " + QString::number(otherUser) +
               " (setpriv needs root): " + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return {};
}
