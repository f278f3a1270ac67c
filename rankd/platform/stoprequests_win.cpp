// SPDX-License-Identifier: GPL-3.0-or-later
#include "stoprequests.h"

#include "controlevents.h"

#include <windows.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace rankd {
namespace {

// Carries stop and reload requests through events named after the process id, which the console
// handler or another process can set. ServiceRequests::wait() blocks on both, while StopWatcher's
// thread waits for the stop event or for an unnamed quit event that its destructor sets. Each
// handle is closed with its owner, and one that could not be created stays null, which the waits
// test for first.
class Event
{
public:
    Event(bool manualReset, const std::wstring& name)
        : handle_(CreateEventW(nullptr, manualReset, FALSE, name.empty() ? nullptr : name.c_str()))
    {
    }
    ~Event()
    {
        if (handle_)
            CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Ctrl+C, Ctrl+Break and a closed console become the same stop request as the launcher's. Found by
// name, so the handler needs no state of its own.
BOOL WINAPI onConsole(DWORD)
{
    if (const HANDLE stop = OpenEventW(EVENT_MODIFY_STATE, FALSE,
                                       common::rankdStopEventName(GetCurrentProcessId()).c_str())) {
        SetEvent(stop);
        CloseHandle(stop);
    }
    // For Ctrl+C and Ctrl+Break, TRUE keeps the default handler from ending the process.
    return TRUE;
}

} // namespace

struct ServiceRequests::Native
{
    // Manual reset: once set it stays set, so later waits return stop too.
    Event stop{true, common::rankdStopEventName(GetCurrentProcessId())};
    // Auto reset: the wait that reports a reload clears it.
    Event reload{false, common::rankdReloadEventName(GetCurrentProcessId())};
};

ServiceRequests::ServiceRequests() : native_(std::make_unique<Native>())
{
    SetConsoleCtrlHandler(&onConsole, TRUE);
}

ServiceRequests::~ServiceRequests()
{
    SetConsoleCtrlHandler(&onConsole, FALSE);
}

ServiceRequests::Request ServiceRequests::wait()
{
    const HANDLE events[] = {native_->stop.get(), native_->reload.get()};
    if (!events[0] || !events[1])
        return Request::stop;
    // If both are set the lower index wins, so stop goes before reload. A failed wait also reads
    // as stop.
    return WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1 ? Request::reload
                                                                                   : Request::stop;
}

void ServiceRequests::requestReload()
{
    SetEvent(native_->reload.get());
}

struct StopWatcher::Native
{
    Event stop{true, common::rankdStopEventName(GetCurrentProcessId())};
    Event quit{true, std::wstring()};
    std::atomic<bool> held{false};
    std::jthread watcher;
};

StopWatcher::StopWatcher(std::function<void(int exitCode)> onStop) : native_(std::make_unique<Native>())
{
    auto& n = *native_;
    SetConsoleCtrlHandler(&onConsole, TRUE);
    n.watcher = std::jthread([&n, onStop = std::move(onStop)] {
        const HANDLE events[] = {n.stop.get(), n.quit.get()};
        if (!events[0] || !events[1] || WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0)
            return;
        if (!n.held)
            onStop(128 + SIGTERM);
        // The stop event stays set: held off, wait for the end alone.
        WaitForSingleObject(n.quit.get(), INFINITE);
    });
}

StopWatcher::~StopWatcher()
{
    SetEvent(native_->quit.get());
    native_->watcher.join();
    // Held off, Ctrl+C and a closed console still find the handler, which takes them as handled.
    if (!native_->held)
        SetConsoleCtrlHandler(&onConsole, FALSE);
}

void StopWatcher::holdOff()
{
    native_->held = true;
}

} // namespace rankd
