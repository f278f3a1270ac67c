// SPDX-License-Identifier: GPL-3.0-or-later
#include "curlglobal.h"
#include "listensocket.h"
#include "rankdrun.h"
#include "testclient.h"

#include "childprocess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <future>

using rankdtest::httpGet;

namespace {

// Runs the built service as a child process and judges it from outside, by its output lines, HTTP
// answers, exit codes and reaction to signals. Service owns the child: its constructor starts it,
// waitForPort takes the first line of standard output to learn the port, and its destructor ends
// what a failed check left running. The tests then send requests over loopback and signal the
// child or read its streams directly. Order matters because the streams are consumed as they are
// read: the status line that follows can be read only after waitForPort has taken the line before
// it. Tests with a `_data` companion run once for each of its rows.
const QString executable = QStringLiteral(RANKD_EXECUTABLE);
const QString fixtures = QStringLiteral(RANKD_FIXTURES);

// Stops the service however a test ends, so no server outlives its test.
class Service
{
public:
    // `errorFile`: where standard error goes instead of a pipe; `dataHome`: the XDG data folder,
    // where a downloaded set would be.
    explicit Service(const QStringList& args, const QString& errorFile = {}, const QString& dataHome = {})
    {
        // Redirection and environment take effect when the child starts, so both are set before
        // startTiedToParent. With no file given, standard error stays a pipe that tests read
        // through `process`.
        if (!errorFile.isEmpty())
            process.setStandardErrorFile(errorFile);
        if (!dataHome.isEmpty()) {
            // setProcessEnvironment replaces the whole environment, so the variable is added to a
            // copy of the test's own; starting from an empty one would drop PATH, HOME and the
            // rest.
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert("XDG_DATA_HOME", dataHome);
            process.setProcessEnvironment(env);
        }
        startTiedToParent(process, executable, args);
    }
    // Started as systemd's socket activation starts a service: `handed` at descriptor 3, with
    // LISTEN_FDS and LISTEN_PID (`pid`: "self" for the service's own process id) in its environment.
    // `through`: a program that starts the service in turn, with the arguments before it.
    Service(const QStringList& args, int handed, const QString& fds, const QString& pid,
            const QStringList& through = {})
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("LISTEN_FDS", fds);
        process.setProcessEnvironment(env);
        // This runs in the child between fork and exec, where only plain system calls are
        // acceptable. The kernel then kills the child when its parent goes away, and dup2 puts the
        // socket where the activation protocol expects it. The copy at descriptor 3 does not
        // inherit the close-on-exec flag, so it survives both the shell and the program that
        // follows.
        process.setChildProcessModifier([handed] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(handed, 3);
        });
        // The shell's own process id is the service's once it executes it.
        const QString setPid = pid == "self" ? "LISTEN_PID=$$" : "LISTEN_PID=" + pid;
        // The arguments of the service come last, so with `through` holding an activator the shell
        // executes: activator, service, then the service's arguments.
        const auto command = through.isEmpty() ? QStringList{executable} : through + QStringList{executable};
        // After the -c script, the first word becomes $0 and the others "$@", so paths and
        // arguments with blanks reach the program unsplit. With exec the shell is replaced, not
        // kept as a parent: the process id that QProcess knows becomes that of the program
        // started, which the signals and acceptedBy checks rely on.
        process.start("/bin/sh", QStringList{"-c", setPid + " exec \"$0\" \"$@\""} + command + args);
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once, so this is where a still running
    // child is ended. SIGKILL cannot be ignored, and the wait collects the child before QProcess
    // itself is destroyed. A child that has already ended is left alone.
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
        // Output can arrive in pieces, so the loop goes on until a whole line is buffered. The ten
        // seconds apply to each wait, not to the sum of them. A child that exits without writing a
        // line also ends the wait, which gives 0.
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(10000))
                return 0;
        }
        const auto line = process.readLine().trimmed();
        if (!line.startsWith("listening on 127.0.0.1:"))
            return 0;
        return std::uint16_t(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }

    // Public because the tests read both streams, send signals and check the exit through it.
    // Lines after the one waitForPort took stay buffered here.
    QProcess process;
};

} // namespace

// Each test starts a service of its own, so none depends on what an earlier one left behind.
class TestRankdProcess : public QObject
{
    Q_OBJECT

private slots:
    void servesGivenListsAndStopsOnSignal();
    void servesBundledListsWithoutOptions_data();
    void servesBundledListsWithoutOptions();
    void reloadsOnHangUp();
    void startupLineAndDerivedCountries_data();
    void startupLineAndDerivedCountries();
    void badCommandLine_data();
    void badCommandLine();
    void portInUseIsOneLine();
    void handedSocketIsServedAndOutlivesTheService();
    void handedSocketThatCannotBeServed_data();
    void handedSocketThatCannotBeServed();
    void startedBySystemdSocketActivation();
    void help();
    void version();

private:
    // Built with the test object and destroyed after the last test, so it spans the httpGet calls,
    // including the one made from a second thread.
    CurlGlobal curl;
};

// Covers the plain life of a service: lists named on the command line, one answer, and an orderly
// end on SIGTERM. The codes are given as "de" and "JP" on purpose: the answer has to show DE for a
// list given in lower case.
void TestRankdProcess::servesGivenListsAndStopsOnSignal()
{
    // Port 0 lets the kernel pick a free port, so tests running side by side do not collide; the
    // real number comes from waitForPort.
    Service service({"--listen", "127.0.0.1:0", "--world", fixtures + "/world.csv", "--country",
                     "de=" + fixtures + "/country/de.csv", "--country", "JP=" + fixtures + "/country/jp.csv",
                     "--prefer-country", "DE"});
    const auto port = service.waitForPort();
    QVERIFY2(port != 0, service.process.readAllStandardError().constData());

    const auto reply = httpGet(port, "/data?cli=10&dat=snba&url=amazon.de");
    QCOMPARE(reply.status, 200L);
    QCOMPARE(reply.contentType, std::string("text/xml; charset=UTF-8"));
    // RANK 1 can come only from the given de.csv. Derived from the world list, amazon.de would be
    // 2, as it is the second .de domain there.
    QVERIFY2(reply.body.find("<POPULARITY URL=\"amazon.de/\" TEXT=\"6\" SOURCE=\"list\"/><REACH RANK=\"6\"/>"
                             "<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"1\"/>") != std::string::npos,
             reply.body.c_str());

    QVERIFY(signalOnly(service.process, SIGTERM));
    QVERIFY(service.process.waitForFinished(10000));
    // NormalExit with code 0 shows that the service handled the signal and returned by itself; a
    // process killed by SIGTERM would count as a crash exit.
    QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.process.exitCode(), 0);
}

void TestRankdProcess::servesBundledListsWithoutOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QByteArray>("elements"); // after HOST, up to the end of SITE

    // The bundled lists derive country ranks from country-code domains: China's holds miit.gov.cn.
    QTest::newRow("China's rank") << QStringList{} << "miit.gov.cn"
                                  << QByteArray("<REACH RANK=\"447\"/><COUNTRY CODE=\"CN\" NAME=\"China\" "
                                                "RANK=\"1\"/></SITE>");
    // The three bbc.co.uk rows differ in their options alone. By default China is preferred and
    // the domain has no rank there, so SITE closes right after REACH; with any country allowed, or
    // "gb" preferred, the same domain shows its GB rank.
    QTest::newRow("another country's rank is not China's")
        << QStringList{} << "bbc.co.uk" << QByteArray("<REACH RANK=\"58\"/></SITE>");
    QTest::newRow("any country") << QStringList{"--any-country"} << "bbc.co.uk"
                                 << QByteArray("<REACH RANK=\"58\"/><COUNTRY CODE=\"GB\" "
                                               "NAME=\"United Kingdom\" RANK=\"1\"/></SITE>");
    QTest::newRow("another preferred country")
        << QStringList{"--prefer-country", "gb"} << "bbc.co.uk"
        << QByteArray("<REACH RANK=\"58\"/><COUNTRY CODE=\"GB\" NAME=\"United Kingdom\" RANK=\"1\"/></SITE>");
}

void TestRankdProcess::servesBundledListsWithoutOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, domain);
    QFETCH(QByteArray, elements);

    // Declared before the service and so removed after it: the folder exists for as long as the
    // service may look into it. Without it, a set downloaded by whoever runs the test would be
    // served in place of the bundled one.
    QTemporaryDir home; // no downloaded set there
    Service service(QStringList{"--listen", "127.0.0.1:0"} + args, {}, home.path());
    const auto port = service.waitForPort();
    QVERIFY2(port != 0, service.process.readAllStandardError().constData());
    // Both start-up lines may have arrived in one read. waitForReadyRead waits for new data and
    // would then time out, so the buffer is checked first.
    QVERIFY(service.process.canReadLine() || service.process.waitForReadyRead(10000));
    const auto status = service.process.readLine();
    // The age depends on the day the test runs, so the line is compared up to "age=" and from "
    // world=" on. The expected preference follows from the row's options: "any", GB for the
    // lower-case "gb", otherwise CN.
    QVERIFY2(status.startsWith("serving lists=bundled date=2025-08-13 age=") &&
                 status.endsWith(" world=500 countries=AU,BR,CA,CN,DE,ES,FR,GB,ID,IN,IT,JP,NL,NZ,PL,PT,RU,US "
                                 "preferred=" +
                                 QByteArray(args.contains("--any-country") ? "any"
                                            : args.contains("gb")          ? "GB"
                                                                           : "CN") +
                                 "\n"),
             status.constData());
    const auto reply = httpGet(port, "/data?cli=10&dat=snba&url=" + domain.toStdString());
    QCOMPARE(reply.status, 200L);
    // Comparing the end of the body, not just searching in it, also rules out an extra COUNTRY
    // element after the expected ones.
    QVERIFY2(QByteArray::fromStdString(reply.body).endsWith(elements + "</RANKDATA>\n"), reply.body.c_str());
}

// The start-up line names a date that the rows cannot know, so each row gives the text before it
// and the text after it. All rows ask about amazon.de, which has world rank 6 in the fixture list.
void TestRankdProcess::startupLineAndDerivedCountries_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("head");        // the start-up line up to "from"
    QTest::addColumn<QString>("tail");        // and its end
    QTest::addColumn<QByteArray>("amazonDe"); // the COUNTRY elements for amazon.de

    // With eight world domains, two .de and one .jp, the rows can be worked out by hand. Germany
    // has 2 of 8, 25%; any country has 3 of 8, 37.5%, shown as 38%; China has none, 0%. amazon.de
    // at 6 is the second .de domain after the one at 5, hence the derived RANK 2.
    const QString world = fixtures + "/world.csv";
    const QString hint =
        "; the others show 暂无排行信息 in the tool: run quorvane-rankd --update to download "
        "country lists, or give them with --country CC=FILE\n";
    // The fixture world list has .de domains at 5 and 6 and a .jp one at 7.
    QTest::newRow("world list alone: country ranks derived")
        << QStringList{"--world", world, "--prefer-country", "de"}
        << "quorvane-rankd: serving 8 world ranks and 2 country lists from "
        << "; country ranks derived from country-code domains; 25% of the world list's first 8 domains have "
           "a Germany (DE) rank" +
               hint
        << QByteArray("<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"2\"/></SITE>");
    QTest::newRow("China preferred, no China list: no country rank")
        << QStringList{"--world", world} << "quorvane-rankd: serving 8 world ranks and 2 country lists from "
        << "; 0% of the world list's first 8 domains have a China (CN) rank" + hint
        << QByteArray("<REACH RANK=\"6\"/></SITE>");
    QTest::newRow("any country: the share of all")
        << QStringList{"--world", world, "--any-country"}
        << "quorvane-rankd: serving 8 world ranks and 2 country lists from "
        << "; 38% of the world list's first 8 domains have a country rank" + hint
        << QByteArray("<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"2\"/></SITE>");
    // The tail begins at the closing bracket before the percentage, so a "country ranks derived"
    // clause in between would fail this row.
    QTest::newRow("derivation switched off")
        << QStringList{"--world", world, "--no-derived-countries"}
        << "quorvane-rankd: serving 8 world ranks and 0 country lists from "
        << "); 0% of the world list's first 8 domains have a China (CN) rank" + hint
        << QByteArray("<REACH RANK=\"6\"/></SITE>");
    // The preferred country comes first in the answer even with the larger rank: US with 9 before
    // DE with 1. The DE rank is 1 as in the given list, not the derived 2.
    QTest::newRow("country lists given: none derived, no hint")
        << QStringList{"--world",          world,
                       "--country",        "DE=" + fixtures + "/country/de.csv",
                       "--country",        "US=" + fixtures + "/country/us.csv",
                       "--prefer-country", "us"}
        << "quorvane-rankd: serving 8 world ranks and 2 country lists from the lists given: world.csv, "
           "de.csv, "
           "us.csv (newest file "
        << "); 50% of the world list's first 8 domains have a United States (US) rank\n"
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
    // Opened through a separate file object after the service has started and its redirection has
    // created the file. Reading begins at the start, so nothing written before this point is
    // missed.
    QVERIFY(errors.open(QIODevice::ReadOnly));
    QString line;
    // The start-up line, whole; nothing may come before it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // readAll returns what was added since the previous poll, so the text is collected in
            // `line`. Waiting for a final newline keeps a half-written line from being judged.
            line += QString::fromUtf8(errors.readAll());
            return line.contains("quorvane-rankd: serving ") && line.endsWith('\n');
        },
        10000));
    QVERIFY2(line.startsWith(head) && line.endsWith(tail), qPrintable(line));
    // Together with the head and tail checks, a single newline means the file holds the start-up
    // line and nothing else.
    QCOMPARE(line.count('\n'), 1);
    const auto reply = httpGet(port, "/data?cli=10&dat=snba&url=amazon.de");
    QVERIFY2(QByteArray::fromStdString(reply.body).contains(amazonDe), reply.body.c_str());
}

// Each message must equal a whole line of standard error. Rows whose message contains the fixtures
// path are expected to fail as list errors, the others as usage errors; badCommandLine draws that
// distinction from the message text.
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
    // 65536 is one more than the largest 16-bit port number, so the row sits just past the upper
    // limit.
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
    // The empty item between the two commas is the bad one, which is why the message has nothing
    // between "--countries " and the colon.
    QTest::newRow("bad country to download")
        << QStringList{"--update", "--countries", "CN,,DE"}
        << "quorvane-rankd: --countries : expected an ISO 3166-1 alpha-2 country code such as CN";
    QTest::newRow("update with lists named")
        << QStringList{"--update", "--world", world}
        << "quorvane-rankd: --update downloads the lists itself; give no --world or --country with it";
    // "de" and "DE" count as the same country, and the complaint is about the repetition, not
    // about opening either file.
    QTest::newRow("country twice") << QStringList{"--country", "de=a.csv", "--country", "DE=b.csv"}
                                   << "quorvane-rankd: --country DE given twice";
    // The fixtures path is in the arguments but not in the message, so this row is expected to be
    // a usage error even though it names a list.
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

// These services are expected to end by themselves, so no port is awaited. The same failure is
// checked in three forms: a line for people on standard error, a notice with fields on standard
// output, and the exit code, 1 for a bad list and 2 for bad usage.
void TestRankdProcess::badCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    Service service(args);
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(service.process.exitCode() != 0);
    const auto errors = QString::fromUtf8(service.process.readAllStandardError()).split('\n');
    QVERIFY2(errors.contains(message), qPrintable(errors.join('\n')));
    // The one line for a launcher says why, and which file when a list is to blame.
    const auto out = service.process.readAllStandardOutput();
    QCOMPARE(out.count('\n'), 1);
    const auto fields = rankdtest::noticeFields(QString::fromUtf8(out), "not-serving");
    const bool list = message.contains(fixtures + "/");
    QCOMPARE(fields.value("reason"), list ? QString("lists") : QString("usage"));
    QCOMPARE(fields.value("detail"), message.mid(int(qstrlen("quorvane-rankd: "))));
    // The prefix with the program's name is 16 characters long. What follows it, up to the first
    // colon, is the file: "/f/bad.csv:3: rank ..." gives "/f/bad.csv". This holds as long as the
    // fixtures path has no colon itself. Usage errors must carry no file, which compares as an
    // empty string.
    QCOMPARE(fields.value("file"), list ? message.mid(16).section(':', 0, 0) : QString());
    QCOMPARE(service.process.exitCode(), list ? 1 : 2);
}

// The port taken, the start ends with one line saying so; libmicrohttpd adds nothing of its own.
void TestRankdProcess::portInUseIsOneLine()
{
    // Held until the test returns, so the port stays taken during the service's whole attempt. The
    // kernel chose it, so nothing else is likely to be using it.
    const auto taken = common::listenOn("127.0.0.1", 0);
    const auto port = QString::number(taken.port());
    Service service({"--listen", "127.0.0.1:" + port});
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(service.process.readAllStandardError()),
             "quorvane-rankd: cannot listen on 127.0.0.1:" + port + ": Address already in use\n");
}

// A socket handed over is served, not a port of the service's own; a request the service took is
// answered when it is stopped; and the socket still listens after the service ends, so that what
// connects meanwhile is answered by the next service.
void TestRankdProcess::handedSocketIsServedAndOutlivesTheService()
{
    const auto held = common::listenOn("127.0.0.1", 0);
    const QStringList args{"--world", fixtures + "/world.csv"};
    // The service gets a copy of the descriptor, while `held` stays open here. That second
    // reference keeps the socket listening once the first service is gone.
    Service first(args, held.get(), "1", "self");
    QCOMPARE(first.waitForPort(), held.port());
    const auto pid = first.process.processId();

    // Just the request line is sent, without the blank line that ends the headers, so the service
    // has a request in hand that it cannot answer yet.
    const auto connection = rankdtest::connectAndSend(held.port(), "GET /data?url=amazon.de HTTP/1.1\r\n");
    // The kernel completes a connection before the service accepts it. A signal sent that early
    // could leave the connection in the queue for the next service, and the test would no longer
    // show what happens to a request already taken.
    QTRY_VERIFY(rankdtest::acceptedBy(int(pid), connection.get()));
    QVERIFY(signalOnly(pid, SIGTERM));
    // One that did not wait for the request would be gone by now, and the connection with it.
    first.process.waitForFinished(200);
    // "Connection: close" makes the service end the connection after its answer, which lets
    // receiveAll find the end without running into its time limit.
    const std::string rest = "Host: x\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection already closed into a failed comparison; otherwise SIGPIPE
    // would kill the test program.
    QCOMPARE(::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL), ssize_t(rest.size()));
    const auto answer = QByteArray::fromStdString(rankdtest::receiveAll(connection.get(), 10000));
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("TEXT=\"6\""), answer.constData());
    QVERIFY(first.process.waitForFinished(10000));
    QCOMPARE(first.process.exitCode(), 0);

    // No service is running now, so httpGet blocks and needs a thread of its own. `held` is
    // declared earlier and the future waits for its thread when destroyed, so the captured
    // reference stays valid even if a check below returns early.
    auto waiting =
        std::async(std::launch::async, [&] { return httpGet(held.port(), "/data?url=amazon.de"); });
    // The next service starts once the connection is in the queue, so the answer proves that a
    // waiting connection was picked up, not one made after the start.
    QTRY_COMPARE(rankdtest::waitingConnections(held.get()), std::size_t(1));
    Service next(args, held.get(), "1", "self");
    QCOMPARE(next.waitForPort(), held.port());
    const auto reply = waiting.get();
    QCOMPARE(reply.status, 200L);
    QVERIFY(QByteArray::fromStdString(reply.body).contains("TEXT=\"6\""));
}

void TestRankdProcess::handedSocketThatCannotBeServed_data()
{
    QTest::addColumn<QString>("handed"); // at descriptor 3: "socket" or "file"
    QTest::addColumn<QString>("fds");
    QTest::addColumn<QString>("pid");
    QTest::addColumn<QString>("error"); // empty: it listens on a port of its own

    // LISTEN_PID is 1 here, not the service's own process id, so the variables are not meant for
    // it: it has to leave descriptor 3 alone and open the port from --listen.
    QTest::newRow("meant for another process") << "socket"
                                               << "1"
                                               << "1"
                                               << "";
    QTest::newRow("a file, not a socket")
        << "file"
        << "1"
        << "self"
        << "quorvane-rankd: the socket handed over (LISTEN_FDS) cannot be served: descriptor 3 is not a "
           "listening TCP socket\n";
    // The count alone decides: a single socket is handed over, but LISTEN_FDS says 2 and the start
    // is refused.
    QTest::newRow("two sockets") << "socket"
                                 << "2"
                                 << "self"
                                 << "quorvane-rankd: the socket handed over (LISTEN_FDS) cannot be served: "
                                    "LISTEN_FDS=2, where the service serves one socket\n";
}

void TestRankdProcess::handedSocketThatCannotBeServed()
{
    QFETCH(QString, handed);
    QFETCH(QString, fds);
    QFETCH(QString, pid);
    QFETCH(QString, error);
    const auto held = common::listenOn("127.0.0.1", 0);
    QTemporaryDir dir;
    // Created for every row, though one row hands it over. Close-on-exec keeps this descriptor out
    // of the service, which sees just the copy placed at 3.
    const common::UniqueFd file(
        ::open(QFile::encodeName(dir.filePath("file")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    // --listen is given in all rows, so a service that quietly fell back to its own port would
    // keep running and fail the rows that expect an error.
    Service service({"--listen", "127.0.0.1:0", "--world", fixtures + "/world.csv"},
                    handed == "file" ? file.get() : held.get(), fds, pid);
    if (error.isEmpty()) {
        const auto port = service.waitForPort();
        // A port different from that of `held` shows that the service did not take the socket
        // meant for another process.
        QVERIFY(port != 0 && port != held.port());
        QCOMPARE(httpGet(port, "/data?url=amazon.de").status, 200L);
        return;
    }
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(service.process.readAllStandardError()), error);
}

// As systemd starts it for its socket unit: systemd listens, and the first connection starts the
// service with the socket (systemd-socket-activate does as systemd does, with a socket it is given
// itself), which answers the connection that waited for it.
void TestRankdProcess::startedBySystemdSocketActivation()
{
    const QString activate = QStandardPaths::findExecutable("systemd-socket-activate");
    if (activate.isEmpty())
        QSKIP("systemd-socket-activate not found: scripts/setup installs systemd");
    const auto held = common::listenOn("127.0.0.1", 0);
    Service systemd({"--world", fixtures + "/world.csv"}, held.get(), "1", "self", {activate});
    QVERIFY(systemd.process.waitForStarted());
    // The request comes before waitForPort because the connection is what starts the service;
    // waiting for its "listening on" line first would time out.
    const auto reply = httpGet(held.port(), "/data?url=amazon.de");
    QCOMPARE(reply.status, 200L);
    QVERIFY2(QByteArray::fromStdString(reply.body).contains("TEXT=\"6\""), reply.body.c_str());
    QCOMPARE(systemd.waitForPort(), held.port());
    // The activator executes the service in its own place, so the process id that QProcess knows
    // now belongs to the service, and the exit code checked below is the service's.
    QVERIFY(signalOnly(systemd.process, SIGTERM));
    QVERIFY(systemd.process.waitForFinished(10000));
    QCOMPARE(systemd.process.exitCode(), 0);
}

namespace {

// Replaces the whole content; false means the file could not be opened or took less than the full
// text. The file closes on return, so the text is written out before the caller sends SIGHUP.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

// SIGHUP loads the lists anew beside the served ones and swaps them in, in the same process; a set
// that cannot be loaded leaves the old one served.
void TestRankdProcess::reloadsOnHangUp()
{
    QTemporaryDir dir;
    const QString world = dir.filePath("world.csv");
    const QString china = dir.filePath("cn.csv");
    QVERIFY(writeText(world, "1,old.example\n2,new.example\n"));
    QVERIFY(writeText(china, "1,old.example\n"));
    QFile errors(dir.filePath("stderr"));
    Service service({"--listen", "127.0.0.1:0", "--world", world, "--country", "CN=" + china},
                    errors.fileName());
    const auto port = service.waitForPort();
    QVERIFY(port != 0);
    // Takes the next status line, or an empty array after 20 seconds without output, which then
    // fails the caller's startsWith. It must follow waitForPort, which takes the line before the
    // first status.
    const auto nextStatus = [&] {
        return service.process.canReadLine() || service.process.waitForReadyRead(20000)
                   ? service.process.readLine()
                   : QByteArray();
    };
    QVERIFY(nextStatus().startsWith("serving lists=given "));
    const auto countryOf = [&](const char* domain) {
        const auto body = httpGet(port, std::string("/data?url=") + domain).body;
        const auto at = body.find("<COUNTRY CODE=\"CN\" NAME=\"China\" RANK=\"");
        // The text searched for is 38 characters long, so the character after it is the rank's
        // first digit. One digit is enough for the ranks 1 and 2 used here. An empty string means
        // no China rank.
        return at == std::string::npos ? std::string() : body.substr(at + 38, 1);
    };
    QCOMPARE(countryOf("new.example"), std::string());

    QVERIFY(writeText(china, "1,new.example\n2,old.example\n"));
    QVERIFY(signalOnly(service.process, SIGHUP));
    // The new status line is the sign that the reload is complete; requests sent before it could
    // still be answered from the old lists.
    QVERIFY(nextStatus().startsWith("serving lists=given date=unknown age=unknown world=2 countries=CN "));
    QCOMPARE(countryOf("new.example"), std::string("1"));
    QCOMPARE(countryOf("old.example"), std::string("2"));

    // The first line is valid and the second has no comma. Were a partly read list swapped in,
    // old.example would lose its rank 2, which is checked after the failure is logged.
    QVERIFY(writeText(china, "1,new.example\nbroken line\n"));
    QVERIFY(signalOnly(service.process, SIGHUP));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    QByteArray log;
    // A failed reload is awaited on standard error. The log is read from the beginning here and
    // added to on each poll, so it can be printed whole if the check below fails.
    QVERIFY(QTest::qWaitFor([&] { return (log += errors.readAll()).contains("reload failed"); }, 20000));
    QVERIFY2(log.contains("quorvane-rankd: reload failed, still serving the previous lists: " +
                          china.toUtf8() + ":2: missing comma"),
             log.constData());
    QCOMPARE(countryOf("old.example"), std::string("2"));
    QCOMPARE(service.process.state(), QProcess::Running);

    QVERIFY(signalOnly(service.process, SIGTERM));
    QVERIFY(service.process.waitForFinished(10000));
    // What the service said last is why it ended otherwise.
    log += errors.readAll();
    // On failure the message reads like "exit code 3: ..." or "signal 11: ...", followed by the
    // collected log.
    QVERIFY2(
        service.process.exitStatus() == QProcess::NormalExit && service.process.exitCode() == 0,
        qPrintable(QStringLiteral("%1 %2: %3")
                       .arg(service.process.exitStatus() == QProcess::NormalExit ? "exit code" : "signal")
                       .arg(service.process.exitCode())
                       .arg(QString::fromUtf8(log))));
}

void TestRankdProcess::version()
{
    Service service({"--version"});
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitCode(), 0);
    // The pattern spans the whole output, so an extra line before or after the three-part version
    // number fails.
    QVERIFY(QRegularExpression("^quorvane-rankd [0-9]+\\.[0-9]+\\.[0-9]+\n$")
                .match(QString::fromUtf8(service.process.readAllStandardOutput()))
                .hasMatch());
}

void TestRankdProcess::help()
{
    Service service({"--help"});
    QVERIFY(service.process.waitForFinished(10000));
    QCOMPARE(service.process.exitCode(), 0);
    const auto text = service.process.readAllStandardOutput();
    // A missing part is itself the failure message, so the report names the option that the help
    // text lacks.
    for (const char* part : {"Usage: quorvane-rankd", "--listen", "--world", "--country CC=FILE", "--data",
                             "--prefer-country CC", "--any-country", "SIGHUP", "--no-derived-countries",
                             "--update", "--countries", "--tranco-url", "--crux-url", "estimates"})
        QVERIFY2(text.contains(part), part);
}

// Gives the tests a QCoreApplication, and so event processing for qWaitFor and the QTRY macros,
// without needing a display.
QTEST_GUILESS_MAIN(TestRankdProcess)
#include "tst_rankdprocess.moc"
