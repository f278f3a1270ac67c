// SPDX-License-Identifier: GPL-3.0-or-later
#include "stoprequests.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

namespace rankd {

// Collects signals with sigwait and sigtimedwait instead of handlers, so the reactions run as
// ordinary code on an ordinary thread. ServiceRequests gives each signal to the thread that calls
// wait(), while StopWatcher polls for the two stop signals on its own thread and restores the old
// mask when it ends.
struct ServiceRequests::Native
{
    sigset_t signals{};
};

ServiceRequests::ServiceRequests() : native_(std::make_unique<Native>())
{
    // The server threads inherit this mask, so the signals reach only sigwait below.
    sigemptyset(&native_->signals);
    sigaddset(&native_->signals, SIGINT);
    sigaddset(&native_->signals, SIGTERM);
    sigaddset(&native_->signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &native_->signals, nullptr);
    // A write to a closed pipe or socket then fails with EPIPE instead.
    std::signal(SIGPIPE, SIG_IGN);
}

ServiceRequests::~ServiceRequests() = default;

ServiceRequests::Request ServiceRequests::wait()
{
    int signal = 0;
    // A failed sigwait also counts as a stop.
    return sigwait(&native_->signals, &signal) == 0 && signal == SIGHUP ? Request::reload : Request::stop;
}

void ServiceRequests::requestReload()
{
    ::kill(::getpid(), SIGHUP);
}

struct StopWatcher::Native
{
    sigset_t signals{};
    sigset_t previous{};
    std::atomic<bool> held{false};
    std::jthread watcher;
};

StopWatcher::StopWatcher(std::function<void(int exitCode)> onStop) : native_(std::make_unique<Native>())
{
    auto& n = *native_;
    sigemptyset(&n.signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&n.signals, signal);
    // Threads started later (libcurl's resolver) inherit the mask, so only the watcher sees them.
    pthread_sigmask(SIG_BLOCK, &n.signals, &n.previous);
    n.watcher = std::jthread([&n, onStop = std::move(onStop)](std::stop_token stop) {
        const timespec poll{0, 100'000'000};
        while (!stop.stop_requested()) {
            const int signal = sigtimedwait(&n.signals, nullptr, &poll);
            if (signal > 0 && !n.held)
                onStop(128 + signal);
        }
    });
}

StopWatcher::~StopWatcher()
{
    native_->watcher.request_stop();
    native_->watcher.join();
    // Held off, the signals stay blocked: one that comes now is never delivered.
    if (!native_->held)
        pthread_sigmask(SIG_SETMASK, &native_->previous, nullptr);
}

void StopWatcher::holdOff()
{
    native_->held = true;
}

} // namespace rankd
