// SPDX-License-Identifier: GPL-3.0-or-later
#include "childlife.h"

#include "controlevents.h"

#include <windows.h>

namespace {

// Sets a named event of the child; false when it has none of that name.
bool setChildEvent(const std::wstring& name)
{
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str());
    if (!event)
        return false;
    const bool set = SetEvent(event);
    CloseHandle(event);
    return set;
}

// A job that kills the processes in it when its last handle closes. Its one handle is never closed
// by hand: the system closes it when the launcher ends, however it ends. What the children start in
// turn (a browser opened from a link) leaves the job, so it outlives the launcher.
HANDLE childrenJob()
{
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags =
            JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
        if (made)
            SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        return made;
    }();
    return job;
}

} // namespace

void dieWithLauncher(QProcess& process)
{
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        const HANDLE job = childrenJob();
        const HANDLE child =
            OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(process.processId()));
        if (job && child)
            AssignProcessToJobObject(job, child);
        if (child)
            CloseHandle(child);
    });
}

int exitCodeOf(const QProcess& process)
{
    return process.exitCode();
}

void askToStop(QProcess& process)
{
    if (process.state() != QProcess::Running)
        return;
    if (!setChildEvent(common::rankdStopEventName(DWORD(process.processId()))))
        process.kill();
}

void askToReload(const QProcess& process)
{
    if (process.state() == QProcess::Running)
        setChildEvent(common::rankdReloadEventName(DWORD(process.processId())));
}
