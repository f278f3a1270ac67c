// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

namespace rankd {

// What others ask of a running service: SIGINT or SIGTERM to stop, SIGHUP to reload its lists. On
// Windows, which has no signals, the launcher sets a named event for each (common/controlevents.h),
// and Ctrl+C, Ctrl+Break or closing the console window stop it.
class ServiceRequests
{
public:
    enum class Request
    {
        stop,
        reload
    };

    // Made before any other thread starts: on Linux the threads started later leave the signals to
    // wait(). Broken pipes no longer end the process.
    ServiceRequests();
    ~ServiceRequests();
    ServiceRequests(const ServiceRequests&) = delete;
    ServiceRequests& operator=(const ServiceRequests&) = delete;

    // Waits for the next request.
    Request wait();
    // Asks for a reload from within, from any thread, as SIGHUP asks from without.
    void requestReload();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

// While it lives, a request to stop (SIGINT, SIGTERM, or SIGHUP as a closing terminal sends it; on
// Windows the launcher's stop event, Ctrl+C, Ctrl+Break or a closed console) calls `onStop` on a
// thread of its own with the exit code that tells of it (128 + the signal).
class StopWatcher
{
public:
    explicit StopWatcher(std::function<void(int exitCode)> onStop);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

    // From now on to the end of the process, also once the watcher is gone, a request to stop is
    // held off: it neither calls `onStop` nor ends the process. For work that must not be cut short
    // and that ends the process when it is done.
    void holdOff();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

} // namespace rankd
