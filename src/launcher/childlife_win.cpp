// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/childlife.h"

#include "controlevents.h"

#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <vector>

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

// The attribute list that limits what the child inherits to its standard handles and the socket,
// kept until CreateProcess has read it.
struct ServiceSocket::Native
{
    std::vector<HANDLE> inherited;
    std::vector<char> attributes;
    STARTUPINFOEXW startup{};
    bool listed = false;

    ~Native() { release(); }
    void release()
    {
        if (listed)
            DeleteProcThreadAttributeList(startup.lpAttributeList);
        listed = false;
    }
    // The child's own handles and `socket`, where the system can pass exactly those.
    void limitTo(QProcess::CreateProcessArguments* args, HANDLE socket)
    {
        release();
        inherited = {socket};
        for (const HANDLE handle :
             {args->startupInfo->hStdInput, args->startupInfo->hStdOutput, args->startupInfo->hStdError}) {
            DWORD flags = 0;
            if (handle && handle != INVALID_HANDLE_VALUE && GetHandleInformation(handle, &flags) &&
                (flags & HANDLE_FLAG_INHERIT) &&
                std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
                inherited.push_back(handle);
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.assign(size, 0);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return;
        listed = true;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            listed = false;
            return;
        }
        startup.StartupInfo = *args->startupInfo;
        startup.StartupInfo.cb = sizeof startup;
        startup.lpAttributeList = list;
        args->startupInfo = &startup.StartupInfo;
        args->flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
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
    const auto socket = reinterpret_cast<HANDLE>(socket_.get());
    auto env = process.processEnvironment().isEmpty() ? QProcessEnvironment::systemEnvironment()
                                                      : process.processEnvironment();
    // An inherited handle has the same value in the child.
    env.insert(QStringLiteral("QUORVANE_LISTEN_SOCKET"), QString::number(quint64(socket_.get())));
    process.setProcessEnvironment(env);
    process.setCreateProcessArgumentsModifier([this, socket](QProcess::CreateProcessArguments* args) {
        // Inheritable only for this one CreateProcess, and there, where the system allows it, only
        // with the child's own handles.
        SetHandleInformation(socket, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        args->inheritHandles = true;
        native_->limitTo(args, socket);
    });
    process.start(program, arguments);
    SetHandleInformation(socket, HANDLE_FLAG_INHERIT, 0);
    native_->release();
}
