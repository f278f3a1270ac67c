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

} // namespace

void dieWithLauncher(QProcess&)
{
    // The launcher goes into a job that kills whatever is left in it when its last handle closes; a
    // child starts in its parent's job. The one handle is never closed by hand: the system closes
    // it when the launcher ends, however it ends, and the children end with it.
    static const bool joined = [] {
        const HANDLE job = CreateJobObjectW(nullptr, nullptr);
        if (!job)
            return false;
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
               AssignProcessToJobObject(job, GetCurrentProcess());
    }();
    Q_UNUSED(joined);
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
