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
        throw EThread(e.code().message());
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
            if (OnTerminate)
                OnTerminate(this);
        });
    } catch (...) {
        // The end notice reports its own failures on the UI thread; nothing is left to do here.
    }
    m_finished.store(true, std::memory_order_release);
}
