// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/uisync.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>
#include <thread>
#include <utility>

// A waiting call. Shared between the worker and the UI thread, so that neither has to outlive the
// other's last touch.
struct UiSync::Pending
{
    const std::function<void()>* task = nullptr;
    std::exception_ptr error;
    bool ran = false;
    // Set once the call has run or been refused. The worker sleeps on its own lock and condition
    // rather than on the queue's lock, so the UI thread never wakes it only to have it wait for that
    // lock again; and a condition wait does not spin first, as std::atomic::wait does, which would
    // take a core from the UI thread the worker waits for.
    bool done = false;
    std::mutex mutex;
    std::condition_variable released;

    void release(bool hasRun)
    {
        {
            std::lock_guard lock(mutex);
            ran = hasRun;
            done = true;
        }
        released.notify_one();
    }

    void wait()
    {
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return done; });
    }
};

// Lives on the UI thread and turns a posted wake-up into one round of serving.
class UiSyncPump : public QObject
{
public:
    explicit UiSyncPump(UiSync& sync) : m_sync(sync)
    {
        // While a round is served no wake-up is posted, as the round takes every call there is. A
        // task that opens an event loop of its own (a modal box) holds the round up; when that loop
        // runs out of events, it is woken to serve the rest.
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { m_sync.wakeNestedLoop(); });
    }

    static QEvent::Type wakeType()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

protected:
    bool event(QEvent* e) override
    {
        if (e->type() != wakeType())
            return QObject::event(e);
        m_sync.serve();
        return true;
    }

private:
    UiSync& m_sync;
};

UiSync::UiSync() : m_uiThread(QThread::currentThread()), m_pump(std::make_unique<UiSyncPump>(*this))
{
    UiSyncPump::wakeType();
}

UiSync::~UiSync()
{
    close();
}

void UiSync::shutdown()
{
    close();
    std::lock_guard lock(m_mutex);
    m_pump.reset();
}

bool UiSync::call(const std::function<void()>& task)
{
    if (QThread::currentThread() == m_uiThread) {
        if (closed())
            return false;
        task();
        return true;
    }

    const auto pending = std::make_shared<Pending>();
    pending->task = &task;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed.load(std::memory_order_relaxed))
            return false;
        enqueue({pending, {}});
    }
    pending->wait();
    if (pending->error)
        std::rethrow_exception(pending->error);
    return pending->ran;
}

bool UiSync::post(std::function<void()> task)
{
    if (QThread::currentThread() == m_uiThread) {
        if (closed())
            return false;
        task();
        return true;
    }

    std::lock_guard lock(m_mutex);
    if (m_closed.load(std::memory_order_relaxed))
        return false;
    enqueue({nullptr, std::move(task)});
    return true;
}

void UiSync::enqueue(Call call)
{
    m_queue.push_back(std::move(call));
    if (!m_wakeQueued) {
        m_wakeQueued = true;
        QCoreApplication::postEvent(m_pump.get(), new QEvent(UiSyncPump::wakeType()));
    }
}

void UiSync::wakeNestedLoop()
{
    if (m_serving == 0 || m_nestedWake || (m_next >= m_batch.size() && queueEmpty()))
        return;
    m_nestedWake = true;
    QCoreApplication::postEvent(m_pump.get(), new QEvent(UiSyncPump::wakeType()));
}

void UiSync::serve()
{
    m_nestedWake = false;
    {
        struct Serving
        {
            int& depth;
            explicit Serving(int& d) : depth(++d) {}
            ~Serving() { --depth; }
        } serving(m_serving);
        serveCalls();
    }
    endRound();
}

void UiSync::serveCalls()
{
    // Workers served early in a round often call again before the round ends; serving them in the
    // same wake-up saves a trip through the event loop each. The time budget keeps input and painting
    // going while a busy run lasts.
    constexpr auto budget = std::chrono::milliseconds(8);
    const auto until = std::chrono::steady_clock::now() + budget;
    for (;;) {
        bool released = false;
        // A task may open a nested event loop (a modal box), which serves the rest of this batch
        // before anything queued later, so that each thread's calls keep their order.
        while (m_next < m_batch.size()) {
            // A task may end the event loop (a modal box, a close); the rest of the batch is then
            // refused, and posted calls in it are dropped unrun.
            if (closed()) {
                refuseBatch();
                return;
            }
            Call c = std::move(m_batch[m_next++]);
            if (c.waiter) {
                try {
                    (*c.waiter->task)();
                } catch (...) {
                    c.waiter->error = std::current_exception();
                }
                c.waiter->release(true);
                released = true;
            } else {
                try {
                    c.posted();
                } catch (...) {
                    // Posted calls report their own failures; none may end the round.
                }
            }
        }
        m_batch.clear();
        m_next = 0;

        // Workers released by this batch, and those its end notices started, often call within
        // microseconds: a new worker asks for its line at once. Letting them run first gets those
        // calls into this round, rather than each into a wake-up of its own through the event loop.
        if (released && queueEmpty())
            std::this_thread::yield();

        std::lock_guard lock(m_mutex);
        if (m_closed.load(std::memory_order_relaxed) || m_queue.empty()) {
            m_wakeQueued = false;
            return;
        }
        if (std::chrono::steady_clock::now() >= until) {
            // m_wakeQueued stays set: this event stands for the calls still waiting.
            QCoreApplication::postEvent(m_pump.get(), new QEvent(UiSyncPump::wakeType()));
            return;
        }
        m_batch.swap(m_queue);
    }
}

bool UiSync::queueEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.empty();
}

void UiSync::refuseBatch()
{
    for (std::size_t i = m_next; i < m_batch.size(); ++i) {
        if (m_batch[i].waiter)
            m_batch[i].waiter->release(false);
    }
    m_batch.clear();
    m_next = 0;
}

void UiSync::atRoundEnd(const void* key, std::function<void()> work)
{
    if (m_serving == 0) {
        work();
        return;
    }
    for (Deferred& d : m_roundEnd) {
        if (d.key == key) {
            d.work = std::move(work);
            return;
        }
    }
    m_roundEnd.push_back({key, std::move(work)});
}

void UiSync::endRound()
{
    // Everything runs, even after a failure; the first failure is then passed on to the event loop.
    std::exception_ptr failure;
    while (!m_roundEnd.empty()) {
        const std::vector<Deferred> due = std::exchange(m_roundEnd, {});
        for (const Deferred& d : due) {
            try {
                d.work();
            } catch (...) {
                if (!failure)
                    failure = std::current_exception();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

void UiSync::close()
{
    std::vector<Call> refused;
    {
        std::lock_guard lock(m_mutex);
        m_closed.store(true, std::memory_order_release);
        refused.swap(m_queue);
    }
    refuseBatch();
    for (Call& c : refused) {
        if (c.waiter)
            c.waiter->release(false);
    }
}

UiSync::WorkerToken::WorkerToken(std::shared_ptr<UiSync> sync) : m_sync(std::move(sync))
{
    std::lock_guard lock(m_sync->m_mutex);
    ++m_sync->m_workers;
}

UiSync::WorkerToken::~WorkerToken()
{
    std::lock_guard lock(m_sync->m_mutex);
    if (--m_sync->m_workers == 0)
        m_sync->m_workersGone.notify_all();
}

bool UiSync::waitForWorkers(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_workersGone.wait_for(lock, timeout, [this] { return m_workers == 0; });
}

int UiSync::liveWorkers() const
{
    std::lock_guard lock(m_mutex);
    return m_workers;
}
