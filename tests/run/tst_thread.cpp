// SPDX-License-Identifier: GPL-3.0-or-later
// The worker thread's calls onto the UI thread: queued calls run in order before the end notice, are
// dropped once the UI no longer serves calls, and their failures stay with the thread; what a round of
// calls changed is shown when the round ends.

#include "platform/progressbar.h"
#include "platform/thread.h"
#include "platform/uisync.h"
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
    void progressStepsOfOneRound_data();
    void progressStepsOfOneRound();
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

void TestThread::progressStepsOfOneRound_data()
{
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("position");
    // The bar runs from 0 to 2 and stands at 1; "s" is a step, "0" sets the position to 0.
    QTest::newRow("one step") << "s" << 2;
    QTest::newRow("steps past the maximum start over") << "ssss" << 1;
    QTest::newRow("steps before a set position are dropped") << "s0ss" << 2;
    QTest::newRow("a set position last") << "sss0" << 0;
}

// Steps queued by a worker all reach the bar, in order with a position set among them, also when the
// UI thread serves them in one round and moves the bar once.
void TestThread::progressStepsOfOneRound()
{
    QFETCH(QString, calls);
    QFETCH(int, position);
    TProgressBar bar;
    bar.setRange(0, 2);
    bar.Step = 1;
    bar.setValue(1);
    bar.show();

    Flag queued;
    Probe::Create(Application::instance()->uiSync(), [&](Probe& self) {
        for (const QChar call : calls) {
            if (call == u's')
                self.Queue([&bar] { bar.StepIt(); });
            else
                self.Queue([&bar] { bar.setValue(0); });
        }
        queued.set();
    });
    // Everything is queued before the UI thread serves any of it.
    QVERIFY(queued.wait());
    QTRY_COMPARE(Application::instance()->uiSync()->liveWorkers(), 0);
    QCOMPARE(bar.value(), position);
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestThread test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_thread.moc"
