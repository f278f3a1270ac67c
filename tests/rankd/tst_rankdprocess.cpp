// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/httpclient.h"
#include "testclient.h"

#include "childprocess.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using rankdtest::httpGet;

namespace {

const QString executable = QStringLiteral(RANKD_EXECUTABLE);
const QString fixtures = QStringLiteral(RANKD_FIXTURES);

// Stops the service however a test ends, so no server outlives its test.
class Service
{
public:
    // `errorFile`: where standard error goes instead of a pipe.
    explicit Service(const QStringList& args, const QString& errorFile = {})
    {
        if (!errorFile.isEmpty())
            process.setStandardErrorFile(errorFile);
        startTiedToParent(process, executable, args);
    }
    ~Service()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The port from the "listening on" line; 0 when the line never came.
    std::uint16_t waitForPort()
    {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return 0;
        }
        const auto line = process.readLine().trimmed();
        if (!line.startsWith("listening on 127.0.0.1:"))
            return 0;
        return std::uint16_t(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }

    QProcess process;
};

} // namespace

class TestRankdProcess : public QObject
{
    Q_OBJECT

private slots:
    void servesGivenListsAndStopsOnSignal();
    void servesBundledListsWithoutOptions();
    void startupLineAndDerivedCountries_data();
    void startupLineAndDerivedCountries();
    void badCommandLine_data();
    void badCommandLine();
    void help();

private:
    CurlGlobal curl;
};

void TestRankdProcess::servesGivenListsAndStopsOnSignal()
{
    Service service({"--listen", "127.0.0.1:0", "--world", fixtures + "/world.csv", "--country",
                     "de=" + fixtures + "/country/de.csv", "--country",
                     "JP=" + fixtures + "/country/jp.csv"});
    const auto port = service.waitForPort();
    QVERIFY2(port != 0, service.process.readAllStandardError().constData());

    const auto reply = httpGet(port, "/data?cli=10&dat=snba&url=amazon.de");
    QCOMPARE(reply.status, 200L);
    QCOMPARE(reply.contentType, std::string("text/xml; charset=UTF-8"));
    QVERIFY2(reply.body.find("<POPULARITY URL=\"amazon.de/\" TEXT=\"6\" SOURCE=\"list\"/><REACH RANK=\"6\"/>"
                             "<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"1\"/>") != std::string::npos,
             reply.body.c_str());

    ::kill(pid_t(service.process.processId()), SIGTERM);
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process.exitCode(), 0);
}

void TestRankdProcess::servesBundledListsWithoutOptions()
{
    Service service({"--listen", "127.0.0.1:0"});
    const auto port = service.waitForPort();
    QVERIFY2(port != 0, service.process.readAllStandardError().constData());
    const auto reply = httpGet(port, "/data?cli=10&dat=snba&url=bbc.co.uk");
    QCOMPARE(reply.status, 200L);
    QVERIFY2(reply.body.find("<COUNTRY CODE=\"GB\" NAME=\"United Kingdom\" RANK=\"1\"/>") !=
                 std::string::npos,
             reply.body.c_str());
}

void TestRankdProcess::startupLineAndDerivedCountries_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("head");        // the start-up line up to "from"
    QTest::addColumn<QString>("tail");        // and its end
    QTest::addColumn<QByteArray>("amazonDe"); // the COUNTRY elements for amazon.de

    const QString world = fixtures + "/world.csv";
    const QString hint =
        "; the others show 暂无排行信息 in the tool: run quorvane-rankd --update to download "
        "country lists, or give them with --country CC=FILE\n";
    // The fixture world list has .de domains at 5 and 6 and a .jp one at 7: 3 of its 8 get a country.
    QTest::newRow("world list alone: country ranks derived")
        << QStringList{"--world", world} << "quorvane-rankd: serving 8 world ranks and 2 country lists from "
        << "; country ranks derived from country-code domains; 38% of the world list's first 8 domains have "
           "a "
           "country rank" +
               hint
        << QByteArray("<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"2\"/></SITE>");
    QTest::newRow("derivation switched off")
        << QStringList{"--world", world, "--no-derived-countries"}
        << "quorvane-rankd: serving 8 world ranks and 0 country lists from "
        << "); 0% of the world list's first 8 domains have a country rank" + hint
        << QByteArray("<REACH RANK=\"6\"/></SITE>");
    QTest::newRow("country lists given: none derived, no hint")
        << QStringList{"--world",          world,
                       "--country",        "DE=" + fixtures + "/country/de.csv",
                       "--country",        "US=" + fixtures + "/country/us.csv",
                       "--prefer-country", "us"}
        << "quorvane-rankd: serving 8 world ranks and 2 country lists from the lists given: world.csv, "
           "de.csv, "
           "us.csv (newest file "
        << "); 63% of the world list's first 8 domains have a country rank\n"
        << QByteArray("<COUNTRY CODE=\"US\" NAME=\"United States\" RANK=\"9\"/>"
                      "<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"1\"/></SITE>");
}

void TestRankdProcess::startupLineAndDerivedCountries()
{
    QFETCH(QStringList, args);
    QFETCH(QString, head);
    QFETCH(QString, tail);
    QFETCH(QByteArray, amazonDe);

    // Standard error goes to a file: QProcess, waiting on standard output, can leave a piped
    // standard error unread.
    QTemporaryDir dir;
    QFile errors(dir.filePath("stderr"));
    Service service(QStringList{"--listen", "127.0.0.1:0"} + args, errors.fileName());
    const auto port = service.waitForPort();
    QVERIFY(port != 0);
    QVERIFY(errors.open(QIODevice::ReadOnly));
    QString line;
    QVERIFY(
        QTest::qWaitFor([&] { return (line += QString::fromUtf8(errors.readAll())).endsWith('\n'); }, 10000));
    QVERIFY2(line.startsWith(head) && line.endsWith(tail), qPrintable(line));
    QCOMPARE(line.count('\n'), 1);
    const auto reply = httpGet(port, "/data?cli=10&dat=snba&url=amazon.de");
    QVERIFY2(QByteArray::fromStdString(reply.body).contains(amazonDe), reply.body.c_str());
}

void TestRankdProcess::badCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // a line of standard error

    const QString world = fixtures + "/world.csv";
    QTest::newRow("unknown option") << QStringList{"--port", "1"}
                                    << "quorvane-rankd: unknown argument --port";
    QTest::newRow("option without value")
        << QStringList{"--world"} << "quorvane-rankd: --world needs a value";
    QTest::newRow("listen without port") << QStringList{"--listen", "127.0.0.1"}
                                         << "quorvane-rankd: --listen 127.0.0.1: expected ADDRESS:PORT, e.g. "
                                            "127.0.0.1:47380";
    QTest::newRow("port out of range")
        << QStringList{"--listen", "127.0.0.1:65536"}
        << "quorvane-rankd: --listen 127.0.0.1:65536: the port must be a number "
           "from 0 to 65535";
    QTest::newRow("host name")
        << QStringList{"--listen", "localhost:0"}
        << "quorvane-rankd: --listen localhost:0: the address must be a numeric IPv4 or "
           "IPv6 address";
    QTest::newRow("country without file")
        << QStringList{"--country", "DE"} << "quorvane-rankd: --country DE: expected CC=FILE, e.g. DE=de.csv";
    QTest::newRow("bad preferred country")
        << QStringList{"--prefer-country", "China"}
        << "quorvane-rankd: --prefer-country China: expected an ISO 3166-1 alpha-2 country code such as CN";
    QTest::newRow("bad country to download")
        << QStringList{"--update", "--countries", "CN,,DE"}
        << "quorvane-rankd: --countries : expected an ISO 3166-1 alpha-2 country code such as CN";
    QTest::newRow("update with lists named")
        << QStringList{"--update", "--world", world}
        << "quorvane-rankd: --update downloads the lists itself; give no --world or --country with it";
    QTest::newRow("country twice") << QStringList{"--country", "de=a.csv", "--country", "DE=b.csv"}
                                   << "quorvane-rankd: --country DE given twice";
    QTest::newRow("unknown country code")
        << QStringList{"--listen", "127.0.0.1:0", "--world", world, "--country", "XX=" + world}
        << "quorvane-rankd: --country XX: not an ISO 3166-1 alpha-2 country code";
    QTest::newRow("missing list") << QStringList{"--listen", "127.0.0.1:0", "--world", fixtures + "/none.csv"}
                                  << "quorvane-rankd: " + fixtures +
                                         "/none.csv: cannot open: No such file or "
                                         "directory";
    QTest::newRow("bad list") << QStringList{"--listen", "127.0.0.1:0", "--world", fixtures + "/bad.csv"}
                              << "quorvane-rankd: " + fixtures +
                                     "/bad.csv:3: rank \"three\" is not a whole number";
    QTest::newRow("bad country list")
        << QStringList{"--listen", "127.0.0.1:0", "--world",
                       world,      "--country",   "FR=" + fixtures + "/bad.csv"}
        << "quorvane-rankd: " + fixtures + "/bad.csv:3: rank \"three\" is not a whole number";
}

void TestRankdProcess::badCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Service service(args);
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(service.process.exitCode() != 0);
    QCOMPARE(service.process.readAllStandardOutput(), QByteArray());
    const auto errors = QString::fromUtf8(service.process.readAllStandardError()).split('\n');
    QVERIFY2(errors.contains(message), qPrintable(errors.join('\n')));
}

void TestRankdProcess::help()
{
    Service service({"--help"});
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitCode(), 0);
    const auto text = service.process.readAllStandardOutput();
    for (const char* part : {"Usage: quorvane-rankd", "--listen", "--world", "--country CC=FILE", "--data",
                             "--prefer-country CC", "--no-derived-countries", "--update", "--countries",
                             "--tranco-url", "--crux-url", "estimates"})
        QVERIFY2(text.contains(part), part);
}

QTEST_GUILESS_MAIN(TestRankdProcess)
#include "tst_rankdprocess.moc"
