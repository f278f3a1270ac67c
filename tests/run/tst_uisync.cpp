// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge from worker threads to the UI thread: how a round of calls is served and ended.

#include "runtime/uisync.h"
#include "testapplication.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Set once by one thread, waited for by another without turning the event loop.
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

// Runs `body` on another thread and waits for it: calls it posts are all queued before the UI thread
// wakes, so they are served in one round.
void fromWorker(const std::function<void()>& body)
{
    std::thread(body).join();
}

// Turns the event loop until `done` holds or five seconds have passed.
void runLoopUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(1);
    QTimer::singleShot(5s, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

class TestUiSync : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundEndWorkReplacedByKey();
    void roundEndFailureReachesEventLoop();
    void nestedLoopServesRestOfRound();
    void longRoundLetsOtherEventsIn();

private:
    std::shared_ptr<UiSync> m_sync;
    QStringList m_seen;
};

void TestUiSync::init()
{
    TestApplication::instance()->recordBoxes();
    m_sync = std::make_shared<UiSync>();
    m_seen.clear();
}

void TestUiSync::cleanup()
{
    m_sync.reset();
}

void TestUiSync::roundEndWorkReplacedByKey()
{
    // Within a round the later work of a key replaces the earlier one in its place; work that round-end
    // work asks for runs in the same round's end.
    const int first = 0;
    const int second = 0;
    fromWorker([&] {
        m_sync->post([&] {
            m_sync->atRoundEnd(&first, [&] { m_seen << "first, given first"; });
            m_sync->atRoundEnd(&second, [&] {
                m_seen << "second";
                m_sync->atRoundEnd(&second, [&] { m_seen << "asked for by the round's end"; });
            });
            m_sync->atRoundEnd(&first, [&] { m_seen << "first, given again"; });
            m_seen << "call";
        });
        m_sync->post([&] { m_seen << "later call"; });
    });
    QTRY_COMPARE(m_seen.size(), 5);
    QCOMPARE(m_seen, (QStringList{"call", "later call", "first, given again", "second",
                                  "asked for by the round's end"}));

    // Outside a round it runs at once.
    m_seen.clear();
    m_sync->atRoundEnd(&first, [&] { m_seen << "at once"; });
    QCOMPARE(m_seen, QStringList{"at once"});
}

void TestUiSync::roundEndFailureReachesEventLoop()
{
    // Every piece of round-end work runs; the first failure reaches the event loop, whose error box
    // shows it, and the next round is served as usual.
    const int keys[3] = {};
    fromWorker([&] {
        m_sync->post([&] {
            m_sync->atRoundEnd(&keys[0], [] { throw std::runtime_error("first failure"); });
            m_sync->atRoundEnd(&keys[1], [&] { m_seen << "ran after the failure"; });
            m_sync->atRoundEnd(&keys[2], [] { throw std::runtime_error("second failure"); });
        });
    });
    QTRY_COMPARE(m_seen, QStringList{"ran after the failure"});
    const RecordingBoxes::Shown& shown = TestApplication::instance()->shown();
    QCOMPARE(shown.errors, QStringList{"first failure."});

    fromWorker([&] { m_sync->post([&] { m_seen << "next round"; }); });
    QTRY_COMPARE(m_seen.last(), QStringLiteral("next round"));
    QCOMPARE(shown.errors.size(), 1);
}

void TestUiSync::nestedLoopServesRestOfRound()
{
    // A call that opens an event loop (as a modal box does) has the rest of its round served there,
    // in order, and later calls too, so a worker waiting for its call is not held up by the box.
    Flag opened;
    bool served = false;
    std::thread worker([&] {
        m_sync->post([&] {
            m_seen << "opens a loop";
            opened.set();
            runLoopUntil([&] { return m_seen.contains("posted after"); });
            m_seen << "loop closed";
        });
        m_sync->post([&] { m_seen << "same round"; });
        opened.wait();
        served = m_sync->call([&] { m_seen << "waited for"; });
        m_sync->post([&] { m_seen << "posted after"; });
    });
    QTRY_COMPARE(m_seen.size(), 5);
    worker.join();
    QVERIFY(served);
    QCOMPARE(m_seen,
             (QStringList{"opens a loop", "same round", "waited for", "posted after", "loop closed"}));
}

void TestUiSync::longRoundLetsOtherEventsIn()
{
    // Calls that come while a round is served join it, until the round has lasted its time; the rest
    // wait for a later one, after the events that came in the meantime (input, painting).
    Flag secondPosted;
    bool posted = false;
    std::thread worker;
    fromWorker([&] {
        m_sync->post([&] {
            m_seen << "first call";
            m_sync->atRoundEnd(this, [&] { m_seen << "round end"; });
            worker = std::thread([&] {
                m_sync->post([&] { m_seen << "second call"; });
                secondPosted.set();
            });
            posted = secondPosted.wait();
            QMetaObject::invokeMethod(
                this, [&] { m_seen << "other event"; }, Qt::QueuedConnection);
            // Longer than a round may last.
            std::this_thread::sleep_for(50ms);
        });
    });
    QTRY_COMPARE(m_seen.size(), 4);
    worker.join();
    QVERIFY(posted);
    QCOMPARE(m_seen, (QStringList{"first call", "round end", "other event", "second call"}));
}

int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestUiSync test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_uisync.moc"
