// SPDX-License-Identifier: GPL-3.0-or-later
#include "countrynames.h"
#include "curlglobal.h"
#include "listensocket.h"
#include "manualclock.h"
#include "rankstore.h"
#include "server.h"
#include "testclient.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace rankd;
using rankdtest::httpGet;
using rankdtest::rawExchange;

namespace {

// Loopback connections that send the start of a request and then nothing, closed at the end.
class IdleClients
{
public:
    // Connects and sends one socket after another on blocking calls, so once the constructor
    // returns each attempt has succeeded or failed. After that no code touches the sockets until
    // the destructor.
    IdleClients(std::uint16_t port, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0)
                continue;
            // Kept before connecting, so the destructor closes the descriptor even when the
            // connection fails.
            fds_.push_back(fd);
            // The 31 bytes are the whole literal without its terminating zero. The head breaks off
            // after "Host:", so the server keeps waiting for the rest. MSG_NOSIGNAL turns a write
            // to a connection already closed by the server into an error instead of a SIGPIPE that
            // would end the test process.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                ::send(fd, "GET /data?url=a HTTP/1.1\r\nHost:", 31, MSG_NOSIGNAL);
        }
    }
    ~IdleClients()
    {
        for (int fd : fds_)
            ::close(fd);
    }
    // A copy would close the same descriptors a second time, by when their numbers might belong to
    // other files.
    IdleClients(const IdleClients&) = delete;
    IdleClients& operator=(const IdleClients&) = delete;

private:
    std::vector<int> fds_;
};

// Loopback connections that each send one byte of a request head every `every`, never finishing it:
// each byte resets an idle time-out. Counts the connections the server has closed.
class TricklingClients
{
public:
    // Opens the sockets on the calling thread and leaves all sending and watching to one
    // background thread. The list of descriptors is complete before that thread starts and does
    // not change while it runs, so both threads read it without a lock.
    TricklingClients(std::uint16_t port, int count, std::chrono::milliseconds every)
    {
        for (int i = 0; i < count; ++i) {
            // Non-blocking, so connect returns at once with the handshake still under way and
            // thousands of clients can be started quickly. Its result is not checked; a dead
            // connection shows up later, when the thread sends.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (fd < 0)
                continue;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fds_.push_back(fd);
        }
        trickler_ = std::jthread([this, every](std::stop_token stop) {
            static constexpr std::string_view head = "GET /data?url=a.example HTTP/1.1\r\nX-Fill: ";
            // One flag per socket, used by this thread alone. A flag is never cleared, so the
            // published count cannot fall.
            std::vector<bool> gone(fds_.size());
            // This mutex guards no data: the condition variable needs a lock to wait on, and the
            // variable is used just for a sleep that a stop request can interrupt.
            std::mutex sleep;
            std::condition_variable_any tick;
            std::unique_lock sleeping(sleep);
            // One pass over all the sockets is one round. Round 0 sends nothing, which gives the
            // connections time to be established.
            for (std::size_t sent = 0; !stop.stop_requested(); ++sent) {
                std::size_t closed = 0;
                for (std::size_t i = 0; i < fds_.size(); ++i) {
                    char byte = 0;
                    // A recv of 0 means the server closed its side in an orderly way; with nothing
                    // to read it returns -1 and the connection counts as open. A failed send also
                    // means closed, unless it is EAGAIN, which is only a full buffer or a
                    // connection not yet ready. Once past the end of the head the index stays on
                    // its last character, a space, so the header line is never finished.
                    if (!gone[i] && (::recv(fds_[i], &byte, 1, MSG_DONTWAIT) == 0 ||
                                     (sent > 0 &&
                                      ::send(fds_[i], &head[std::min(sent, head.size() - 1)], 1,
                                             MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                                      errno != EAGAIN)))
                        gone[i] = true;
                    closed += gone[i];
                }
                // Stored once per round, after the full pass, so the test thread never sees a
                // half-made count. It may lag the real state by about a round.
                closed_ = closed;
                // The predicate is always false, so a spurious wake-up does not shorten the pause:
                // it ends when the interval is over or a stop is requested.
                tick.wait_for(sleeping, stop, every, [] { return false; });
            }
        });
    }
    ~TricklingClients()
    {
        // The thread must have ended before the descriptors are closed. Otherwise it could send
        // into a number the system has already given to another file.
        trickler_.request_stop();
        trickler_.join();
        for (int fd : fds_)
            ::close(fd);
    }
    TricklingClients(const TricklingClients&) = delete;
    TricklingClients& operator=(const TricklingClients&) = delete;

    std::size_t opened() const { return fds_.size(); }
    std::size_t closedByServer() const { return closed_; }

private:
    std::vector<int> fds_;
    std::atomic<std::size_t> closed_{0};
    std::jthread trickler_; // last: it uses the members above
};

// Collects log lines in memory for a test to inspect. The sink keeps a pointer to this object, so
// it must be declared before, and so outlive, whatever writes to the sink.
struct LogLines
{
    std::mutex mutex;
    std::vector<std::string> lines;

    RepeatLimiter::Sink sink()
    {
        return [this](std::string_view line) {
            // Lets a test search the lines while a running server is still adding to them.
            const std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    // Returns copies, so the caller can walk through the result without holding the lock.
    std::vector<std::string> matching(std::string_view part)
    {
        const std::lock_guard lock(mutex);
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.find(part) != std::string::npos)
                found.push_back(line);
        return found;
    }
};

} // namespace

class TestRankdServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requests_data();
    void requests();
    void hostileRequestsLeaveItServing_data();
    void hostileRequestsLeaveItServing();
    void slowClientIsDropped();
    void concurrentClients();
    void portInUse();
    void sharedSocketOutlivesItsServer();
    void stopAnswersTheRequestsItTook();
    void replacedStoreUnderLoad();
    void connectionFloodIsLoggedOnceASecondAndClears();
    void tricklingClientsLockNobodyOut();
    void repeatLimiterCounts();

private:
    // Members are destroyed in reverse order: the server first, then the store it was built on,
    // and the curl set-up last.
    CurlGlobal curl;
    std::unique_ptr<RankStore> store;
    std::unique_ptr<RankServer> server;
};

void TestRankdServer::initTestCase()
{
    const std::filesystem::path fixtures = RANKD_FIXTURES;
    // One table of names, as a service loads them: requests then find a name in it without a lock.
    const auto names = std::make_shared<NameTable>();
    std::vector<CountryList> countries;
    countries.push_back({"DE", "Germany", RankList::load(fixtures / "country" / "de.csv", {}, names)});
    store = std::make_unique<RankStore>(RankList::load(fixtures / "world.csv", {}, names),
                                        std::move(countries), CountryRule{"DE"});
    ServerLimits limits;
    // Short, so that the test of an unfinished request need not wait long.
    limits.timeoutSeconds = 1;
    // Port 0 lets the system pick a free port, so parallel test runs do not collide. Tests must
    // ask the server for its port.
    server = std::make_unique<RankServer>(*store, ListenAddress{"127.0.0.1", 0}, limits);
    QVERIFY(server->port() != 0);
}

void TestRankdServer::requests_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QByteArray>("bodyPart"); // must occur in the body

    const QString xml = "text/xml; charset=UTF-8";
    const QString text = "text/plain; charset=UTF-8";
    // The fixtures rank this domain 6 in the world list and 1 in the German list; both must appear
    // in one answer.
    QTest::newRow("the tool's query")
        << "GET"
        << "/data?cli=10&dat=snba&url=amazon.de" << 200 << xml
        << QByteArray("<POPULARITY URL=\"amazon.de/\" TEXT=\"6\" SOURCE=\"list\"/>"
                      "<REACH RANK=\"6\"/><COUNTRY CODE=\"DE\" NAME=\"Germany\" "
                      "RANK=\"1\"/></SITE>");
    // Decodes to "Bücher.de/": the capital letter, the umlaut in UTF-8 and the trailing slash must
    // not keep the name from being found.
    QTest::newRow("percent-encoded IDN") << "GET"
                                         << "/data?cli=10&dat=snba&url=B%C3%BCcher.de%2F" << 200 << xml
                                         << QByteArray("<COUNTRY CODE=\"DE\" NAME=\"Germany\" RANK=\"2\"/>");
    QTest::newRow("percent-encoded scheme and path")
        << "GET"
        << "/data?url=https%3A%2F%2Fwww.amazon.de%2Fgp%3Fx%3D1" << 200 << xml << QByteArray("TEXT=\"6\"");
    // Having no rank is not an error: the answer is still 200, with an empty SITE element.
    QTest::newRow("unknown domain") << "GET"
                                    << "/data?cli=10&dat=snba&url=nowhere.example" << 200 << xml
                                    << QByteArray("<SITE HOST=\"nowhere.example\"></SITE>");
    QTest::newRow("empty url") << "GET"
                               << "/data?cli=10&dat=snba&url=" << 200 << xml
                               << QByteArray("<SITE HOST=\"\"></SITE>");
    // A "url" key without "=" counts as present but empty, unlike the row below where the key is
    // absent and the answer is 400.
    QTest::newRow("url without value") << "GET"
                                       << "/data?url" << 200 << xml << QByteArray("<SITE HOST=\"\">");
    // Decodes to a quote, a slash and a bracket that would close the attribute, followed by a
    // COUNTRY element. The expected empty HOST shows that none of it is echoed there.
    QTest::newRow("markup in the query") << "GET"
                                         << "/data?url=%22%2F%3E%3CCOUNTRY%20CODE%3D%22US" << 200 << xml
                                         << QByteArray("<SITE HOST=\"\"></SITE>");
    QTest::newRow("missing url") << "GET"
                                 << "/data?cli=10&dat=snba" << 400 << text << QByteArray("url");
    QTest::newRow("unknown path") << "GET"
                                  << "/other?url=amazon.de" << 404 << text << QByteArray("Not found");
    QTest::newRow("root") << "GET"
                          << "/" << 404 << text << QByteArray("Not found");
    QTest::newRow("POST") << "POST"
                          << "/data?url=amazon.de" << 405 << text << QByteArray("GET");
    QTest::newRow("DELETE") << "DELETE"
                            << "/data?url=amazon.de" << 405 << text << QByteArray("GET");
}

void TestRankdServer::requests()
{
    QFETCH(QString, method);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, contentType);
    QFETCH(QByteArray, bodyPart);

    const auto reply = httpGet(server->port(), target.toStdString(), method.toStdString());
    // QCOMPARE wants both sides of the same type, and the status in the reply is a long.
    QCOMPARE(reply.status, long(status));
    QCOMPARE(QString::fromStdString(reply.contentType), contentType);
    QVERIFY2(QByteArray::fromStdString(reply.body).contains(bodyPart), reply.body.c_str());
}

void TestRankdServer::hostileRequestsLeaveItServing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("statusLine"); // the start of the reply; empty: any reply or none

    QTest::newRow("raw UTF-8 in the request line")
        << QByteArray("GET /data?url=b\xc3\xbc"
                      "cher.de HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200");
    QTest::newRow("blank in the domain, as the tool sends it")
        << QByteArray("GET /data?url=amazon .de HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        << QByteArray();
    QTest::newRow("huge request line")
        << "GET /data?url=" + QByteArray(200000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n"
        << QByteArray("HTTP/1.1 414");
    QTest::newRow("huge header") << "GET /data?url=a HTTP/1.1\r\nHost: x\r\nX-Fill: " +
                                        QByteArray(200000, 'b') + "\r\n\r\n"
                                 << QByteArray("HTTP/1.1 431");
    const auto parameters = [](int n) {
        QByteArray query = "url=amazon.de";
        for (int i = 1; i < n; ++i)
            query += "&p" + QByteArray::number(i) + "=v";
        return "GET /data?" + query + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    };
    QTest::newRow("64 query parameters") << parameters(64) << QByteArray("HTTP/1.1 200");
    // Parsed one by one into the request's memory, they used to exhaust it with no answer at all.
    QTest::newRow("260 query parameters") << parameters(260) << QByteArray("HTTP/1.1 414");
    // Few parameters, but long ones: their parsed copies exhaust the same memory.
    const auto request = [](const QByteArray& target) {
        return "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    };
    QByteArray longNames = "/data?url=amazon.de";
    for (int i = 1; i < 63; ++i)
        longNames += "&" + QByteArray(200, char('a' + i % 26)) + "=v";
    QTest::newRow("63 query parameters of 200-byte names")
        << request(longNames) << QByteArray("HTTP/1.1 414");
    const QByteArray query = "/data?url=amazon.de&pad=";
    QTest::newRow("a URI of 4096 bytes")
        << request(query + QByteArray(4096 - query.size(), 'p')) << QByteArray("HTTP/1.1 200");
    QTest::newRow("a URI of 4097 bytes")
        << request(query + QByteArray(4097 - query.size(), 'p')) << QByteArray("HTTP/1.1 414");
    QTest::newRow("a path of 12 KB") << request("/data" + QByteArray(12000, 'd') + "?url=amazon.de")
                                     << QByteArray("HTTP/1.1 414");
    QTest::newRow("garbage") << QByteArray("\x00\xff\x16\x03\x01 junk\r\n\r\n", 13) << QByteArray();
    QTest::newRow("HTTP/1.1 without Host") << QByteArray("GET /data?url=a HTTP/1.1\r\n\r\n") << QByteArray();
    QTest::newRow("request body on GET")
        << QByteArray("GET /data?url=amazon.de HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: "
                      "close\r\n\r\nhello")
        << QByteArray("HTTP/1.1 200");
    QTest::newRow("bad chunked body")
        << QByteArray("POST /data HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
        << QByteArray();
}

void TestRankdServer::hostileRequestsLeaveItServing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, statusLine);
    const auto answer = QByteArray::fromStdString(rawExchange(server->port(), bytes.toStdString()));
    // At most 200 bytes of the reply go into the failure message.
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
    // The real check for rows that accept any reply: an ordinary request on a new connection must
    // still get the right rank.
    const auto after = httpGet(server->port(), "/data?url=amazon.de");
    QCOMPARE(after.status, 200L);
    QVERIFY(QByteArray::fromStdString(after.body).contains("TEXT=\"6\""));
}

// The server is set to a one-second time-out here: a client that never finishes is cut off.
void TestRankdServer::slowClientIsDropped()
{
    // The head stops inside the Host line, so a rank in the reply would mean that an unfinished
    // request had been answered. An empty reply passes.
    const auto answer = rawExchange(server->port(), "GET /data?url=amazon.de HTTP/1.1\r\nHost:", 8000);
    QVERIFY2(answer.find("TEXT=") == std::string::npos, answer.c_str());
}

void TestRankdServer::concurrentClients()
{
    std::vector<std::future<int>> clients;
    for (int c = 0; c < 8; ++c) {
        // The async policy gives each client its own thread; a deferred one would run only inside
        // get(), one after another. Clients return their number of good replies, so the checks
        // stay on the test thread.
        clients.push_back(std::async(std::launch::async, [this] {
            int good = 0;
            for (int i = 0; i < 40; ++i) {
                const auto reply = httpGet(server->port(), "/data?cli=10&dat=snba&url=youtube.com");
                good += reply.status == 200 && reply.body.find("TEXT=\"2\"") != std::string::npos;
            }
            return good;
        }));
    }
    for (auto& client : clients)
        QCOMPARE(client.get(), 40);
}

// Clients looping on requests while the store is swapped back and forth see only whole answers of
// one store or the other, and none fails; the old store lives until its last request is done.
void TestRankdServer::replacedStoreUnderLoad()
{
    // Both stores rank shared.example 7, in the world and in China, so its answer is the same
    // whichever store serves it. The domain passed in gets rank 1 and later tells which store is
    // in use.
    const auto storeOf = [](std::string_view list) {
        const std::vector<std::pair<std::string_view, std::uint32_t>> ranks{{list, 1}, {"shared.example", 7}};
        std::vector<CountryList> countries;
        countries.push_back({"CN", "China", RankList::fromRanks(ranks)});
        return std::make_shared<const RankStore>(RankList::fromRanks(ranks), std::move(countries));
    };
    auto first = storeOf("first.example");
    // The server receives the only shared pointer, so this weak one reveals when the server and
    // its requests have let go of the store.
    const std::weak_ptr<const RankStore> firstAlive = first;
    RankServer swapped(std::move(first), ListenAddress{"127.0.0.1", 0});

    std::atomic<bool> stop{false};
    // Declared after the server and the flag that the clients use by reference. A future from
    // std::async waits for its thread when destroyed, so the clients end before either of those
    // goes.
    std::vector<std::future<std::string>> clients;
    for (int c = 0; c < 4; ++c) {
        clients.push_back(std::async(std::launch::async, [&] {
            int asked = 0;
            // At least 20 requests each, even if a slow machine starts the client after the
            // swapping is over.
            while (!stop || asked < 20) {
                ++asked;
                const auto reply = httpGet(swapped.port(), "/data?url=shared.example");
                // The text runs up to the closing RANKDATA tag, so a truncated answer fails as
                // well as a wrong rank.
                const bool whole = reply.status == 200 &&
                                   reply.body.find("<REACH RANK=\"7\"/><COUNTRY CODE=\"CN\" NAME=\"China\" "
                                                   "RANK=\"7\"/></SITE></RANKDATA>") != std::string::npos;
                // The faulty answer itself is the result and appears in the test's failure
                // message; an empty string means success.
                if (!whole)
                    return std::to_string(reply.status) + " " + reply.body;
            }
            return std::string();
        }));
    }
    // Even rounds install the second store and odd ones the first, each time newly built. The
    // original is therefore replaced in round 0, and the pauses keep the swapping going for at
    // least 400 ms.
    for (int i = 0; i < 200; ++i) {
        swapped.replace(storeOf(i % 2 ? "first.example" : "second.example"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Round 199 was odd and left the first list in place, so the checks below need this last swap.
    swapped.replace(storeOf("second.example"));
    stop = true;
    for (auto& client : clients)
        QCOMPARE(client.get(), std::string());
    // Checked only after all clients have finished, when no request of theirs can still hold the
    // original store.
    QVERIFY(firstAlive.expired());
    QVERIFY(httpGet(swapped.port(), "/data?url=second.example").body.find("RANK=\"1\"") != std::string::npos);
    QVERIFY(httpGet(swapped.port(), "/data?url=first.example").body.find("<REACH") == std::string::npos);
}

// One message, naming the port asked for; libmicrohttpd, which never binds, logs nothing.
void TestRankdServer::portInUse()
{
    LogLines log;
    const auto port = std::to_string(server->port());
    try {
        RankServer second(*store, ListenAddress{"127.0.0.1", server->port()}, {}, log.sink());
        QFAIL("a second server listened on a port in use");
    } catch (const std::runtime_error& e) {
        QCOMPARE(std::string(e.what()), "cannot listen on 127.0.0.1:" + port + ": Address already in use");
    }
    QCOMPARE(log.lines, std::vector<std::string>{});
}

// The launcher holds the socket it hands to the service: a server that stops leaves it listening,
// and what connects meanwhile waits in its queue until the next server answers it.
void TestRankdServer::sharedSocketOutlivesItsServer()
{
    const auto held = common::listenOn("127.0.0.1", 0);
    const auto port = held.port();
    const auto share = [&] {
        return common::ListenSocket(::dup(held.get()));
    };
    {
        ServerLimits limits;
        limits.threads = 2; // a pool of threads, whose stop once shut the socket down for everyone
        RankServer first(*store, ListenAddress{"127.0.0.1", 0}, limits);
        RankServer sharing(std::shared_ptr<const RankSource>(std::shared_ptr<const void>(), store.get()),
                           share(), limits);
        QCOMPARE(sharing.port(), port);
        QCOMPARE(httpGet(port, "/data?url=amazon.de").status, 200L);
    }
    auto waiting = std::async(std::launch::async, [port] { return httpGet(port, "/data?url=amazon.de"); });
    QTRY_COMPARE(rankdtest::waitingConnections(held.get()), std::size_t(1));
    const RankServer next(std::shared_ptr<const RankSource>(std::shared_ptr<const void>(), store.get()),
                          share());
    const auto reply = waiting.get();
    QCOMPARE(reply.status, 200L);
    QVERIFY(QByteArray::fromStdString(reply.body).contains("TEXT=\"6\""));
}

// A request whose connection the server took before it was asked to stop is answered, however
// late in the stop its last bytes come.
void TestRankdServer::stopAnswersTheRequestsItTook()
{
    const auto held = common::listenOn("127.0.0.1", 0);
    auto stopping = std::make_unique<RankServer>(
        std::shared_ptr<const RankSource>(std::shared_ptr<const void>(), store.get()),
        common::ListenSocket(::dup(held.get())));
    const auto connection = rankdtest::connectAndSend(held.port(), "GET /data?url=amazon.de HTTP/1.1\r\n");
    QVERIFY(connection);
    QTRY_VERIFY(rankdtest::acceptedBy(0, connection.get()));
    auto finished = std::async(std::launch::async, [&] {
        stopping->finishRequests(std::chrono::seconds(20));
        stopping.reset();
    });
    // A stop that did not wait would be over by now, its connections closed; one that waits is
    // still waiting for this request. Either way the answer below tells.
    finished.wait_for(std::chrono::milliseconds(200));
    const std::string rest = "Host: x\r\nConnection: close\r\n\r\n";
    QCOMPARE(::send(connection.get(), rest.data(), rest.size(), MSG_NOSIGNAL), ssize_t(rest.size()));
    const auto answer = QByteArray::fromStdString(rankdtest::receiveAll(connection.get(), 10000));
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.contains("TEXT=\"6\""), answer.constData());
    finished.get();
}

// Clients that open a connection and never finish their request fill the connection limit. Each
// refused connection is one log message from libmicrohttpd; the log gets a line a second with a
// count, and once the time-out drops the idle clients the service answers again.
void TestRankdServer::connectionFloodIsLoggedOnceASecondAndClears()
{
    // Outlives the server declared below, which writes to it through the sink.
    LogLines log;
    ServerLimits limits;
    // libmicrohttpd accepts and closes (and logs) past the per-client limit; past the overall one
    // it stops accepting, which logs nothing.
    limits.connectionsPerClient = 16;
    limits.timeoutSeconds = 1;
    constexpr int clients = 300;
    {
        // Lives in an inner block so that the server is gone, and its last log line written,
        // before the counts are added up.
        RankServer flooded(*store, ListenAddress{"127.0.0.1", 0}, limits, log.sink());
        const auto start = std::chrono::steady_clock::now();
        {
            // These sockets stay open until after the answer is checked, so room for the new
            // request can only come from the server dropping them.
            IdleClients idle(flooded.port(), clients);
            QTRY_VERIFY_WITH_TIMEOUT(!log.matching("connection limit").empty(), 5000);
            // The limit is reached: a normal request succeeds again within a few seconds.
            bool answered = false;
            // The eight seconds run from before the flood, so the wait for the first log line uses
            // up part of them.
            while (!answered && std::chrono::steady_clock::now() - start < std::chrono::seconds(8)) {
                const auto reply = httpGet(flooded.port(), "/data?url=amazon.de");
                answered = reply.status == 200 && reply.body.find("TEXT=\"6\"") != std::string::npos;
                if (!answered)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            QVERIFY(answered);
        }
        // Taken before the lines are counted. Whole seconds are rounded down: after 3.4 seconds at
        // most 2 + 3 = 5 lines are allowed.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        QVERIFY2(log.matching("connection limit").size() <= std::size_t(2 + seconds),
                 std::to_string(log.matching("connection limit").size()).c_str());
    }
    // Every refused connection is accounted for, in the count of the last line at the latest.
    std::size_t reported = 0;
    for (const auto& line : log.matching("connection limit")) {
        QVERIFY2(
            line.starts_with("quorvane-rankd: Server reached connection limit. Closing inbound connection."),
            line.c_str());
        // A line stands for itself plus the number in its brackets, where stoul stops at the first
        // non-digit: "(5 more times" adds 6, a line without brackets 1.
        const auto open = line.find(" (");
        reported += open == std::string::npos ? 1 : 1 + std::stoul(line.substr(open + 2));
    }
    // With 300 clients and room for 16, at least 284 must be reported. The sum may be higher, as
    // the test's own requests can be refused too.
    QVERIFY2(reported >= clients - limits.connectionsPerClient, std::to_string(reported).c_str());
}

// Any local process can open connections to the service, and on loopback they all share one
// address. Thousands of clients that trickle their requests in, a byte at a time under the idle
// time-out, still leave a fresh request answered, and each is cut off once its request is late.
void TestRankdServer::tricklingClientsLockNobodyOut()
{
    constexpr int clients = 3000;
    // The service's own sizing of its connection limit, from the file limit it raises.
    const auto openFiles = raiseOpenFileLimit();
    // Both ends of each connection are in this process, so 3000 clients take 6000 descriptors; 256
    // more are left for everything else.
    if (openFiles < 2 * clients + 256)
        QSKIP("the hard limit of open files is too low for this many loopback connections");
    auto limits = ServerLimits::forOpenFiles(openFiles);
    // Limits the time for a whole request, which arriving bytes do not extend, as they do with an
    // idle time-out.
    limits.requestSeconds = 2;
    RankServer flooded(*store, ListenAddress{"127.0.0.1", 0}, limits);
    TricklingClients trickling(flooded.port(), clients, std::chrono::milliseconds(500));
    // Counts the sockets created, not the connections accepted; it fails if the process ran out of
    // descriptors.
    QCOMPARE(trickling.opened(), std::size_t(clients));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // all connected, none late yet
    // Guards the meaning of the test: had most clients already been cut off, a prompt answer below
    // would prove little.
    QVERIFY(trickling.closedByServer() < std::size_t(clients) / 2);

    const auto asked = std::chrono::steady_clock::now();
    const auto reply = httpGet(flooded.port(), "/data?url=amazon.de");
    // Only reported, not checked, so a slow machine does not fail the test on it.
    const auto took = std::chrono::steady_clock::now() - asked;
    QCOMPARE(reply.status, 200L);
    QVERIFY(reply.body.find("TEXT=\"6\"") != std::string::npos);
    qInfo("answered in %lld ms beside %d trickling clients",
          qlonglong(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()), clients);
    // Every client has to be cut off, not just enough to make room. The count is refreshed once
    // per 500 ms round, hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(trickling.closedByServer(), std::size_t(clients), 20000);
}

void TestRankdServer::repeatLimiterCounts()
{
    using namespace std::chrono_literals;
    LogLines log;
    ManualClock clock;
    {
        // Time moves only when the test advances the clock, so the 200 ms edge is exact. The first
        // "a" is written and four are held; the one at 199 ms makes five, and the one at 200 ms is
        // written with that count. Each message is counted separately, so "b" passes both times
        // without a count.
        RepeatLimiter limiter(log.sink(), 200ms, clock.source());
        for (int i = 0; i < 5; ++i)
            limiter.log("a");
        limiter.log("b");
        clock.advance(199ms);
        limiter.log("a"); // still within the interval: held
        clock.advance(1ms);
        limiter.log("a");
        limiter.log("b");
        // Held again, as an "a" was written at this same instant. It comes out when the limiter is
        // destroyed at the end of the block, as "1 more time" in the singular.
        limiter.log("a");
    }
    QCOMPARE(log.lines, (std::vector<std::string>{"a", "b", "a (5 more times since the last report)", "b",
                                                  "a (1 more time since the last report)"}));
}

// The class is defined in a source file, so the moc output has to be included after it for its
// meta-object code to be built.
QTEST_APPLESS_MAIN(TestRankdServer)
#include "tst_rankdserver.moc"
