// SPDX-License-Identifier: GPL-3.0-or-later
#include "thread.h"

#include "uisync.h"

#include <system_error>
#include <thread>

TThread::TThread(std::shared_ptr<UiSync> sync) : m_sync(std::move(sync)) {}

TThread::~TThread() = default;

bool TThread::Synchronize(const std::function<void()>& task)
{
    return m_sync->call(task);
}

void TThread::Queue(std::function<void()> task)
{
    // The thread object outlives the task: its end notice, which it waits for, is served after it.
    m_sync->post([this, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            if (!m_queuedFailure)
                m_queuedFailure = std::current_exception();
        }
    });
}

void TThread::Start(std::shared_ptr<TThread> self)
{
    // Registered before it starts and until its very end, so shutdown knows when nothing of ours runs.
    auto token = std::make_unique<UiSync::WorkerToken>(self->m_sync);
    try {
        std::thread([self = std::move(self), token = std::move(token)]() mutable {
            self->run();
            self.reset();
            token.reset();
        }).detach();
    } catch (const std::system_error& e) {
        throw EThread("Thread creation error: " + e.code().message());
    }
}

void TThread::run()
{
    try {
        Execute();
    } catch (...) {
        FatalException = std::current_exception();
    }
    try {
        Synchronize([this] {
            if (!FatalException)
                FatalException = m_queuedFailure;
            if (OnTerminate)
                OnTerminate(this);
        });
    } catch (...) {
        // The end notice reports its own failures on the UI thread; nothing is left to do here.
    }
    m_finished.store(true, std::memory_order_release);
}
