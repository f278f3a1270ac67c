// SPDX-License-Identifier: GPL-3.0-or-later
// The worker thread's calls onto the UI thread: queued calls run in order before the end notice, are
// dropped once the UI no longer serves calls, and their failures stay with the thread.

#include "runtime/thread.h"
#include "runtime/uisync.h"
#include "testapplication.h"

#include <QTest>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// A thread whose body the test writes; it can queue and synchronise as a worker does.
class Probe : public TThread
{
public:
    using Body = std::function<void(Probe&)>;

    static std::weak_ptr<Probe> Create(std::shared_ptr<UiSync> sync, Body body)
    {
        std::shared_ptr<Probe> probe(new Probe(std::move(sync), std::move(body)));
        Start(probe);
        return probe;
    }

    using TThread::Queue;
    using TThread::Synchronize;

protected:
    void Execute() override { m_body(*this); }

private:
    Probe(std::shared_ptr<UiSync> sync, Body body) : TThread(std::move(sync)), m_body(std::move(body)) {}

    Body m_body;
};

// Set once by a worker, waited for by the test without turning the event loop.
class Flag
{
public:
    void set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_changed.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 10s, [this] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_set = false;
};

QString failureText(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

} // namespace

class TestThread : public QObject
{
    Q_OBJECT

private slots:
    void queuedCallsRunInOrderBeforeEndNotice();
    void queuedCallDroppedOnceClosed();
    void failureStaysWithThread_data();
    void failureStaysWithThread();
};

void TestThread::queuedCallsRunInOrderBeforeEndNotice()
{
    // Several threads at once, each queueing three calls with a synchronous one in between.
    const auto sync = Application::instance()->uiSync();
    constexpr int threads = 6;
    QList<QStringList> seen(threads);
    int ended = 0;
    for (int t = 0; t < threads; ++t) {
        const auto probe = Probe::Create(sync, [t, &seen](Probe& self) {
            self.Queue([t, &seen] { seen[t] << QStringLiteral("queued 1"); });
            self.Synchronize([t, &seen] { seen[t] << QStringLiteral("synchronous"); });
            self.Queue([t, &seen] { seen[t] << QStringLiteral("queued 2"); });
            self.Queue([t, &seen] { seen[t] << QStringLiteral("queued 3"); });
        });
        probe.lock()->OnTerminate = [t, &seen, &ended](TThread*) {
            seen[t] << QStringLiteral("end notice");
            ++ended;
        };
    }
    QTRY_COMPARE(ended, threads);
    for (const QStringList& calls : seen)
        QCOMPARE(calls, (QStringList{"queued 1", "synchronous", "queued 2", "queued 3", "end notice"}));
    QTRY_COMPARE(sync->liveWorkers(), 0);
}

void TestThread::queuedCallDroppedOnceClosed()
{
    // A bridge of its own, closed as the program's is when its event loop has ended.
    const auto sync = std::make_shared<UiSync>();
    Flag queued;
    bool ran = false;
    bool ended = false;
    const auto probe = Probe::Create(sync, [&](Probe& self) {
        self.Queue([&ran] { ran = true; });
        queued.set();
    });
    probe.lock()->OnTerminate = [&ended](TThread*) {
        ended = true;
    };

    QVERIFY(queued.wait());
    sync->close();
    QVERIFY(sync->waitForWorkers(10s));
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QVERIFY(!ended);
    // The bridge is released here, on the UI thread, once the thread has let go of it.
    QTRY_COMPARE(sync.use_count(), 1L);
}

void TestThread::failureStaysWithThread_data()
{
    QTest::addColumn<bool>("bodyFails");
    QTest::addColumn<bool>("queuedFails");
    QTest::addColumn<bool>("synchronousFails");
    QTest::addColumn<QString>("failure");
    QTest::newRow("none") << false << false << false << "";
    QTest::newRow("queued call") << false << true << false << "queued";
    QTest::newRow("synchronous call") << false << false << true << "synchronous";
    // The body's own failure is the one kept.
    QTest::newRow("body and queued call") << true << true << false << "body";
}

void TestThread::failureStaysWithThread()
{
    QFETCH(bool, bodyFails);
    QFETCH(bool, queuedFails);
    QFETCH(bool, synchronousFails);
    QFETCH(QString, failure);

    QString seen = QStringLiteral("no end notice");
    const auto probe = Probe::Create(Application::instance()->uiSync(), [=](Probe& self) {
        self.Queue([queuedFails] {
            if (queuedFails)
                throw std::runtime_error("queued");
        });
        self.Synchronize([synchronousFails] {
            if (synchronousFails)
                throw std::runtime_error("synchronous");
        });
        if (bodyFails)
            throw std::runtime_error("body");
    });
    probe.lock()->OnTerminate = [&seen](TThread* sender) {
        seen = failureText(sender->FatalException);
    };
    QTRY_COMPARE(seen, failure);
    QTRY_COMPARE(Application::instance()->uiSync()->liveWorkers(), 0);
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thread.moc"
