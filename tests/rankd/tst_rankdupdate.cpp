// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-rankd --update against a loopback mirror of the list archives.
#include "archives.h"
#include "indexfile.h"
#include "mirror.h"
#include "rankdrun.h"

#include "childprocess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>

using rankdtest::Mirror;
using rankdtest::month;
using rankdtest::readFile;
using rankdtest::Run;

namespace {

// RANKD_EXECUTABLE has to expand to a string literal, because QStringLiteral builds its data at
// compile time.
const QString executable = QStringLiteral(RANKD_EXECUTABLE);

// The numbers in the tests below come from these rows: four world ranks, of which google.com and
// baidu.com also appear in the CN list. The final newline matters, since a plain list whose last
// line does not end is refused as cut short.
const std::string tranco = "1,google.com\n2,baidu.com\n3,amazon.de\n4,example.com\n";
// Three rows after the header, which is where "CN 3" in the download message comes from. Two of
// them are hosts of baidu.com.
const std::string cruxCn = "origin,rank\nhttps://www.baidu.com,1000\nhttps://m.baidu.com,1000\n"
                           "https://www.google.com,5000\n";
// Two rows, reported as "DE 2". baidu.com is left out, so the two country lists differ in content
// as well as in length.
const std::string cruxDe = "origin,rank\nhttps://www.amazon.de,1000\nhttps://www.google.com,1000\n";

// `program`, the service by default, with `args`; the exit code is 128 + the signal of a killed one.
Run runRankd(const QString& dataHome, const QStringList& args, const QString& program = executable)
{
    return rankdtest::runRankd(program, dataHome, args);
}

// Whether `err` holds the whole start-up line, which comes after every note about the lists.
bool hasStartupLine(const QString& err)
{
    const auto at = err.indexOf("quorvane-rankd: serving ");
    return at >= 0 && err.indexOf('\n', at) >= 0;
}

// Starts the service's program with `arguments` on the set in `dataHome`.
void startOn(QProcess& process, const QString& dataHome, const QStringList& arguments)
{
    rankdtest::startRankd(process, executable, dataHome, arguments);
}

// Reads the process's standard output into `out` until it holds `part`.
bool outputReaches(QProcess& process, QByteArray& out, const QByteArray& part)
{
    return QTest::qWaitFor(
        [&] {
            process.waitForReadyRead(20);
            return (out += process.readAllStandardOutput()).contains(part);
        },
        20000);
}

// The service's "serving" status line and its start-up line, with the notes before it, for the set
// in `dataHome`.
std::pair<QString, QString> startLines(const QString& dataHome)
{
    QProcess service;
    startOn(service, dataHome, {"--listen", "127.0.0.1:0"});
    QString out;
    QString err;
    const bool started = QTest::qWaitFor(
        [&] {
            out += QString::fromUtf8(service.readAllStandardOutput());
            err += QString::fromUtf8(service.readAllStandardError());
            return out.count('\n') >= 2 && hasStartupLine(err);
        },
        20000);
    service.kill();
    service.waitForFinished();
    if (!started)
        return {"no start: " + out, err};
    return {out.section('\n', 1, 1), err.trimmed()};
}

// An HTTP date needs English day and month names, hence the C locale rather than the user's. GMT
// is quoted in the format so that its letters are copied and not read as format codes.
QString httpDate(int daysAgo)
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc().addDays(-daysAgo),
                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

// "2026-09-03" for `daysAgo` days before today.
QString isoDaysAgo(int daysAgo)
{
    // The ISO form of a UTC time is like "2026-09-03T10:15:00Z"; its first 10 characters are the
    // date.
    return QDateTime::currentDateTimeUtc().addDays(-daysAgo).toString(Qt::ISODate).left(10);
}

// Only the finished set may be left beside it, never a half-built folder.
QStringList folderContents(const QString& dataHome)
{
    // Hidden entries are listed as well, so a leftover with a leading dot would show. QDir sorts
    // by name by default, which lets the tests compare against a fixed list.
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
    void ageFromTheData_data();
    void ageFromTheData();
    void progressLines();
    void mirrorsTriedInTurn();
    void stoppedUpdateLeavesNothing_data();
    void stoppedUpdateLeavesNothing();
    void signalAfterTheSwapEndsInSuccess_data();
    void signalAfterTheSwapEndsInSuccess();
    void killedAtEveryWriteToDisk_data();
    void killedAtEveryWriteToDisk();
    void leftoversOfAKilledUpdateAreRemoved();
    void folderThatCannotBeRemovedIsNamed();
    void oneUpdateAtATime();
    void unwritableDataFolder();
    void unusableIndexFallsBackToTheLists_data();
    void unusableIndexFallsBackToTheLists();
    void reloadWithAnUnusableIndexKeepsTheSet();
    void everyFetchedCountryIsServed_data();
    void everyFetchedCountryIsServed();
    void timeLimits_data();
    void timeLimits();
    void forceTakesAShortWorldList();
    void rowsPerListAreCapped();
    void httpsDownloads_data();
    void httpsDownloads();

private:
    // The addresses belong to the mirror of the current test, so this must be called after init().
    // The country codes are in mixed case on purpose: requests use lower case and messages upper
    // case whichever way they were typed. Keep the codes last, because
    // everyFetchedCountryIsServed() replaces the last argument.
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

    // Replaced by init(), which destroys the mirror of the test before.
    std::unique_ptr<Mirror> mirror;
};

// Qt Test calls this before each test function, and before each row of a data-driven one. A new
// mirror each time keeps changed files and recorded requests from carrying over. Only this month's
// country lists are served; older months are missing unless a test adds them.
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
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock"}));
    QCOMPARE(QDir(lists).entryList(QDir::Files),
             (QStringList{"history.bin", "index.bin", "info.txt", "world.zip"}));
    QCOMPARE(QDir(lists + "/country").entryList(QDir::Files), (QStringList{"cn.csv.gz", "de.csv.gz"}));

    // Served without list options; google.com now has both ranks, CN first.
    QProcess service;
    // A file rather than a pipe, which QProcess can leave unread while nothing waits on it.
    QFile errors(home.filePath("stderr"));
    service.setStandardErrorFile(errors.fileName());
    startOn(service, home.path(), {"--listen", "127.0.0.1:0"});
    QVERIFY(errors.open(QIODevice::ReadWrite));
    QString line;
    QVERIFY(QTest::qWaitFor(
        [&] {
            line += QString::fromUtf8(errors.readAll());
            return hasStartupLine(line);
        },
        20000));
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

// This month's CN list is removed and last month's was never served, so the updater has to step
// back twice before it finds one.
void TestRankdUpdate::newestMonthMissing()
{
    mirror->remove("/crux/country/cn/" + month(0) + ".csv.gz");
    // The extra row makes this archive differ from the one init() served, so the comparison at the
    // end proves which month was stored.
    const auto older = rankdtest::gzip(cruxCn + "https://older.example,10000\n");
    mirror->serve("/crux/country/cn/" + month(2) + ".csv.gz", older);
    QTemporaryDir home;
    const auto run = runRankd(home.path(), updateArgs());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto asked = mirror->requests();
    // Request 0 is the world list, and CN comes before DE in the arguments, so requests 1 to 3 are
    // the CN attempts, newest month first. Slicing up to 4 is in range because a successful update
    // made at least those requests.
    const std::vector<std::string> cnAsked(asked.begin() + 1, asked.begin() + 4);
    QCOMPARE(cnAsked, (std::vector<std::string>{"/crux/country/cn/" + month(0) + ".csv.gz",
                                                "/crux/country/cn/" + month(1) + ".csv.gz",
                                                "/crux/country/cn/" + month(2) + ".csv.gz"}));
    // The stored name carries no month, and the download is kept byte for byte in its compressed
    // form.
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
    // Plain text cut by its server, Content-Length and all, in the middle of a domain.
    QTest::newRow("plain list cut short")
        << "/tranco/top-1m.csv.zip" << QByteArray("1,google.com\n2,baidu.com\n3,amazon.de\n4,exam") << 200
        << ": the download is not a usable list: it is cut short (its last line does not end)" << qint64(0)
        << false;
    QTest::newRow("world list under half the size of the one in use")
        << "/tranco/top-1m.csv.zip"
        << QByteArray::fromStdString(rankdtest::zip({{"top-1m.csv", "1,google.com\n"}})) << 200
        << ": refused: the new world list has 1 domains, under half of the 4 of the one in use; --force "
           "takes it all the same"
        << qint64(0) << false;
    QTest::newRow("server error") << "/tranco/top-1m.csv.zip" << QByteArray("oops") << 500
                                  << ": the server answered HTTP 500" << qint64(0) << false;
    QTest::newRow("truncated country list")
        << QString::fromStdString("/crux/country/de/" + month(0) + ".csv.gz")
        << QByteArray::fromStdString(rankdtest::gzip(cruxDe).substr(0, 30)) << 200
        << ": the download is not a usable list: the gzip data is damaged or cut short" << qint64(0) << false;
    // Only the preferred country's list cannot be done without (see unpublishedCountry).
    QTest::newRow("no China list for six months")
        << QString::fromStdString("/crux/country/cn/" + month(0) + ".csv.gz") << QByteArray() << 404
        << ": no CN list for this month or the 5 before it (HTTP 404 for each)" << qint64(0) << false;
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
        status == 404 ? QString::fromStdString(mirror->url("/crux/country/cn/" + month(5) + ".csv.gz"))
                      : QString::fromStdString(mirror->url(path.toStdString()));
    QVERIFY2(run.errors.startsWith("quorvane-rankd: " + failedUrl + message), qPrintable(run.errors));
    QCOMPARE(run.errors.count('\n'), 1);
    QCOMPARE(readFile(lists + "/info.txt"), info);
    QCOMPARE(readFile(lists + "/world.zip"), world);
    // Beside the set, only the failure for the next start to tell.
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock", "update-failed.txt"}));
    const auto record = QString::fromUtf8(readFile(home.path() + "/quorvane/update-failed.txt"));
    QVERIFY2(record.contains("\ndetail=" + run.errors.mid(16).trimmed() + "\n"), qPrintable(record));
    QVERIFY2(QRegularExpression("\nat=20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z\n")
                 .match(record)
                 .hasMatch(),
             qPrintable(record));
    QCOMPARE(record.contains("\nworld=1\nin-use=4\n"), message.contains("under half"));
    // The next update that succeeds takes it away.
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
    mirror->serve("/crux/country/cn/" + month(0) + ".csv.gz", rankdtest::gzip(cruxCn));
    mirror->serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
    QCOMPARE(runRankd(home.path(), updateArgs()).exitCode, 0);
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock"}));
}

// The set's date is its data's: the Tranco list's day as its server states it and the last day of
// each CrUX month; the oldest counts, and past 45 days the start-up line warns.
void TestRankdUpdate::ageFromTheData_data()
{
    QTest::addColumn<int>("trancoDaysAgo"); // the Last-Modified day; -1: none sent
    QTest::addColumn<int>("deMonthsBack");
    QTest::addColumn<QString>("date"); // of the status line; empty: today
    QTest::addColumn<bool>("warns");

    QTest::newRow("fresh Tranco, no date sent") << -1 << 0 << QString() << false;
    // This month ends today or later, so the country lists cannot be the oldest part and the
    // Tranco date decides. 30 days is within the 45 allowed; the 228 of the next row is past it.
    QTest::newRow("Tranco 30 days old") << 30 << 0 << isoDaysAgo(30) << false;
    QTest::newRow("Tranco 228 days old") << 228 << 0 << isoDaysAgo(228) << true;
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    // The last day of the month three back: in December 2026 that is 2026-09-30. It is at least 60
    // days ago on any day of the year, so the row warns whenever the test runs. Two months back
    // would not do, as its end can be as little as 29 days ago.
    const auto monthEnd = std::chrono::sys_days(
        (std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months(3)) / std::chrono::last);
    const std::chrono::year_month_day end{monthEnd};
    QTest::newRow("German list three months old")
        << -1 << 3
        << QString::asprintf("%04d-%02u-%02u", int(end.year()), unsigned(end.month()), unsigned(end.day()))
        << true;
}

void TestRankdUpdate::ageFromTheData()
{
    QFETCH(int, trancoDaysAgo);
    QFETCH(int, deMonthsBack);
    QFETCH(QString, date);
    QFETCH(bool, warns);
    if (trancoDaysAgo >= 0)
        mirror->setLastModified("/tranco/top-1m.csv.zip", httpDate(trancoDaysAgo).toStdString());
    // The months between are not served, so the updater walks back to the one put here.
    if (deMonthsBack > 0) {
        mirror->remove("/crux/country/de/" + month(0) + ".csv.gz");
        mirror->serve("/crux/country/de/" + month(deMonthsBack) + ".csv.gz", rankdtest::gzip(cruxDe));
    }
    QTemporaryDir home;
    const auto run = runRankd(home.path(), updateArgs());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto [status, startup] = startLines(home.path());
    // An empty date stands for today and is worked out here, after the run, rather than when the
    // rows were built.
    const QString day = date.isEmpty() ? isoDaysAgo(0) : date;
    QVERIFY2(status.startsWith("serving lists=downloaded date=" + day + " age="), qPrintable(status));
    QVERIFY2(startup.contains("(data of " + day + ", "), qPrintable(startup));
    // Compared with `warns` in both directions: the warning must be there for old data and absent
    // for fresh data.
    QCOMPARE(startup.contains("; warning: the data is "), warns);
    QCOMPARE(startup.endsWith(" days old: run quorvane-rankd --update for current lists"), warns);
}

// --progress=lines: one line an event on standard output, for the launcher.
void TestRankdUpdate::progressLines()
{
    QTemporaryDir home;
    const auto run = runRankd(home.path(), updateArgs() + QStringList{"--progress=lines"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QStringList events;
    for (const auto& line : run.output.split('\n', Qt::SkipEmptyParts)) {
        // Byte counts come as often as libcurl reports them; the last of each file has the size.
        if (line.startsWith("bytes ") && !events.isEmpty() &&
            events.last().startsWith(line.section(' ', 0, 2)))
            events.removeLast();
        events << line;
    }
    const auto world = QString::number(rankdtest::zip({{"top-1m.csv", tranco}}).size());
    const auto cn = QString::number(rankdtest::gzip(cruxCn).size());
    const auto de = QString::number(rankdtest::gzip(cruxDe).size());
    QCOMPARE(
        events,
        (QStringList{
            "file 1 3 " + QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")),
            "proxy none direct",
            "bytes 1 3 " + world + " " + world,
            "file 2 3 " + QString::fromStdString(mirror->url("/crux/country/cn/" + month(0) + ".csv.gz")),
            "bytes 2 3 " + cn + " " + cn,
            "file 3 3 " + QString::fromStdString(mirror->url("/crux/country/de/" + month(0) + ".csv.gz")),
            "bytes 3 3 " + de + " " + de,
            "checking",
            "indexing",
            "done " + home.path() + "/quorvane/lists",
        }));

    mirror->serve("/tranco/top-1m.csv.zip", "oops", 500);
    const auto failed = runRankd(home.path(), updateArgs() + QStringList{"--progress=lines"});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(failed.output.endsWith("\nfailed " +
                                    QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")) +
                                    ": the server answered HTTP 500\n"),
             qPrintable(failed.output));
}

// Each file is tried at each address in turn.
void TestRankdUpdate::mirrorsTriedInTurn()
{
    // This mirror's world list has a fifth row, so "5 world ranks" in the message shows that it
    // came from here. It has no CN list, which must therefore come from the first mirror.
    Mirror second;
    second.serve("/t.zip", rankdtest::zip({{"top-1m.csv", tranco + "5,second.example\n"}}));
    second.serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
    mirror->serve("/tranco/top-1m.csv.zip", "busy", 503);
    mirror->remove("/crux/country/de/" + month(0) + ".csv.gz");
    QTemporaryDir home;
    // One --crux-url ends in a slash and the other does not; the addresses in info.txt must come
    // out the same way for both.
    const auto run =
        runRankd(home.path(),
                 {"--update", "--tranco-url", QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")),
                  "--tranco-url", QString::fromStdString(second.url("/t.zip")), "--crux-url",
                  QString::fromStdString(mirror->url("/crux/")), "--crux-url",
                  QString::fromStdString(second.url("/crux")), "--countries", "CN,DE"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains("5 world ranks (Tranco)"), qPrintable(run.errors));
    // info.txt names the address each file really came from, so it shows which mirror was used
    // file by file.
    const auto info = readFile(home.path() + "/quorvane/lists/info.txt");
    QVERIFY2(info.contains("world=" + second.url("/t.zip") + "\n"), info.constData());
    QVERIFY2(info.contains("country.CN=" + mirror->url("/crux/country/cn/" + month(0) + ".csv.gz") + "\n"),
             info.constData());
    // This month's German list is asked of both before last month's is.
    QVERIFY2(info.contains("country.DE=" + second.url("/crux/country/de/" + month(0) + ".csv.gz") + "\n"),
             info.constData());
}

// SIGINT or SIGTERM during a download: the partly built folder goes, the previous set stays.
void TestRankdUpdate::stoppedUpdateLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // As a terminal sends it when it closes.
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestRankdUpdate::stoppedUpdateLeavesNothing()
{
    QFETCH(int, signal);
    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    const QString lists = home.path() + "/quorvane/lists";
    const auto world = readFile(lists + "/world.zip");

    mirror->serveSlowly("/crux/country/de/" + month(0) + ".csv.gz");
    QProcess update;
    startOn(update, home.path(), updateArgs() + QStringList{"--progress=lines"});
    // Stopped while the German list is coming in.
    QByteArray out;
    QVERIFY(outputReaches(update, out, "bytes 3 3 "));
    QCOMPARE(folderContents(home.path()).filter(".new-").size(), 1);
    QVERIFY(signalOnly(update, signal));
    QVERIFY(update.waitForFinished(10000));
    QCOMPARE(update.exitCode(), 128 + signal);
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock"}));
    QCOMPARE(readFile(lists + "/world.zip"), world);
    QVERIFY(QString::fromUtf8(update.readAllStandardError())
                .contains("update stopped; the previous lists stay in use"));
}

void TestRankdUpdate::signalAfterTheSwapEndsInSuccess_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Once the updater says done, the new set is in place: a signal then, while the previous set is
// being removed, is held off until that is done, and the update ends as what it did.
void TestRankdUpdate::signalAfterTheSwapEndsInSuccess()
{
    QFETCH(int, signal);
    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco + "5,fifth.example\n"}}));
    QProcess update;
    startOn(update, home.path(), updateArgs() + QStringList{"--progress=lines"});
    QByteArray out;
    QVERIFY(outputReaches(update, out, "\ndone "));
    // The updater may have ended by itself since it said done; then there is nothing to signal or
    // wait for.
    if (signalOnly(update, signal))
        QVERIFY(update.state() == QProcess::NotRunning || update.waitForFinished(10000));
    const auto errors = QString::fromUtf8(update.readAllStandardError());
    QCOMPARE(update.exitStatus(), QProcess::NormalExit);
    QVERIFY2(update.exitCode() == 0, qPrintable(errors));
    QVERIFY2(!errors.contains("update stopped"), qPrintable(errors));
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock"}));
    QVERIFY(startLines(home.path()).first.contains(" world=5 "));
}

namespace {

// One call of a system call that an update makes: its name and which call of that name it is.
struct SyscallPoint
{
    QString name;
    int nth = 0;
};

// The file system calls of an update's main thread, in order, as `strace -o` wrote them.
QList<SyscallPoint> callsIn(const QString& trace)
{
    QFile file(trace);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<SyscallPoint> calls;
    QMap<QString, int> seen;
    QString mainThread;
    // "478   fsync(6) = 0": the process id, padded, then the call.
    const QRegularExpression call(QStringLiteral("^(\\d+) +(\\w+)\\("));
    for (const auto& line : QString::fromUtf8(file.readAll()).split('\n')) {
        const auto match = call.match(line);
        if (!match.hasMatch())
            continue;
        const auto pid = match.captured(1);
        const auto name = match.captured(2);
        if (name == "execve" && mainThread.isEmpty())
            mainThread = pid;
        if (pid == mainThread && name != "execve")
            calls.push_back({name, ++seen[name]});
    }
    return calls;
}

} // namespace

void TestRankdUpdate::killedAtEveryWriteToDisk_data()
{
    QTest::addColumn<bool>("previousSet"); // false: the first update, where no set is in place
    QTest::newRow("over a set in use") << true;
    QTest::newRow("the first set") << false;
}

// The updater killed (SIGKILL) or stopped (SIGTERM) at each of its writes to disk, as a power cut
// or a closing desktop might: a start then serves one whole set, the one the update ended with,
// and the next update leaves only the set and its lock.
void TestRankdUpdate::killedAtEveryWriteToDisk()
{
    if (!qEnvironmentVariableIsSet("QUORVANE_SLOW_TESTS"))
        QSKIP("runs some fifty updates under strace; registered as the slow test rankd_update_kill_sweep");
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        QSKIP("strace not found: scripts/setup installs it");
    QFETCH(bool, previousSet);
    // In a sanitised build: LeakSanitizer cannot work under ptrace, and would end every update.
    const auto sanitizer = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
    const auto restore = qScopeGuard([&] {
        if (sanitizer.isEmpty())
            qunsetenv("ASAN_OPTIONS");
        else
            qputenv("ASAN_OPTIONS", sanitizer);
    });
    QTemporaryDir work;
    const QString pristine = work.filePath("pristine");
    QVERIFY(QDir().mkpath(pristine));
    if (previousSet)
        QVERIFY(runRankd(pristine, updateArgs()).exitCode == 0);
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco + "5,fifth.example\n"}}));
    const QString oldWorld = previousSet ? " world=4 " : " world=500 ";
    const QString calls = "fsync,rename,renameat,renameat2,unlink,unlinkat,rmdir";
    const auto freshHome = [&] {
        const QString home = work.filePath("home");
        QDir(home).removeRecursively();
        QProcess copy;
        copy.start("cp", {"-a", pristine, home});
        return copy.waitForFinished(30000) && copy.exitCode() == 0 ? home : QString();
    };
    const auto runTraced = [&](const QString& home, const QStringList& straceArgs) {
        return runRankd(home,
                        QStringList{"-f", "-qq", "-o", work.filePath("trace")} + straceArgs +
                            QStringList{executable} + updateArgs() + QStringList{"--progress=lines"},
                        strace);
    };

    // Where the update writes: every call, in order, then the swap among them.
    QString home = freshHome();
    QVERIFY(!home.isEmpty());
    QVERIFY(runTraced(home, {"-e", "trace=execve," + calls}).exitCode == 0);
    const auto points = callsIn(work.filePath("trace"));
    const auto swap = std::find_if(points.begin(), points.end(),
                                   [](const SyscallPoint& p) { return p.name.startsWith("rename"); });
    QVERIFY2(swap != points.end() && points.size() >= 9,
             readFile(work.filePath("trace")).left(2000).constData());

    for (const int signal : {SIGKILL, SIGTERM}) {
        for (qsizetype i = 0; i < points.size(); ++i) {
            const auto& point = points[i];
            const QString where = QString("%1 at %2 #%3")
                                      .arg(signal == SIGKILL ? "SIGKILL" : "SIGTERM")
                                      .arg(point.name)
                                      .arg(point.nth);
            home = freshHome();
            QVERIFY(!home.isEmpty());
            const auto run = runTraced(
                home, {"-e", "trace=" + point.name, "-e",
                       QString("inject=%1:signal=%2:when=%3").arg(point.name).arg(signal).arg(point.nth)});
            const bool done = run.output.contains("\ndone ");
            const auto [status, startup] = startLines(home);
            const bool newSet = status.contains(" world=5 ");
            const bool pastTheSwap = i > swap - points.begin();
            qInfo("%s: exit code %d, %s, serves the %s set", qPrintable(where), run.exitCode,
                  done ? "said done" : "no done", newSet ? "new" : "previous");
            QVERIFY2(status.startsWith("serving lists=") && startup.count('\n') == 0 &&
                         (newSet || status.contains(oldWorld)),
                     qPrintable(where + ": " + status + "\n" + startup));
            QVERIFY2(!done || newSet, qPrintable(where));
            if (signal == SIGKILL) {
                // Killed at the swap itself, it never happened.
                QVERIFY2(newSet == pastTheSwap, qPrintable(where + ": " + status));
                QCOMPARE(run.exitCode, 128 + SIGKILL);
            } else if (run.exitCode == 0) {
                QVERIFY2(done && newSet && !run.errors.contains("update stopped"),
                         qPrintable(where + ": " + status + "\n" + run.errors));
            } else {
                // Stopped before the swap began (a sanitiser's own writes come before the update's):
                // the files are synced and swapped under one lock, from whose start on a stop
                // request is held off to the end of the update.
                QVERIFY2(
                    run.exitCode == 128 + SIGTERM && !newSet && !pastTheSwap,
                    qPrintable(where + ": exit code " + QString::number(run.exitCode) + "\n" + run.errors));
            }

            const auto next = runRankd(home, updateArgs());
            QVERIFY2(next.exitCode == 0, qPrintable(where + ", then an update: " + next.errors));
            QVERIFY2(folderContents(home) == (QStringList{"lists", "lists.lock"}),
                     qPrintable(where + ", then an update: " + folderContents(home).join(' ')));
        }
    }
}

// What an updater that was killed left behind goes with the next update.
void TestRankdUpdate::leftoversOfAKilledUpdateAreRemoved()
{
    QTemporaryDir home;
    QVERIFY(QDir().mkpath(home.path() + "/quorvane/lists.new-Ab12Cd/country"));
    QVERIFY(QFile(home.path() + "/quorvane/lists.new-Ab12Cd/world.zip").open(QIODevice::WriteOnly));
    // A swap by two renames that was cut off between them: the previous set stands aside.
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    QVERIFY(QDir().rename(home.path() + "/quorvane/lists", home.path() + "/quorvane/lists.old"));
    QVERIFY2(startLines(home.path()).first.startsWith("serving lists=downloaded "),
             "the set aside is served");

    mirror->serve("/tranco/top-1m.csv.zip", "oops", 500);
    QCOMPARE(runRankd(home.path(), updateArgs()).exitCode, 1);
    // The failed update still put the set aside back and removed the dead updater's folder.
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock", "update-failed.txt"}));
    QVERIFY(QFile::exists(home.path() + "/quorvane/lists/world.zip"));
}

// A previous set that cannot be removed (a folder in it made read-only) does not undo the update;
// one line names the folder, and the next update, once it can, removes it.
void TestRankdUpdate::folderThatCannotBeRemovedIsNamed()
{
    // Root may remove anything: the updater runs as another user, to whom the folder is read-only.
    if (const auto why = cannotRunAsOtherUser(); !why.isEmpty())
        QSKIP(qPrintable(why));
    QTemporaryDir home;
    QVERIFY(QFile::setPermissions(home.path(), QFile::permissions(home.path()) | QFile::ExeOther));
    QVERIFY(::chown(QFile::encodeName(home.path()).constData(), otherUser, otherUser) == 0);
    const auto asOther = [&] {
        return runRankd(home.path(), asOtherUser(executable, updateArgs()),
                        QStandardPaths::findExecutable("setpriv"));
    };
    QVERIFY(asOther().exitCode == 0);
    const QString country = home.path() + "/quorvane/lists/country";
    QVERIFY(QFile::setPermissions(country,
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));

    const auto run = asOther();
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const auto left = folderContents(home.path()).filter(".new-");
    QCOMPARE(left.size(), 1);
    const QString folder = home.path() + "/quorvane/" + left.first();
    QVERIFY2(
        run.errors.endsWith("quorvane-rankd: cannot remove " + folder +
                            ", the lists used before this update: Permission denied; nothing uses it, so it "
                            "may be removed by hand\n"),
        qPrintable(run.errors));
    QCOMPARE(run.errors.count('\n'), 2);

    QVERIFY(QFile::setPermissions(folder + "/country", QFile::permissions(country) | QFile::WriteOwner));
    QVERIFY(asOther().exitCode == 0);
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock"}));
}

// A second update while one runs stops at once, saying so, and leaves the first one's work alone.
void TestRankdUpdate::oneUpdateAtATime()
{
    QTemporaryDir home;
    // open() with O_CREAT makes the file but not the folder it is in.
    QVERIFY(QDir().mkpath(home.path() + "/quorvane"));
    const auto lockFile = (home.path() + "/quorvane/lists.lock").toLocal8Bit();
    // A flock lock lasts until every copy of its descriptor is closed. O_CLOEXEC keeps the child
    // from inheriting one, which would hold the lock beyond the close() below.
    const int held = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(held >= 0);
    // LOCK_NB makes this fail at once instead of hanging the test if something else holds the
    // lock.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
    const auto run = runRankd(home.path(), updateArgs());
    ::close(held);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errors, "quorvane-rankd: " + home.path() +
                             "/quorvane/lists: another quorvane-rankd --update is running; try again when it "
                             "has finished\n");
    // No request at all: the lock is taken before the first download.
    QCOMPARE(mirror->requests(), std::vector<std::string>{});
    // The lock file is still there, but nobody holds it, so the update goes ahead.
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
}

// A data folder the update cannot write to ends it with the folder and the reason named, before
// anything is fetched. (A file in its place stands in for a read-only folder, which root may write.)
void TestRankdUpdate::unwritableDataFolder()
{
    QTemporaryDir home;
    const QString blocked = home.filePath("data");
    // XDG_DATA_HOME then names a plain file, and making a folder below it fails with "Not a
    // directory" for any user.
    QVERIFY(QFile(blocked).open(QIODevice::WriteOnly));
    const auto run = runRankd(blocked, updateArgs());
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errors,
             "quorvane-rankd: " + blocked + "/quorvane: cannot make the folder: Not a directory\n");
    QCOMPARE(mirror->requests(), std::vector<std::string>{});
}

void TestRankdUpdate::unusableIndexFallsBackToTheLists_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("note"); // after the index's path
    QTest::newRow("none") << ""
                          << "";
    QTest::newRow("missing") << "remove"
                             << " cannot be opened: No such file or directory";
    QTest::newRow("cut short") << "cut"
                               << " is cut short";
    QTest::newRow("a bit flipped") << "flip"
                                   << " is damaged (its checksum does not match)";
    QTest::newRow("start-up figure short, checksum and all")
        << "top"
        << " holds the start-up figure for the best 2 of its 4 domains only";
}

// A set whose index cannot be used is still served, from its lists, with one line saying why.
void TestRankdUpdate::unusableIndexFallsBackToTheLists()
{
    QFETCH(QString, damage);
    QFETCH(QString, note);
    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    const QString index = home.path() + "/quorvane/lists/index.bin";
    auto bytes = readFile(index);
    if (damage == "remove")
        QVERIFY(QFile::remove(index));
    if (damage == "cut")
        bytes.chop(9);
    if (damage == "flip")
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
    if (damage == "top")
        bytes = QByteArray::fromStdString(rankdtest::withTopCount(bytes.toStdString(), 2));
    if (damage == "cut" || damage == "flip" || damage == "top") {
        QFile file(index);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    const auto [status, startup] = startLines(home.path());
    QVERIFY2(status.startsWith("serving lists=downloaded date="), qPrintable(status));
    const auto lines = startup.split('\n');
    QCOMPARE(lines.size(), note.isEmpty() ? 1 : 2);
    if (!note.isEmpty())
        QCOMPARE(lines.first(), "quorvane-rankd: " + index + note + "; reading the lists instead");
    QVERIFY2(lines.last().contains("serving 4 world ranks and 2 country lists") &&
                 lines.last().contains("50% of the world list's first 4 domains have a China (CN) rank"),
             qPrintable(lines.last()));
}

// A reload that finds the new set's index unusable serves on what it served, says why in one line
// and says nothing of serving the set it refused; the next good set is served as ever.
void TestRankdUpdate::reloadWithAnUnusableIndexKeepsTheSet()
{
    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    QProcess service;
    QFile errors(home.filePath("stderr"));
    service.setStandardErrorFile(errors.fileName());
    startOn(service, home.path(), {"--listen", "127.0.0.1:0"});
    QByteArray out;
    QVERIFY2(outputReaches(service, out, " world=4 "), out.constData());
    const QString index = home.path() + "/quorvane/lists/index.bin";
    const auto good = readFile(index);
    {
        QFile file(index);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(rankdtest::withTopCount(good.toStdString(), 2)));
    }
    QVERIFY(signalOnly(service, SIGHUP));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    QByteArray log;
    QVERIFY(QTest::qWaitFor([&] { return (log += errors.readAll()).contains("reload failed"); }, 20000));
    QVERIFY2(
        log.contains("quorvane-rankd: reload failed, still serving the previous lists: " + index.toUtf8() +
                     " holds the start-up figure for the best 2 of its 4 domains only\n"),
        log.constData());

    // A set of five domains: the next line on standard output is its own.
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco + "5,fifth.example\n"}}));
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    const auto before = out.count('\n');
    QVERIFY(signalOnly(service, SIGHUP));
    QVERIFY2(outputReaches(service, out, " world=5 "), out.constData());
    const auto after = out.split('\n').mid(before);
    QVERIFY2(after.first().startsWith("serving lists=downloaded ") && after.first().contains(" world=5 "),
             out.constData());
    service.kill();
    service.waitForFinished();
}

void TestRankdUpdate::everyFetchedCountryIsServed_data()
{
    QTest::addColumn<QString>("stray");     // a file put into lists/country/ after the update
    QTest::addColumn<bool>("withoutIndex"); // the start reads the lists
    QTest::addColumn<QString>("note");      // the start's line about the stray file, if any
    QTest::newRow("Kosovo, from the index") << "" << false << "";
    QTest::newRow("Kosovo, from the lists") << "" << true << "";
    // A start from the index does not mention the stray file, so no note is expected; the next row
    // removes the index and the folder is read.
    QTest::newRow("stray zz.csv.gz, from the index") << "zz.csv.gz" << false << "";
    QTest::newRow("stray zz.csv.gz, from the lists")
        << "zz.csv.gz" << true << "/quorvane/lists/country/zz.csv.gz: left out: ZZ is not a country code";
}

// CrUX publishes lists for codes ISO 3166-1 has not assigned (XK); what an update fetched is
// served by the next start, and a stray country file costs only itself.
void TestRankdUpdate::everyFetchedCountryIsServed()
{
    QFETCH(QString, stray);
    QFETCH(bool, withoutIndex);
    QFETCH(QString, note);
    mirror->serve("/crux/country/xk/" + month(0) + ".csv.gz",
                  rankdtest::gzip("origin,rank\nhttps://www.google.com,1000\n"));
    QTemporaryDir home;
    auto args = updateArgs();
    // Takes the place of "cn,DE" from updateArgs().
    args.last() = "CN,XK";
    const auto run = runRankd(home.path(), args);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const QString lists = home.path() + "/quorvane/lists";
    // A copy of a valid list, so that its name is the one thing wrong with it.
    if (!stray.isEmpty())
        QVERIFY(QFile::copy(lists + "/country/cn.csv.gz", lists + "/country/" + stray));
    if (withoutIndex)
        QVERIFY(QFile::remove(lists + "/index.bin"));
    const auto [status, startup] = startLines(home.path());
    QVERIFY2(status.startsWith("serving lists=downloaded ") && status.contains(" countries=CN,XK "),
             qPrintable(status + startup));
    // The expected lines are taken off the front in the order they are printed: the index note,
    // then the stray file, then the "serving" line, which must be the one left over.
    auto lines = startup.split('\n');
    if (withoutIndex)
        QVERIFY(lines.first().endsWith("index.bin cannot be opened: No such file or directory; reading the "
                                       "lists instead"));
    if (withoutIndex)
        lines.removeFirst();
    if (!note.isEmpty())
        QCOMPARE(lines.takeFirst(), "quorvane-rankd: " + home.path() + note);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("serving 4 world ranks and 2 country lists"), qPrintable(startup));
}

void TestRankdUpdate::timeLimits_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("settings"); // rankd.conf
    QTest::addColumn<QString>("message");  // after the German list's address

    // Both messages name the option to change, also when the limit came from rankd.conf.
    const QString oneFile =
        ": stopped: not downloaded within 1 s, the time limit for one file (--file-time-limit)";
    const QString update =
        ": stopped: the update did not finish within 2 s, its time limit (--update-time-limit)";
    // Each limit is given once as an option and once as a setting, and must lead to the same
    // message. It is also passed in both forms, "--name value" and "--name=value".
    QTest::newRow("one file") << QStringList{"--file-time-limit", "1"} << "" << oneFile;
    QTest::newRow("one file, from the settings") << QStringList() << "file-time-limit = 1\n" << oneFile;
    QTest::newRow("the whole update") << QStringList{"--update-time-limit=2"} << "" << update;
    QTest::newRow("the whole update, from the settings") << QStringList() << "update-time-limit = 2\n"
                                                         << update;
}

// A mirror that trickles a file just fast enough not to stall is cut off by a time limit; the
// previous set stays.
void TestRankdUpdate::timeLimits()
{
    QFETCH(QStringList, args);
    QFETCH(QString, settings);
    QFETCH(QString, message);
    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    const auto world = readFile(home.path() + "/quorvane/lists/world.zip");
    mirror->serveSlowly("/crux/country/de/" + month(0) + ".csv.gz");
    QVERIFY(QDir().mkpath(home.path() + "/config/quorvane"));
    QFile conf(home.path() + "/config/quorvane/rankd.conf");
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(settings.toUtf8());
    conf.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    const auto run = runRankd(home.path(), updateArgs() + args);
    qunsetenv("XDG_CONFIG_HOME");
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.errors, "quorvane-rankd: " +
                             QString::fromStdString(mirror->url("/crux/country/de/" + month(0) + ".csv.gz")) +
                             message + "\n");
    QCOMPARE(readFile(home.path() + "/quorvane/lists/world.zip"), world);
    QCOMPARE(folderContents(home.path()), (QStringList{"lists", "lists.lock", "update-failed.txt"}));
}

void TestRankdUpdate::forceTakesAShortWorldList()
{
    QTemporaryDir home;
    QVERIFY(runRankd(home.path(), updateArgs()).exitCode == 0);
    // The same one-row list that failuresKeepThePreviousSet() expects to be refused without
    // --force.
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", "1,google.com\n"}}));
    const auto run = runRankd(home.path(), updateArgs() + QStringList{"--force"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(": 1 world ranks (Tranco)"), qPrintable(run.errors));
}

// The cap on rows also holds for downloads, and can be raised.
void TestRankdUpdate::rowsPerListAreCapped()
{
    QTemporaryDir home;
    // The world list has four rows, one more than allowed.
    const auto capped = runRankd(home.path(), updateArgs() + QStringList{"--max-rows", "3"});
    QCOMPARE(capped.exitCode, 1);
    QCOMPARE(capped.errors,
             "quorvane-rankd: " + QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")) +
                 ": the download is not a usable list: more than 3 rows, the limit for one list "
                 "(--max-rows)\n");
    // There was no earlier set, so a refused first update must leave no lists folder at all.
    QVERIFY(!QFile::exists(home.path() + "/quorvane/lists"));
    // Exactly four rows pass a limit of four, so the limit itself is still allowed.
    QCOMPARE(runRankd(home.path(), updateArgs() + QStringList{"--max-rows=4"}).exitCode, 0);
}

void TestRankdUpdate::httpsDownloads_data()
{
    QTest::addColumn<QString>("trust");    // "option", "settings" or "none"
    QTest::addColumn<bool>("toPlainHttp"); // the world list redirects to a plain HTTP mirror
    QTest::addColumn<QString>("message");  // after the world list's address; empty: success
    QTest::newRow("trusted with --cacert") << "option" << false << "";
    QTest::newRow("trusted with cacert in rankd.conf") << "settings" << false << "";
    QTest::newRow("self-signed, not trusted")
        << "none" << false << ": refused: the server's certificate is not trusted (";
    // The certificate is trusted in this row, which leaves the redirect as the one reason to
    // refuse.
    QTest::newRow("redirect to plain HTTP")
        << "option" << true << ": refused: it redirects from HTTPS to plain HTTP, to ";
}

// Against a loopback HTTPS mirror whose certificate the test makes: libcurl trusts only the
// system's authorities, or those of --cacert, and never follows HTTPS down to plain HTTP.
void TestRankdUpdate::httpsDownloads()
{
    QFETCH(QString, trust);
    QFETCH(bool, toPlainHttp);
    QFETCH(QString, message);
    QTemporaryDir home;
    const QString cert = home.filePath("cert.pem");
    const QString key = home.filePath("key.pem");
    const auto made = rankdtest::makeLoopbackCertificate(home.path());
    QVERIFY2(made.isEmpty(), qPrintable(made));
    const rankdtest::TlsIdentity identity{readFile(cert).toStdString(), readFile(key).toStdString()};
    Mirror secure(&identity);
    secure.serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
    secure.serve("/crux/country/cn/" + month(0) + ".csv.gz", rankdtest::gzip(cruxCn));
    secure.serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
    if (toPlainHttp)
        secure.redirect("/tranco/top-1m.csv.zip", mirror->url("/tranco/top-1m.csv.zip"));
    QVERIFY(QDir().mkpath(home.path() + "/config/quorvane"));
    if (trust == "settings") {
        QFile conf(home.path() + "/config/quorvane/rankd.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("cacert = " + cert.toUtf8() + "\n");
    }
    const QString worldUrl = QString::fromStdString(secure.url("/tranco/top-1m.csv.zip"));
    QStringList args{
        "--update",    "--tranco-url", worldUrl, "--crux-url", QString::fromStdString(secure.url("/crux")),
        "--countries", "CN,DE"};
    if (trust == "option")
        args << "--cacert" << cert;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/config"));
    const auto run = runRankd(home.path(), args);
    qunsetenv("XDG_CONFIG_HOME");
    if (message.isEmpty()) {
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(run.errors.contains("4 world ranks (Tranco) and 2 country lists"), qPrintable(run.errors));
        return;
    }
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errors.startsWith("quorvane-rankd: " + worldUrl + message), qPrintable(run.errors));
    if (toPlainHttp)
        QVERIFY2(run.errors.endsWith(QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")) + "\n"),
                 qPrintable(run.errors));
    else
        QVERIFY2(run.errors.endsWith("); --cacert FILE names a certificate authority to trust\n"),
                 qPrintable(run.errors));
    QVERIFY(mirror->requests().empty());
    QVERIFY(!QFile::exists(home.path() + "/quorvane/lists"));
}

// Runs the tests under a QCoreApplication, which gives qWaitFor and QProcess their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestRankdUpdate)
#include "tst_rankdupdate.moc"
