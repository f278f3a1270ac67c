// SPDX-License-Identifier: GPL-3.0-or-later
// What the service tells the programs that start it when a start goes wrong, and how it takes a
// new set that an update put in place: a bad settings line, a damaged downloaded set, an update
// that failed while nobody watched, a download by another program.
#include "archives.h"
#include "mirror.h"
#include "rankdrun.h"
#include "testclient.h"

#include "curlglobal.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using rankdtest::Mirror;
using rankdtest::month;
using rankdtest::noticeFields;
using rankdtest::readFile;

namespace {

const QString executable = QStringLiteral(RANKD_EXECUTABLE);

const std::string tranco = "1,google.com\n2,baidu.com\n3,amazon.de\n4,example.com\n";
const std::string cruxCn = "origin,rank\nhttps://www.baidu.com,1000\n";
const std::string cruxDe = "origin,rank\nhttps://www.amazon.de,1000\n";

// The service, started with its own data and settings folders; stopped however the test ends.
class Service
{
public:
    Service(const QString& home, const QStringList& args = {})
    {
        process.setStandardErrorFile(home + "/stderr");
        rankdtest::startRankd(process, executable, home + "/data",
                              QStringList{"--listen", "127.0.0.1:0"} + args,
                              {{"XDG_CONFIG_HOME", home + "/config"}});
        errors.setFileName(home + "/stderr");
    }
    ~Service()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The next line of standard output that starts with `word`, the lines before it kept; empty
    // when none comes (the service ended, or nothing for 20 s).
    QString nextLine(const QString& word)
    {
        for (;;) {
            while (process.canReadLine()) {
                const auto line = QString::fromUtf8(process.readLine()).trimmed();
                lines << line;
                if (line.startsWith(word + " "))
                    return line;
            }
            if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(20000)) {
                // What came before the end.
                const auto rest = QString::fromUtf8(process.readAll());
                for (const auto& line : rest.split('\n', Qt::SkipEmptyParts)) {
                    lines << line;
                    if (line.startsWith(word + " "))
                        return line;
                }
                return {};
            }
        }
    }
    std::uint16_t port() const
    {
        for (const auto& line : lines) {
            if (line.startsWith("listening on 127.0.0.1:"))
                return std::uint16_t(line.section(':', -1).toUInt());
        }
        return 0;
    }
    QString standardError()
    {
        if (!errors.isOpen())
            errors.open(QIODevice::ReadOnly);
        seenErrors += QString::fromUtf8(errors.readAll());
        return seenErrors;
    }

    QProcess process;
    QStringList lines;

private:
    QFile errors;
    QString seenErrors;
};

std::string chinaRank(std::uint16_t port, const std::string& domain)
{
    const auto body = rankdtest::httpGet(port, "/data?url=" + domain).body;
    const auto at = body.find("<COUNTRY CODE=\"CN\" NAME=\"China\" RANK=\"");
    return at == std::string::npos ? std::string() : body.substr(at + 38, body.find('"', at + 38) - at - 38);
}

} // namespace

class TestRankdStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void badSettingsLine_data();
    void badSettingsLine();
    void damagedSetFallsBackToTheBundledLists_data();
    void damagedSetFallsBackToTheBundledLists();
    void failedUpdateIsToldAtTheNextStart();
    void startupHintAfterADownload_data();
    void startupHintAfterADownload();
    void newSetIsTakenWithoutBeingAsked();

private:
    rankdtest::Run update(const QStringList& extra = {}) const
    {
        return rankdtest::runRankd(executable, home->filePath("data"),
                                   QStringList{"--update", "--tranco-url",
                                               QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")),
                                               "--crux-url", QString::fromStdString(mirror->url("/crux")),
                                               "--countries", "CN,DE"} +
                                       extra,
                                   {{"XDG_CONFIG_HOME", home->filePath("config")}});
    }

    CurlGlobal curl;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Mirror> mirror;
};

void TestRankdStart::init()
{
    home = std::make_unique<QTemporaryDir>();
    mirror = std::make_unique<Mirror>();
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
    mirror->serve("/crux/country/cn/" + month(0) + ".csv.gz", rankdtest::gzip(cruxCn));
    mirror->serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
}

void TestRankdStart::badSettingsLine_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("detail");

    QTest::newRow("a country's name for its code")
        << QByteArray("# mine\nprefer-country = China\n") << "2"
        << "prefer-country"
        << "prefer-country China: expected an ISO 3166-1 alpha-2 country code such as CN";
    QTest::newRow("an unknown setting") << QByteArray("countries = CN\n\nlisten = 0.0.0.0:80\n") << "3"
                                        << "listen"
                                        << "unknown setting \"listen\"";
    QTest::newRow("a proxy of another kind") << QByteArray("proxy = ftp://proxy.example:21\n") << "1"
                                             << "proxy"
                                             << "proxy ftp://proxy.example:21: expected http://HOST:PORT, "
                                                "https://HOST:PORT or socks5h://HOST:PORT";
}

// A settings line the service cannot use stops it with the file, the line and the reason in the
// line for its launcher; --no-settings starts it all the same, and an updater says it as its failure.
void TestRankdStart::badSettingsLine()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(QString, detail);
    const QString file = home->filePath("config/quorvane/rankd.conf");
    QVERIFY(rankdtest::writeFile(file, settings));
    {
        Service service(home->path());
        const auto notice = noticeFields(service.nextLine("not-serving"), "not-serving");
        QCOMPARE(notice.value("reason"), QString("settings"));
        QCOMPARE(notice.value("file"), file);
        QCOMPARE(notice.value("line"), line);
        QCOMPARE(notice.value("key"), key);
        QCOMPARE(notice.value("detail"), detail);
        QVERIFY(service.process.waitForFinished(10000));
        QCOMPARE(service.process.exitCode(), 2);
        QCOMPARE(service.standardError(), "quorvane-rankd: " + file + ":" + line + ": " + detail + "\n");
    }
    {
        Service service(home->path(), {"--no-settings"});
        QVERIFY2(service.nextLine("serving").startsWith("serving lists=bundled "),
                 qPrintable(service.lines.join('\n')));
    }
    const auto updater = update({"--progress=lines"});
    QCOMPARE(updater.exitCode, 2);
    QCOMPARE(updater.output, "failed " + file + ":" + line + ": " + detail + "\n");
    QVERIFY(mirror->requests().empty());
}

void TestRankdStart::damagedSetFallsBackToTheBundledLists_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("lists");  // served
    QTest::addColumn<QString>("detail"); // of the fallback line; empty: none

    QTest::newRow("world list cut short, index gone")
        << "cut" << QStringList() << "bundled"
        << "/data/quorvane/lists/world.zip: the zip archive is damaged or cut short";
    QTest::newRow("world list and index gone")
        << "gone" << QStringList() << "bundled"
        << "/data/quorvane/lists/world.zip: cannot open: No such file or directory";
    QTest::newRow("index gone alone: the lists are read") << "index" << QStringList() << "downloaded"
                                                          << "";
    QTest::newRow("--bundled: the bundled lists, no warning") << "" << QStringList{"--bundled"} << "bundled"
                                                              << "";
}

// A downloaded set that cannot be read does not stop the service: it serves the bundled lists and
// says why, to its launcher and on standard error.
void TestRankdStart::damagedSetFallsBackToTheBundledLists()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, args);
    QFETCH(QString, lists);
    QFETCH(QString, detail);
    QVERIFY(update().exitCode == 0);
    const QString set = home->filePath("data/quorvane/lists");
    if (!damage.isEmpty())
        QVERIFY(QFile::remove(set + "/index.bin"));
    if (damage == "gone")
        QVERIFY(QFile::remove(set + "/world.zip"));
    if (damage == "cut") {
        const auto world = readFile(set + "/world.zip");
        QVERIFY(rankdtest::writeFile(set + "/world.zip", world.left(world.size() / 2)));
    }
    Service service(home->path(), args);
    const auto serving = service.nextLine("serving");
    QVERIFY2(serving.startsWith("serving lists=" + lists + " "), qPrintable(service.lines.join('\n')));
    QVERIFY(service.port() != 0);
    const auto fallback = service.lines.filter(QRegularExpression("^fallback "));
    QCOMPARE(fallback.size(), detail.isEmpty() ? 0 : 1);
    QTRY_VERIFY(service.standardError().contains(" world ranks and "));
    if (detail.isEmpty()) {
        QVERIFY(!service.standardError().contains("instead until a new download"));
        return;
    }
    const auto fields = noticeFields(fallback.first(), "fallback");
    QCOMPARE(fields.value("reason"), QString("damaged-set"));
    QCOMPARE(fields.value("file"), set + "/world.zip");
    // libarchive may add words of its own.
    QVERIFY2(fields.value("detail").startsWith(home->path() + detail), qPrintable(fields.value("detail")));
    QVERIFY2(service.standardError().contains("quorvane-rankd: warning: " + fields.value("detail") +
                                              "; serving the bundled lists instead until a new download "
                                              "(quorvane-rankd --update)\n"),
             qPrintable(service.standardError()));
    // The bundled lists answer.
    QCOMPARE(chinaRank(service.port(), "miit.gov.cn"), std::string("1"));
}

// An update that failed where nobody saw it is told at the next start, until one succeeds.
void TestRankdStart::failedUpdateIsToldAtTheNextStart()
{
    QVERIFY(update().exitCode == 0);
    mirror->serve("/tranco/top-1m.csv.zip", "busy", 503);
    QCOMPARE(update().exitCode, 1);
    const QString detail =
        QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")) + ": the server answered HTTP 503";
    {
        Service service(home->path());
        QVERIFY(service.nextLine("serving").startsWith("serving lists=downloaded "));
        const auto fields = noticeFields(service.nextLine("update-failed"), "update-failed");
        QCOMPARE(fields.value("detail"), detail);
        QVERIFY(QDateTime::fromString(fields.value("at"), Qt::ISODate).isValid());
        QVERIFY2(!fields.contains("world"), "no world counts for a failure of another kind");
        QTRY_VERIFY(service.standardError().contains("quorvane-rankd: warning: the last update, at " +
                                                     fields.value("at") + ", failed: " + detail + "\n"));
    }
    // A refused short world list says both counts, for a launcher to offer to take it all the same.
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", "1,google.com\n"}}));
    QCOMPARE(update().exitCode, 1);
    {
        Service service(home->path());
        const auto fields = noticeFields(service.nextLine("update-failed"), "update-failed");
        QCOMPARE(fields.value("world"), QString("1"));
        QCOMPARE(fields.value("in-use"), QString("4"));
    }
    QCOMPARE(update({"--force"}).exitCode, 0);
    Service service(home->path());
    QVERIFY(service.nextLine("serving").startsWith("serving lists=downloaded "));
    // What the start says comes before what a reload says.
    QVERIFY(signalOnly(service.process, SIGHUP));
    QVERIFY(service.nextLine("serving").startsWith("serving lists=downloaded "));
    QVERIFY2(!service.lines.join('\n').contains("update-failed"), qPrintable(service.lines.join('\n')));
}

void TestRankdStart::startupHintAfterADownload_data()
{
    QTest::addColumn<QString>("countries");
    QTest::addColumn<QString>("tail"); // the start-up line's end

    // Of the four domains, China's list knows baidu.com alone: 25%.
    QTest::newRow("the China list downloaded: no hint")
        << "CN,DE"
        << "; 25% of the world list's first 4 domains have a China (CN) rank\n";
    QTest::newRow("downloaded without the China list")
        << "DE"
        << "; 0% of the world list's first 4 domains have a China (CN) rank; the others show 暂无排行信息 in "
           "the "
           "tool: add CN to countries in rankd.conf and run quorvane-rankd --update\n";
}

// Right after a download the start-up line asks for one only when it would bring what is missing.
void TestRankdStart::startupHintAfterADownload()
{
    QFETCH(QString, countries);
    QFETCH(QString, tail);
    const auto args = QStringList{"--update",
                                  "--tranco-url",
                                  QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")),
                                  "--crux-url",
                                  QString::fromStdString(mirror->url("/crux")),
                                  "--countries",
                                  countries};
    const auto run = rankdtest::runRankd(executable, home->filePath("data"), args,
                                         {{"XDG_CONFIG_HOME", home->filePath("config")}});
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    Service service(home->path());
    QVERIFY(service.nextLine("serving").startsWith("serving lists=downloaded "));
    QTRY_VERIFY(service.standardError().contains(" world ranks and "));
    QTRY_VERIFY(service.standardError().endsWith("\n"));
    QVERIFY2(service.standardError().endsWith(tail), qPrintable(service.standardError()));
}

// A set that another program's update puts in place (the desktop action's, the timer's) is served
// by the running service on its own, as after SIGHUP: the same process answers from it.
void TestRankdStart::newSetIsTakenWithoutBeingAsked()
{
    Service service(home->path());
    QVERIFY(service.nextLine("serving").startsWith("serving lists=bundled "));
    const auto pid = service.process.processId();
    QCOMPARE(chinaRank(service.port(), "baidu.com"), std::string());

    QVERIFY(update().exitCode == 0);
    QVERIFY2(service.nextLine("serving").startsWith("serving lists=downloaded "),
             qPrintable(service.lines.join('\n') + service.standardError()));
    QCOMPARE(chinaRank(service.port(), "baidu.com"), std::string("1"));

    // And the next one, whatever else comes and goes in the folder meanwhile.
    QVERIFY(QDir().mkpath(home->filePath("data/quorvane/unrelated")));
    mirror->serve("/crux/country/cn/" + month(0) + ".csv.gz",
                  rankdtest::gzip("origin,rank\nhttps://www.google.com,1000\nhttps://www.baidu.com,5000\n"));
    QVERIFY(update().exitCode == 0);
    QVERIFY(service.nextLine("serving").startsWith("serving lists=downloaded "));
    QCOMPARE(chinaRank(service.port(), "baidu.com"), std::string("2"));
    QCOMPARE(service.process.processId(), pid);
    QVERIFY(!service.standardError().contains("reload failed"));
}

QTEST_GUILESS_MAIN(TestRankdStart)
#include "tst_rankdstart.moc"
