// SPDX-License-Identifier: GPL-3.0-or-later
// quorvane-rankd --update where the network is not kind: a proxy in the way, a first mirror that
// is down, a transfer cut off midway, a country the source has not published. Against loopback
// mirrors and a loopback proxy.
#include "archives.h"
#include "forwardproxy.h"
#include "mirror.h"
#include "rankdrun.h"

#include <QDateTime>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using rankdtest::dashedMonth;
using rankdtest::Mirror;
using rankdtest::month;
using rankdtest::readFile;

namespace {

const QString executable = QStringLiteral(RANKD_EXECUTABLE);

const std::string tranco = "1,google.com\n2,baidu.com\n3,amazon.de\n4,example.com\n";
const std::string cruxCn = "origin,rank\nhttps://www.baidu.com,1000\nhttps://www.google.com,5000\n";
const std::string cruxDe = "origin,rank\nhttps://www.amazon.de,1000\n";
const std::string cruxHk = "origin,rank\nhttps://www.google.com,1000\n";

// A plain world list long enough to be cut off midway.
std::string longWorld(const std::string& tag)
{
    std::string text;
    for (int rank = 1; rank <= 6000; ++rank)
        text += std::to_string(rank) + "," + tag + std::to_string(rank) + ".example\n";
    return text;
}

QString lastModifiedDate()
{
    return QLocale::c().toString(QDateTime::currentDateTimeUtc().addDays(-2),
                                 QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
}

// The "proxy ..." line of --progress=lines.
QString proxyLine(const QString& output)
{
    for (const auto& line : output.split('\n')) {
        if (line.startsWith("proxy "))
            return line;
    }
    return {};
}

} // namespace

class TestUpdateReach : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void throughAProxy_data();
    void throughAProxy();
    void secondMirrorWhenTheFirstIsDown();
    void cutOffTransferResumes_data();
    void cutOffTransferResumes();
    void unpublishedCountry_data();
    void unpublishedCountry();
    void timerSkipsARecentSet();

private:
    QStringList updateArgs(const QString& countries = "CN,DE") const
    {
        return {"--update",     "--progress=lines",
                "--tranco-url", QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")),
                "--crux-url",   QString::fromStdString(mirror->url("/crux")),
                "--countries",  countries};
    }
    rankdtest::Run run(const QStringList& args, const QMap<QString, QString>& env = {}) const
    {
        return rankdtest::runRankd(executable, home->path(), args, env);
    }

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Mirror> mirror;
};

void TestUpdateReach::init()
{
    home = std::make_unique<QTemporaryDir>();
    mirror = std::make_unique<Mirror>();
    mirror->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
    mirror->serve("/crux/country/cn/" + month(0) + ".csv.gz", rankdtest::gzip(cruxCn));
    mirror->serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
    mirror->serve("/crux/country/hk/" + month(0) + ".csv.gz", rankdtest::gzip(cruxHk));
}

void TestUpdateReach::throughAProxy_data()
{
    QTest::addColumn<QString>("how");       // where the proxy is named: option, settings, variable
    QTest::addColumn<QString>("scheme");    // of the proxy's address
    QTest::addColumn<QString>("userinfo");  // "user:secret@" or none
    QTest::addColumn<QString>("noProxy");   // the no_proxy variable
    QTest::addColumn<bool>("secureMirror"); // HTTPS, through a CONNECT tunnel
    QTest::addColumn<QString>("from");      // the end of the progress line's proxy
    QTest::addColumn<QString>("asked");     // the proxy's first request, PORT the mirror's port

    QTest::newRow("--proxy, plain HTTP forwarded")
        << "option"
        << "http"
        << ""
        << "" << false << "setting"
        << "GET http://127.0.0.1:PORT/tranco/top-1m.csv.zip HTTP/1.1";
    QTest::newRow("proxy in rankd.conf") << "settings"
                                         << "http"
                                         << ""
                                         << "" << false << "setting"
                                         << "GET http://127.0.0.1:PORT/tranco/top-1m.csv.zip HTTP/1.1";
    QTest::newRow("HTTPS through a CONNECT tunnel") << "option"
                                                    << "http"
                                                    << ""
                                                    << "" << true << "setting"
                                                    << "CONNECT 127.0.0.1:PORT HTTP/1.1";
    QTest::newRow("socks5h") << "option"
                             << "socks5h"
                             << ""
                             << "" << false << "setting"
                             << "SOCKS 127.0.0.1:PORT";
    QTest::newRow("user and password, never shown")
        << "option"
        << "http"
        << "user:secret@"
        << "" << false << "setting"
        << "GET http://127.0.0.1:PORT/tranco/top-1m.csv.zip HTTP/1.1";
    QTest::newRow("the http_proxy variable") << "variable"
                                             << "http"
                                             << ""
                                             << "" << false << "environment http_proxy"
                                             << "GET http://127.0.0.1:PORT/tranco/top-1m.csv.zip HTTP/1.1";
    QTest::newRow("the variable, host exempted by no_proxy") << "variable"
                                                             << "http"
                                                             << ""
                                                             << "example.com,127.0.0.1" << false << "direct"
                                                             << "";
}

// The update goes through the proxy it is given or the one the environment names, says which in
// its progress, and never shows the proxy's password.
void TestUpdateReach::throughAProxy()
{
    QFETCH(QString, how);
    QFETCH(QString, scheme);
    QFETCH(QString, userinfo);
    QFETCH(QString, noProxy);
    QFETCH(bool, secureMirror);
    QFETCH(QString, from);
    QFETCH(QString, asked);
    rankdtest::ForwardProxy proxy;
    const QString proxyUrl =
        QString::fromStdString(proxy.url(scheme.toStdString())).insert(scheme.size() + 3, userinfo);
    std::unique_ptr<rankdtest::TlsIdentity> identity;
    std::unique_ptr<Mirror> secure;
    QStringList args = updateArgs();
    const auto* served = mirror.get();
    if (secureMirror) {
        const auto made = rankdtest::makeLoopbackCertificate(home->path());
        QVERIFY2(made.isEmpty(), qPrintable(made));
        identity = std::make_unique<rankdtest::TlsIdentity>(
            rankdtest::TlsIdentity{readFile(home->filePath("cert.pem")).toStdString(),
                                   readFile(home->filePath("key.pem")).toStdString()});
        secure = std::make_unique<Mirror>(identity.get());
        secure->serve("/tranco/top-1m.csv.zip", rankdtest::zip({{"top-1m.csv", tranco}}));
        secure->serve("/crux/country/cn/" + month(0) + ".csv.gz", rankdtest::gzip(cruxCn));
        secure->serve("/crux/country/de/" + month(0) + ".csv.gz", rankdtest::gzip(cruxDe));
        args = QStringList{"--update",     "--progress=lines",
                           "--cacert",     home->filePath("cert.pem"),
                           "--tranco-url", QString::fromStdString(secure->url("/tranco/top-1m.csv.zip")),
                           "--crux-url",   QString::fromStdString(secure->url("/crux")),
                           "--countries",  "CN,DE"};
        served = secure.get();
    }
    QMap<QString, QString> env{{"XDG_CONFIG_HOME", home->filePath("config")}};
    if (how == "option")
        args << "--proxy" << proxyUrl;
    if (how == "settings")
        QVERIFY(rankdtest::writeFile(home->filePath("config/quorvane/rankd.conf"),
                                     "proxy = " + proxyUrl.toUtf8()));
    if (how == "variable") {
        env["http_proxy"] = proxyUrl;
        env["no_proxy"] = noProxy;
    }
    const auto result = run(args, env);
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    const QString shown = QString::fromStdString(proxy.url(scheme.toStdString()));
    QCOMPARE(proxyLine(result.output),
             from == "direct" ? "proxy none direct" : "proxy " + shown + " " + from);
    const auto requests = proxy.requests();
    if (asked.isEmpty()) {
        QCOMPARE(requests, std::vector<std::string>{});
    } else {
        QVERIFY(!requests.empty());
        const auto port = QString::fromStdString(served->url("")).section(':', -1);
        QCOMPARE(QString::fromStdString(requests.front()), QString(asked).replace("PORT", port));
        QCOMPARE(served->requests().size(), std::size_t(3));
    }
    QVERIFY(!(result.output + result.errors).contains("secret"));
    if (!userinfo.isEmpty())
        QCOMPARE(proxy.authorizations().front(), std::string("Basic dXNlcjpzZWNyZXQ="));
}

// The first of two mirrors is down: every file comes from the second, and the first is asked only
// until it has failed once.
void TestUpdateReach::secondMirrorWhenTheFirstIsDown()
{
    Mirror down;
    down.failEverything(503);
    const auto result =
        run({"--update", "--progress=lines", "--tranco-url", QString::fromStdString(down.url("/t.zip")),
             "--tranco-url", QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")), "--crux-url",
             QString::fromStdString(down.url("/crux")), "--crux-url",
             QString::fromStdString(mirror->url("/crux")), "--countries", "CN,DE"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QCOMPARE(down.requests(),
             (std::vector<std::string>{"/t.zip", "/crux/country/cn/" + month(0) + ".csv.gz"}));
    const auto info = readFile(home->filePath("quorvane/lists/info.txt"));
    QVERIFY2(info.contains("country.DE=" + mirror->url("/crux/country/de/" + month(0) + ".csv.gz")),
             info.constData());
    QVERIFY(result.output.contains("\nfile 3 3 " + QString::fromStdString(mirror->url("/crux/country/de/")) +
                                   QString::fromStdString(month(0)) + ".csv.gz\n"));
}

void TestUpdateReach::cutOffTransferResumes_data()
{
    QTest::addColumn<QString>("etag");
    QTest::addColumn<bool>("withDate");   // a Last-Modified header too
    QTest::addColumn<bool>("ranges");     // the server takes byte ranges
    QTest::addColumn<bool>("changes");    // the file changes before the rest is asked for
    QTest::addColumn<QString>("ifRange"); // of the second request; "date": the Last-Modified
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("succeeds");

    QTest::newRow("strong ETag") << "\"v1\"" << false << true << false << "\"v1\"" << 2 << true;
    QTest::newRow("weak ETag: the date guards the range")
        << "W/\"v1\"" << true << true << false << "date" << 2 << true;
    QTest::newRow("changed meanwhile: all of the new file")
        << "\"v1\"" << false << true << true << "\"v1\"" << 2 << true;
    QTest::newRow("no ranges: the download fails as before")
        << "\"v1\"" << false << false << false << "" << 1 << false;
    QTest::newRow("weak ETag and no date: no guard, no resume")
        << "W/\"v1\"" << false << true << false << "" << 1 << false;
}

// A transfer cut off midway asks for the rest with a range guarded by If-Range, where the server
// takes ranges and has said how to recognise the file; a changed file comes whole.
void TestUpdateReach::cutOffTransferResumes()
{
    QFETCH(QString, etag);
    QFETCH(bool, withDate);
    QFETCH(bool, ranges);
    QFETCH(bool, changes);
    QFETCH(QString, ifRange);
    QFETCH(int, requests);
    QFETCH(bool, succeeds);
    const auto first = longWorld("first");
    const auto second = longWorld("second");
    rankdtest::Resumable how;
    how.etag = etag.toStdString();
    how.lastModified = withDate ? lastModifiedDate().toStdString() : "";
    how.ranges = ranges;
    how.dropAfter = first.size() / 2 + 7;
    if (changes) {
        how.changedTo = second;
        how.changedEtag = "\"v2\"";
    }
    mirror->serveResumable("/tranco/top-1m.csv.zip", first, how);
    const auto result = run(updateArgs());
    QCOMPARE(result.exitCode, succeeds ? 0 : 1);
    const auto asked = mirror->rangesAsked();
    QCOMPARE(int(asked.size()), requests);
    QCOMPARE(asked.front().range, std::string());
    if (!succeeds) {
        QVERIFY2(result.errors.contains(QString::fromStdString(mirror->url("/tranco/top-1m.csv.zip")) + ": "),
                 qPrintable(result.errors));
        return;
    }
    QCOMPARE(asked.back().range, "bytes=" + std::to_string(how.dropAfter) + "-");
    QCOMPARE(QString::fromStdString(asked.back().ifRange),
             ifRange == "date" ? QString::fromStdString(how.lastModified) : ifRange);
    QCOMPARE(readFile(home->filePath("quorvane/lists/world.zip")),
             QByteArray::fromStdString(changes ? second : first));
    QVERIFY2(result.errors.contains("; asking for the rest"), qPrintable(result.errors));
    QVERIFY2(result.errors.contains("6000 world ranks (Tranco)"), qPrintable(result.errors));
}

void TestUpdateReach::unpublishedCountry_data()
{
    QTest::addColumn<int>("inUseMonthsBack"); // of the set in use's HK list; -1: no set in use
    QTest::addColumn<QString>("progress");    // the line about HK
    QTest::addColumn<QString>("message");     // and on standard error, after "no HK list ... for each)"
    QTest::addColumn<QString>("countries");   // served afterwards

    QTest::newRow("kept from the set in use, with its month")
        << 1 << "kept HK " + dashedMonth(1)
        << "; keeping the one of " + dashedMonth(1) + " from the lists in use"
        << "CN,DE,HK";
    QTest::newRow("no set in use: left out") << -1 << "left-out HK"
                                             << "; going on without one"
                                             << "CN,DE";
    QTest::newRow("the one in use is too old: left out") << 6 << "left-out HK"
                                                         << "; going on without one"
                                                         << "CN,DE";
}

// A country the source has not published for six months costs only its own list: the one of the
// set in use stays, of its own month, or the set goes on without it. (The preferred country's
// missing list fails the update: see the update's failure table.)
void TestUpdateReach::unpublishedCountry()
{
    QFETCH(int, inUseMonthsBack);
    QFETCH(QString, progress);
    QFETCH(QString, message);
    QFETCH(QString, countries);
    if (inUseMonthsBack >= 0) {
        mirror->remove("/crux/country/hk/" + month(0) + ".csv.gz");
        mirror->serve("/crux/country/hk/" + month(std::min(inUseMonthsBack, 5)) + ".csv.gz",
                      rankdtest::gzip(cruxHk));
        QVERIFY(run(updateArgs("CN,DE,HK")).exitCode == 0);
        if (inUseMonthsBack > 5) {
            // Older than any month an update tries: as a set left from long ago would say.
            const QString infoFile = home->filePath("quorvane/lists/info.txt");
            auto info = readFile(infoFile);
            info.replace("country.HK.month=" + dashedMonth(5).toUtf8(),
                         "country.HK.month=" + dashedMonth(inUseMonthsBack).toUtf8());
            QVERIFY(rankdtest::writeFile(infoFile, info));
        }
        mirror->remove("/crux/country/hk/" + month(std::min(inUseMonthsBack, 5)) + ".csv.gz");
    } else {
        mirror->remove("/crux/country/hk/" + month(0) + ".csv.gz");
    }
    const auto result = run(updateArgs("CN,DE,HK"));
    QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
    QVERIFY2(result.output.split('\n').contains(progress), qPrintable(result.output));
    QVERIFY2(
        result.errors.contains("quorvane-rankd: no HK list for this month or the 5 before it (HTTP 404 for "
                               "each)" +
                               message + "\n"),
        qPrintable(result.errors));
    const auto info = QString::fromUtf8(readFile(home->filePath("quorvane/lists/info.txt")));
    QCOMPARE(info.contains("country.HK.month=" + dashedMonth(inUseMonthsBack) + "\n"),
             countries.contains("HK"));
    QCOMPARE(QDir(home->filePath("quorvane/lists/country")).entryList(QDir::Files).join(','),
             countries.toLower().replace(",", ".csv.gz,") + ".csv.gz");
    QVERIFY2(result.errors.contains(QString::number(countries.count(',') + 1) + " country lists"),
             qPrintable(result.errors));
}

// The timer asks every day; while the set in use is recent, nothing is fetched.
void TestUpdateReach::timerSkipsARecentSet()
{
    QVERIFY(run(updateArgs()).exitCode == 0);
    const auto asked = mirror->requests().size();
    const auto skipped = run(updateArgs() + QStringList{"--if-older-than", "1"});
    QCOMPARE(skipped.exitCode, 0);
    QCOMPARE(mirror->requests().size(), asked);
    QCOMPARE(skipped.errors,
             QString("quorvane-rankd: the lists in use were downloaded 0 days ago, fewer than 1 "
                     "(--if-older-than): nothing to do\n"));
    QCOMPARE(run(updateArgs() + QStringList{"--if-older-than=0"}).exitCode, 0);
    QCOMPARE(mirror->requests().size(), asked + 3);
}

QTEST_GUILESS_MAIN(TestUpdateReach)
#include "tst_updatereach.moc"
