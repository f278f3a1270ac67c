// SPDX-License-Identifier: GPL-3.0-or-later
#include "uisync.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <chrono>

struct UiSync::Pending
{
    const std::function<void()>* task = nullptr;
    std::exception_ptr error;
    bool done = false;
    bool ran = false;
    std::condition_variable cv;
};

// Lives on the UI thread and turns a posted wake-up into one round of serving.
class UiSyncPump : public QObject
{
public:
    explicit UiSyncPump(UiSync& sync) : m_sync(sync) {}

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

    Pending pending;
    pending.task = &task;
    std::unique_lock lock(m_mutex);
    if (m_closed.load(std::memory_order_relaxed))
        return false;
    m_queue.push_back(&pending);
    if (!m_wakeQueued) {
        m_wakeQueued = true;
        QCoreApplication::postEvent(m_pump.get(), new QEvent(UiSyncPump::wakeType()));
    }
    pending.cv.wait(lock, [&] { return pending.done; });
    lock.unlock();
    if (pending.error)
        std::rethrow_exception(pending.error);
    return pending.ran;
}

void UiSync::serve()
{
    // Workers served early in a round often call again before the round ends; serving them in the
    // same wake-up saves a trip through the event loop each. The time budget keeps input and painting
    // going while a busy run lasts.
    constexpr auto budget = std::chrono::milliseconds(8);
    const auto until = std::chrono::steady_clock::now() + budget;
    std::vector<Pending*> batch;
    for (;;) {
        {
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
            batch.clear();
            batch.swap(m_queue);
        }
        for (std::size_t i = 0; i < batch.size(); ++i) {
            Pending* p = batch[i];
            // A task may end the event loop (a modal box, a close); the rest of the batch is then refused.
            if (closed()) {
                std::lock_guard lock(m_mutex);
                for (std::size_t j = i; j < batch.size(); ++j) {
                    batch[j]->done = true;
                    batch[j]->cv.notify_one();
                }
                return;
            }
            try {
                (*p->task)();
            } catch (...) {
                p->error = std::current_exception();
            }
            std::lock_guard lock(m_mutex);
            p->ran = true;
            p->done = true;
            p->cv.notify_one();
        }
    }
}

void UiSync::close()
{
    std::lock_guard lock(m_mutex);
    m_closed.store(true, std::memory_order_release);
    for (Pending* p : m_queue) {
        p->done = true;
        p->cv.notify_one();
    }
    m_queue.clear();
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
