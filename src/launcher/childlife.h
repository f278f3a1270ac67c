// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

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
