// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class UiSyncPump;

// Calls from worker threads onto the UI thread.
//
// A call is queued and served from the UI thread's event loop, between handlers. With call() the
// worker waits until it has run; with post() it goes on at once. Calls are served in the order they
// were queued, so a thread's posted call runs before any later call of the same thread. All calls
// queued by the time the UI thread wakes are served in one go, so a busy run costs one wake-up per
// batch rather than one event per call. Once close() has been called (when the event loop has ended)
// no call is served any more: waiting and later calls return false at once, queued ones are dropped
// without running, and the worker must then leave the UI alone.
//
// Workers also register here, so that shutdown can tell when the last one has gone.
class UiSync : public std::enable_shared_from_this<UiSync>
{
public:
    // Must be created on the UI thread.
    UiSync();
    ~UiSync();
    UiSync(const UiSync&) = delete;
    UiSync& operator=(const UiSync&) = delete;

    // Runs `task` on the UI thread and waits for it. Returns false, without running it, when calls
    // are refused. An exception thrown by the task is rethrown in the caller.
    bool call(const std::function<void()>& task);
    // Queues `task` for the UI thread and returns at once; false, dropping it, when calls are refused.
    // The task must handle its own failures: there is nobody to rethrow them to.
    bool post(std::function<void()> task);

    // UI thread only. While a round of calls is being served, `work` waits until the round ends and
    // runs before control returns to the event loop; a later request with the same key replaces it,
    // keeping its place. Outside a round it runs at once. For showing what the calls of a round
    // changed once per round rather than once per call.
    void atRoundEnd(const void* key, std::function<void()> work);

    // Refuses every call from now on and releases the waiting ones. UI thread only.
    void close();
    // close(), and drops the UI-thread part; for the owner's destructor on the UI thread.
    void shutdown();
    bool closed() const { return m_closed.load(std::memory_order_acquire); }

    // Live worker accounting, for a bounded wait at shutdown.
    class WorkerToken
    {
    public:
        explicit WorkerToken(std::shared_ptr<UiSync> sync);
        ~WorkerToken();
        WorkerToken(const WorkerToken&) = delete;
        WorkerToken& operator=(const WorkerToken&) = delete;

    private:
        std::shared_ptr<UiSync> m_sync;
    };
    // Waits until no worker is registered or the time is up; true when none is left.
    bool waitForWorkers(std::chrono::milliseconds timeout);
    int liveWorkers() const;

private:
    friend class UiSyncPump;
    struct Pending;
    // A queued call: a waiting one (`waiter` set) or a posted one (`posted` set).
    struct Call
    {
        std::shared_ptr<Pending> waiter;
        std::function<void()> posted;
    };
    struct Deferred
    {
        const void* key;
        std::function<void()> work;
    };
    void enqueue(Call call);
    void serve();
    void serveCalls();
    void wakeNestedLoop();
    void refuseBatch();
    bool queueEmpty() const;
    void endRound();

    mutable std::mutex m_mutex;
    std::condition_variable m_workersGone;
    std::vector<Call> m_queue;
    bool m_wakeQueued = false;
    // UI thread only: the batch being served and its next call (a task that opens a nested event
    // loop has the rest of the batch served there, in order), how deep serving is nested, and the
    // work waiting for the round's end.
    std::vector<Call> m_batch;
    std::size_t m_next = 0;
    int m_serving = 0;
    // A wake-up posted for an event loop opened inside the round is on its way.
    bool m_nestedWake = false;
    std::vector<Deferred> m_roundEnd;
    int m_workers = 0;
    std::atomic<bool> m_closed = false;
    QThread* const m_uiThread;
    std::unique_ptr<UiSyncPump> m_pump;
};
