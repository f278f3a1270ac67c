// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>

// The child dies with the launcher, however the launcher ends (a SIGKILL included), so nothing is
// left running.
void dieWithLauncher(QProcess& process);

// A finished child's exit code, 128 + the signal when it was killed, as a shell reports it.
int exitCodeOf(const QProcess& process);
