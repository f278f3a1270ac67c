// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

class UiSync;

// A thread that cannot be created: "Thread creation error: <reason>".
class EThread : public std::runtime_error
{
public:
    explicit EThread(const std::string& reason)
        : std::runtime_error("Thread creation error: " + reason), m_reason(reason)
    {
    }
    // The system's reason alone.
    const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// A thread object that runs Execute() once, then delivers its end notice on the UI thread while it
// waits, then releases itself. Others hold it only through std::weak_ptr, so a reference to an ended
// thread is recognisable as such without touching freed memory.
class TThread : public std::enable_shared_from_this<TThread>
{
public:
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Sets the stop flag; Execute() reads it. Set at most once, never cleared.
    void Terminate() { m_terminated.store(true, std::memory_order_release); }
    bool Terminated() const { return m_terminated.load(std::memory_order_acquire); }
    // True once the end notice has been handled.
    bool Finished() const { return m_finished.load(std::memory_order_acquire); }

    // The end notice, run on the UI thread with this thread as sender. Set and read on the UI thread only.
    std::function<void(TThread* sender)> OnTerminate;
    // A failure that escaped Execute(); it stays with the thread and is released with it.
    std::exception_ptr FatalException;

protected:
    explicit TThread(std::shared_ptr<UiSync> sync);

    virtual void Execute() = 0;
    // Runs `task` on the UI thread and waits; false when the UI no longer serves calls.
    bool Synchronize(const std::function<void()>& task);
    // Queues `task` for the UI thread without waiting. It runs before this thread's next Synchronize
    // and so before the end notice; once the UI no longer serves calls it is dropped unrun. A failure
    // it raises becomes FatalException, unless Execute() already left one.
    void Queue(std::function<void()> task);
    UiSync& sync() const { return *m_sync; }

    // Starts running `self` at once. From then on the thread holds the only strong reference.
    // Throws EThread "Thread creation error: <reason>" when the system refuses a new thread.
    static void Start(std::shared_ptr<TThread> self);

private:
    static void* threadMain(void* launch);
    void run();

    std::shared_ptr<UiSync> m_sync;
    // A failure of a queued task; UI thread only.
    std::exception_ptr m_queuedFailure;
    std::atomic<bool> m_terminated = false;
    std::atomic<bool> m_finished = false;
};
