// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/thread.h"

#include "runtime/uisync.h"

#include <pthread.h>

#include <system_error>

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

namespace {
// What a new thread is handed: the thread object and its registration, both released at its end.
struct Launch
{
    std::shared_ptr<TThread> self;
    std::unique_ptr<UiSync::WorkerToken> token;
};

// A worker needs little stack. Small stacks let the C library keep enough freed ones to reuse that
// starting a thread per line rarely maps, and faults in, a fresh one.
constexpr std::size_t threadStackSize = 512 * 1024;
} // namespace

void TThread::Start(std::shared_ptr<TThread> self)
{
    // Registered before it starts and until its very end, so shutdown knows when nothing of ours runs.
    auto token = std::make_unique<UiSync::WorkerToken>(self->m_sync);
    auto launch = std::make_unique<Launch>(Launch{std::move(self), std::move(token)});

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, threadStackSize);
    pthread_t id;
    const int error = pthread_create(&id, &attr, &TThread::threadMain, launch.get());
    pthread_attr_destroy(&attr);
    if (error != 0)
        throw EThread(std::system_category().message(error));
    // The new thread owns it now.
    launch.release();
}

void* TThread::threadMain(void* arg)
{
    const std::unique_ptr<Launch> launch(static_cast<Launch*>(arg));
    launch->self->run();
    launch->self.reset();
    launch->token.reset();
    return nullptr;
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
