// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's own lookup run against the real bundled rank service, end to end.

#include "archives.h"
#include "childprocess.h"
#include "runtime/application.h"
#include "runtime/uisync.h"
#include "tcpstates.h"
#include "testapplication.h"
#include "textview/widget/listmemo.h"
#include "widgets/memo.h"
#include "window/unit1.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdint>

namespace {

// Starts the service and returns its address, empty when it did not start.
QString startRankd(QProcess& rankd, const QStringList& args)
{
    // Port 0 lets the system pick a free port, so a second service can run beside the first. The
    // caller's arguments follow the address.
    startTiedToParent(rankd, QStringLiteral(QUORVANE_RANKD), QStringList{"--listen", "127.0.0.1:0"} + args);
    if (!rankd.waitForReadyRead(30000))
        return {};
    const QString first = QString::fromUtf8(rankd.readLine()).trimmed();
    // The first line of output must be the address line. On other output or none within 30 seconds
    // the result is empty, and the callers then show the service's standard error.
    if (!first.startsWith(QLatin1String("listening on 127.0.0.1:")))
        return {};
    return first.mid(int(strlen("listening on ")));
}

// A short write counts as failure. The file is closed on return, before the service is started to
// read it.
bool writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

QStringList runLookups(const QString& domains, int lines, int atOnce = 2, int timeoutMs = 20000)
{
    TForm1 form;
    auto* log = form.findChild<TMemo*>(QStringLiteral("Memo_Log"));
    form.findChild<TListMemo*>(QStringLiteral("Memo_UrlList"))->setPlainText(domains);
    form.findChild<QLineEdit*>(QStringLiteral("XianCheng"))->setText(QString::number(atOnce));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return log->LinesCount() == lines; }, timeoutMs))
        return {};
    if (!QTest::qWaitFor([] { return Application::instance()->uiSync()->liveWorkers() == 0; }, timeoutMs))
        return {};
    QStringList result = log->toPlainText().split(QLatin1Char('\n'));
    result.sort();
    return result;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void bundledLists();
    void bothRanksForGoogleFromDownloadedForms();
    void longListsLeaveNoClosingSocketsOnTheWindowsSide_data();
    void longListsLeaveNoClosingSocketsOnTheWindowsSide();

private:
    QProcess m_rankd;
    std::uint16_t m_port = 0;
    // This refers to the application's own record of message boxes, so the application must exist
    // before this object is made.
    const RecordingBoxes::Shown& m_shown = TestApplication::instance()->shown();
};

void TestEndToEnd::initTestCase()
{
    const auto address = startRankd(m_rankd, {});
    QVERIFY2(!address.isEmpty(), m_rankd.readAllStandardError().constData());
    qputenv("QUORVANE_RANK_DATA_HOST", address.toUtf8());
    m_port = std::uint16_t(address.section(QLatin1Char(':'), -1).toUInt());
}

void TestEndToEnd::cleanupTestCase()
{
    m_rankd.terminate();
    QVERIFY(m_rankd.waitForFinished(10000));
}

void TestEndToEnd::bundledLists()
{
    TForm1 form;
    auto* log = form.findChild<TMemo*>(QStringLiteral("Memo_Log"));
    form.findChild<TListMemo*>(QStringLiteral("Memo_UrlList"))
        ->setPlainText(QStringLiteral("amazon.de\nBBC.co.uk\nMIIT.gov.cn\nnothing-here.example\n例子.测试"));
    form.findChild<QLineEdit*>(QStringLiteral("XianCheng"))->setText(QStringLiteral("2"));
    QTest::mouseClick(form.findChild<QPushButton*>(QStringLiteral("Button3")), Qt::LeftButton);
    // The wait is for five lines, one for each name entered, ranked or not.
    QTRY_COMPARE_WITH_TIMEOUT(log->LinesCount(), 5, 20000);
    QTRY_COMPARE(Application::instance()->uiSync()->liveWorkers(), 0);

    QStringList lines = log->toPlainText().split(QLatin1Char('\n'));
    // Sorting goes by character code: capitals come first, then small letters, then Chinese
    // characters. The expected list is in that order.
    lines.sort();
    // Only China's rank is shown as 中国排名; a domain that only another country's list holds is
    // unranked, as is one ranked in the world list only.
    QCOMPARE(lines, (QStringList{
                        "BBC.co.uk  暂无排行信息",
                        "MIIT.gov.cn  世界排名:447   中国排名:1",
                        "amazon.de  暂无排行信息",
                        "nothing-here.example  暂无排行信息",
                        "例子.测试  暂无排行信息",
                    }));
    QCOMPARE(form.StatusPanel0->text(), QStringLiteral("查询完成"));
    QVERIFY(m_shown.errors.isEmpty());
}

// A Tranco-style zip and CrUX-style country lists, as --update leaves them, named on the command line:
// well-known sites get both ranks, the first country rank being China's.
void TestEndToEnd::bothRanksForGoogleFromDownloadedForms()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(
        dir.filePath("top-1m.csv.zip"),
        rankdtest::zip({{"top-1m.csv", "1,google.com\n2,youtube.com\n3,baidu.com\n4,amazon.de\n"}})));
    QVERIFY(writeFile(dir.filePath("cn.csv.gz"),
                      rankdtest::gzip("origin,rank\nhttps://www.baidu.com,1000\nhttps://m.baidu.com,1000\n"
                                      "https://www.google.com,5000\nhttps://www.youtube.com,10000\n")));
    // google.com is also in the German list, within its first two lines, so a German rank shown by
    // mistake could not be the 3 expected below.
    QVERIFY(
        writeFile(dir.filePath("de.csv.gz"),
                  rankdtest::gzip("origin,rank\nhttps://www.google.com,1000\nhttps://www.amazon.de,1000\n")));

    QProcess rankd;
    const auto address = startRankd(rankd, {"--world", dir.filePath("top-1m.csv.zip"), "--country",
                                            "CN=" + dir.filePath("cn.csv.gz"), "--country",
                                            "DE=" + dir.filePath("de.csv.gz")});
    QVERIFY2(!address.isEmpty(), rankd.readAllStandardError().constData());
    // The address is kept so that it can be put back straight after the lookups. A failed
    // comparison leaves the function at once, so restoring it later could leave the next test with
    // a service that has ended.
    const auto bundled = qgetenv("QUORVANE_RANK_DATA_HOST");
    qputenv("QUORVANE_RANK_DATA_HOST", address.toUtf8());
    const auto lines = runLookups(QStringLiteral("Google.com\nbaidu.com\namazon.de\nyoutube.com"), 4);
    qputenv("QUORVANE_RANK_DATA_HOST", bundled);
    // The service is stopped before the results are compared, so a failed comparison does not
    // leave it running.
    rankd.terminate();
    QVERIFY(rankd.waitForFinished(10000));

    // CN: baidu.com, m.baidu.com (bucket 1000), google.com (5000), youtube.com (10000). amazon.de has
    // no CN rank, and its German one is not shown as China's.
    QCOMPARE(lines, (QStringList{
                        "Google.com  世界排名:1   中国排名:3",
                        "amazon.de  暂无排行信息",
                        "baidu.com  世界排名:3   中国排名:1",
                        "youtube.com  世界排名:2   中国排名:4",
                    }));
    QVERIFY(m_shown.errors.isEmpty());
}

void TestEndToEnd::longListsLeaveNoClosingSocketsOnTheWindowsSide_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("atOnce");
    QTest::newRow("2,000 look-ups") << 2000 << 8;
    QTest::newRow("100,000 lines at 64 at once") << 100000 << 64;
}

// Each look-up opens a connection of its own, and the side that closes first keeps it in TIME_WAIT
// for a while, holding its port. The service closes first, so the window's side keeps none: on
// Windows, whose client ports a long list would otherwise use up, every later look-up would fail
// and show 暂无排行信息. And no line goes missing on the way, at many lookups at once either.
void TestEndToEnd::longListsLeaveNoClosingSocketsOnTheWindowsSide()
{
    QFETCH(int, lines);
    QFETCH(int, atOnce);
    QStringList domains;
    QStringList expected;
    for (int i = 0; i < lines; ++i) {
        // Now and then one the bundled lists rank, so that the replies are read, not only counted.
        if (i % 1000 == 999) {
            domains << QStringLiteral("miit.gov.cn");
            expected << QStringLiteral("miit.gov.cn  世界排名:447   中国排名:1");
        } else {
            domains << QStringLiteral("site%1.example").arg(i);
            expected << domains.back() + QStringLiteral("  暂无排行信息");
        }
    }
    expected.sort();
    // Another test's service may have had this port number a moment ago, and its clients' sockets
    // still linger; only those of this run count.
    const auto before = timeWaitAround(m_port).clients;
    const QStringList got = runLookups(domains.join(QLatin1Char('\n')), lines, atOnce, 600000);
    QCOMPARE(got.size(), lines);
    const auto differs = std::mismatch(got.cbegin(), got.cend(), expected.cbegin());
    if (differs.first != got.cend())
        QFAIL(qPrintable(QStringLiteral("first line that differs: \"%1\", expected \"%2\"")
                             .arg(*differs.first, *differs.second)));
    const TimeWaitCount closing = timeWaitAround(m_port);
    const auto fromThisRun =
        std::count_if(closing.clients.cbegin(), closing.clients.cend(),
                      [&](const QByteArray& client) { return !before.contains(client); });
    QVERIFY2(fromThisRun == 0, qPrintable(QStringLiteral("%1 of the window's connections in TIME_WAIT, %2 "
                                                         "of the service's")
                                              .arg(fromThisRun)
                                              .arg(closing.serverSide)));
    QVERIFY(m_shown.errors.isEmpty());
}

// The application is made before the test object, whose member takes a reference from it.
int main(int argc, char* argv[])
{
    TestApplication app(argc, argv);
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
