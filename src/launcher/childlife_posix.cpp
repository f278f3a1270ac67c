// SPDX-License-Identifier: GPL-3.0-or-later
#include "childlife.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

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
