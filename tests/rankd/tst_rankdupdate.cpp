// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-rankd --update against a loopback mirror of the list archives.
#include "archives.h"
#include "mirror.h"

#include "childprocess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>

using rankdtest::Mirror;

namespace {

const QString executable = QStringLiteral(RANKD_EXECUTABLE);

const std::string tranco = "1,google.com\n2,baidu.com\n3,amazon.de\n4,example.com\n";
const std::string cruxCn = "origin,rank\nhttps://www.baidu.com,1000\nhttps://m.baidu.com,1000\n"
                           "https://www.google.com,5000\n";
const std::string cruxDe = "origin,rank\nhttps://www.amazon.de,1000\nhttps://www.google.com,1000\n";

// "202612" for this month, "202611" for `back` = 1 ...
std::string month(int back)
{
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    const auto ym = std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months(back);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u", int(ym.year()), unsigned(ym.month()));
    return text;
}

struct Run
{
    int exitCode = -1;
    QString errors;
};

Run runRankd(const QString& dataHome, const QStringList& args)
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    process.setProcessEnvironment(env);
    startTiedToParent(process, executable, args);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardError())};
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Only the finished set may be left beside it, never a half-built folder.
QStringList folderContents(const QString& dataHome)
{
    return QDir(dataHome + "/quorvane").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

class TestRankdUpdate : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void downloadsCheckedSetAndServesIt();
    void newestMonthMissing();
    void failuresKeepThePreviousSet_data();
    void failuresKeepThePreviousSet();

private:
    QStringList updateArgs() const
    {
        return {"--update",
                "--tranco-url",
                QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")),
                "--crux-url",
                QString::fromStdString(mirror->url("/crux/")),
                "--countries",
                "cn,DE"};
    }

    std::unique_ptr<Mirror> mirror;
};

void TestRankdUpdate::init()
{
    mirror = std::make_unique<Mirror>();
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
    mirror->serve("/crux/country/cn/" + month(0) + ".csv.gz", rankdtest::gzip(cruxCn));
    mirror->serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
}

void TestRankdUpdate::downloadsCheckedSetAndServesIt()
{
    QTemporaryDir home;
    const auto run = runRankd(home.path(), updateArgs());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(QString("quorvane-rankd: downloaded the lists of ")) &&
                 run.errors.contains("4 world ranks (Tranco) and 2 country lists") &&
                 run.errors.contains("CN 3, DE 2"),
             qPrintable(run.errors));
    const QString lists = home.path() + "/quorvane/lists";
    QCOMPARE(folderContents(home.path()), QStringList{"lists"});
    QCOMPARE(QDir(lists).entryList(QDir::Files), (QStringList{"info.txt", "world.zip"}));
    QCOMPARE(QDir(lists + "/country").entryList(QDir::Files), (QStringList{"cn.csv.gz", "de.csv.gz"}));

    // Served without list options; google.com now has both ranks, CN first.
    QProcess service;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.path());
    service.setProcessEnvironment(env);
    // A file rather than a pipe, which QProcess can leave unread while nothing waits on it.
    QFile errors(home.filePath("stderr"));
    service.setStandardErrorFile(errors.fileName());
    startTiedToParent(service, executable, {"--listen", "127.0.0.1:0"});
    QVERIFY(errors.open(QIODevice::ReadWrite));
    QString line;
    QVERIFY(
        QTest::qWaitFor([&] { return (line += QString::fromUtf8(errors.readAll())).endsWith('\n'); }, 20000));
    QVERIFY2(line.startsWith("quorvane-rankd: serving 4 world ranks and 2 country lists from the lists "
                             "downloaded by --update on "),
             qPrintable(line));
    QVERIFY2(line.contains(", from today; Tranco top 1M and CrUX country lists of " +
                           QString::fromStdString(month(0)).insert(4, '-') +
                           "); 50% of the world list's first 4 domains have a China (CN) rank\n"),
             qPrintable(line));
    service.kill();
    service.waitForFinished();
}

void TestRankdUpdate::newestMonthMissing()
{
    mirror->remove("/crux/country/cn/" + month(0) + ".csv.gz");
    const auto older = rankdtest::gzip(cruxCn + "https://older.example,10000\n");
    mirror->serve("/crux/country/cn/" + month(2) + ".csv.gz", older);
    QTemporaryDir home;
    const auto run = runRankd(home.path(), updateArgs());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto asked = mirror->requests();
    const std::vector<std::string> cnAsked(asked.begin() + 1, asked.begin() + 4);
    QCOMPARE(cnAsked, (std::vector<std::string>{"/crux/country/cn/" + month(0) + ".csv.gz",
                                                "/crux/country/cn/" + month(1) + ".csv.gz",
                                                "/crux/country/cn/" + month(2) + ".csv.gz"}));
    QCOMPARE(readFile(home.path() + "/quorvane/lists/country/cn.csv.gz"), QByteArray::fromStdString(older));
}

void TestRankdUpdate::failuresKeepThePreviousSet_data()
{
    QTest::addColumn<QString>("path"); // what the mirror serves differently
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");  // after the address
    QTest::addColumn<qint64>("generated"); // instead of the body: this many bytes of rows
    QTest::addColumn<bool>("sayLength");   // ... with or without a Content-Length

    const auto packed = rankdtest::zip({{"top-1m.csv", tranco + tranco + tranco}});
    QTest::newRow("cut-short zip")
        << "/tranco/top-1m.csv.zip" << QByteArray::fromStdString(packed.substr(0, packed.size() / 2)) << 200
        << ": the download is not a usable list: the zip archive is damaged or cut short" << qint64(0)
        << false;
    QTest::newRow("an HTML page instead of the list")
        << "/tranco/top-1m.csv.zip" << QByteArray("<html><body>Too many requests</body></html>") << 200
        << ": the download is not a usable list: this is a web page (HTML or XML)" << qint64(0) << false;
    QTest::newRow("server error") << "/tranco/top-1m.csv.zip" << QByteArray("oops") << 500
                                  << ": the server answered HTTP 500" << qint64(0) << false;
    QTest::newRow("truncated country list")
        << QString::fromStdString("/crux/country/de/" + month(0) + ".csv.gz")
        << QByteArray::fromStdString(rankdtest::gzip(cruxDe).substr(0, 30)) << 200
        << ": the download is not a usable list: the gzip data is damaged or cut short" << qint64(0) << false;
    QTest::newRow("no country list for six months")
        << QString::fromStdString("/crux/country/de/" + month(0) + ".csv.gz") << QByteArray() << 404
        << ": no DE list for this month or the 5 before it (HTTP 404 for each)" << qint64(0) << false;
    // Downloads are capped at 200 MB: refused at once when the length is said, and stopped at
    // the cap when it is not.
    constexpr qint64 pastTheCap = (qint64{200} << 20) + 1;
    QTest::newRow("larger than the cap, length said")
        << "/tranco/top-1m.csv.zip" << QByteArray() << 200 << ": refused: larger than 200.0 MB" << pastTheCap
        << true;
    QTest::newRow("larger than the cap, no length")
        << "/tranco/top-1m.csv.zip" << QByteArray() << 200 << ": refused: larger than 200.0 MB" << pastTheCap
        << false;
}

void TestRankdUpdate::failuresKeepThePreviousSet()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(qint64, generated);
    QFETCH(bool, sayLength);

    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    const QString lists = home.path() + "/quorvane/lists";
    const auto info = readFile(lists + "/info.txt");
    const auto world = readFile(lists + "/world.zip");

    if (generated > 0)
        mirror->serveGenerated(path.toStdString(), std::uint64_t(generated), sayLength);
    else
        mirror->serve(path.toStdString(), body.toStdString(), unsigned(status));
    const auto run = runRankd(home.path(), updateArgs());
    QCOMPARE(run.exitCode, 1);
    const QString failedUrl =
        status == 404 ? QString::fromStdString(mirror->url("/crux/country/de/" + month(5) + ".csv.gz"))
                      : QString::fromStdString(mirror->url(path.toStdString()));
    QVERIFY2(run.errors.startsWith("quorvane-rankd: " + failedUrl + message), qPrintable(run.errors));
    QCOMPARE(run.errors.count('\n'), 1);
    QCOMPARE(readFile(lists + "/info.txt"), info);
    QCOMPARE(readFile(lists + "/world.zip"), world);
    QCOMPARE(folderContents(home.path()), QStringList{"lists"});
}

QTEST_GUILESS_MAIN(TestRankdUpdate)
#include "tst_rankdupdate.moc"
