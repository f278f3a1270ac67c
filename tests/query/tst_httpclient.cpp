// SPDX-License-Identifier: GPL-3.0-or-later
#include "http/httpclient.h"
#include "lookup/rankrequest.h"
#include "loopbackpeer.h"

#include <QTest>

#include <dlfcn.h>
#include <netdb.h>

#include <atomic>
#include <cstring>

using testpeer::After;
using testpeer::LoopbackPeer;
using testpeer::Reply;

namespace {
// Short limits so that no row waits long; rows that test a limit tighten one of them.
struct Limits
{
    // Bounds the whole exchange, while stallMs bounds a pause within it. With both at 5000, a row
    // that lowers one leaves the other too long to interfere.
    long totalMs = 5000;
    long stallMs = 5000;
    // The limit is inclusive: a row with 1000 bytes passes and those with 1001 fail.
    std::size_t maxBody = 1000;
    std::size_t maxHeader = 1000;
};

// Fields not set here keep their defaults, so a test adds the handle cache, a route or an abort
// callback to the returned copy.
HttpOptions options(const Limits& limits)
{
    HttpOptions o;
    o.connectTimeoutMs = 2000;
    o.totalTimeoutMs = limits.totalMs;
    o.stallTimeoutMs = limits.stallMs;
    o.maxBodyBytes = limits.maxBody;
    o.maxHeaderBytes = limits.maxHeader;
    return o;
}

// Points every proxy variable at `proxy` and clears the exemptions, for the life of the object.
class ProxyEnvironment
{
public:
    // The old values are saved in the order of Names and then Exemptions, and the destructor walks
    // the same order with one index. Change both loops together.
    explicit ProxyEnvironment(const QByteArray& proxy)
    {
        for (const char* name : Names) {
            saved_.append(qgetenv(name));
            qputenv(name, proxy);
        }
        for (const char* name : Exemptions) {
            saved_.append(qgetenv(name));
            qunsetenv(name);
        }
    }
    ~ProxyEnvironment()
    {
        int i = 0;
        for (const char* name : Names)
            restore(name, saved_[i++]);
        for (const char* name : Exemptions)
            restore(name, saved_[i++]);
    }

private:
    static void restore(const char* name, const QByteArray& value)
    {
        // qgetenv gives a null array for an unset variable and an empty one for a variable set to
        // nothing. Testing isEmpty() would unset the second kind instead of restoring it.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Both spellings are set because libcurl reads http_proxy in lower case alone but accepts
    // either case for all_proxy.
    static constexpr const char* Names[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
    static constexpr const char* Exemptions[] = {"no_proxy", "NO_PROXY"};
    QList<QByteArray> saved_;
};

// A loopback host name that this program's resolver answers itself, whatever the machine's own
// resolver knows; libcurl answers "localhost" without asking the resolver at all.
constexpr const char* LoopbackName = "rankdata.test";
// Atomic because libcurl may be built to resolve names on a thread of its own.
std::atomic<int> loopbackNameLookups = 0;

// Follows the Host line in the expected requests and ends with the blank line that closes the
// header. The comparison is byte for byte, so order, case and spacing all count.
const QByteArray Headers = "Accept: text/html, */*\r\nAccept-Encoding: identity\r\n"
                           "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n\r\n";
} // namespace

// The C library's resolver, as libcurl calls it, answering LoopbackName with 127.0.0.1.
extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    using Resolver = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    // RTLD_NEXT finds the next definition after this program's own, the real resolver; calling
    // getaddrinfo by name would recurse without end. Being static, the pointer is looked up once.
    static const auto next = reinterpret_cast<Resolver>(dlsym(RTLD_NEXT, "getaddrinfo"));
    // The resolver may be called with a null node, which strcmp must not get.
    if (node && std::strcmp(node, LoopbackName) == 0) {
        ++loopbackNameLookups;
        // A numeric address needs no name server. The real resolver still allocates the result, so
        // the usual freeaddrinfo can release it.
        node = "127.0.0.1";
    }
    return next(node, service, hints, result);
}

// Counts the idle handles of a cache.
struct HttpHandleCacheProbe
{
    static std::size_t idle(const HttpHandleCache& cache)
    {
        // The count is a snapshot, since the lock goes on return. The tests ask after Get has
        // returned, when no exchange of theirs is using the cache.
        const std::lock_guard lock(cache.mutex_);
        return cache.idle_.size();
    }
};

Q_DECLARE_METATYPE(Limits)

class TestHttpClient : public QObject
{
    Q_OBJECT
private slots:
    void requestBytes_data();
    void requestBytes();
    void exchange_data();
    void exchange();
    void connectionRefused();
    void keptHandleOpensFreshConnections();
    void keptHandleResolvesNameAfresh();
    void abortEndsHeldExchange();

private:
    // Asks a fresh peer for "fine" through `handles_`: the handle the last exchange left must work.
    void checkKeptHandleWorks();

    // Declared before handles_, so it is built first and destroyed last; swapping the two would
    // let the cached handles outlive it.
    CurlGlobal curl_;
    // One handle, kept from each exchange for the next, whatever became of the earlier one.
    std::shared_ptr<HttpHandleCache> handles_ = std::make_shared<HttpHandleCache>(1);
};

void TestHttpClient::checkKeptHandleWorks()
{
    // Also shows that the exchange before this one, failed or not, gave its handle back. A failed
    // comparison leaves this helper but not its caller, so the tests call it as their last step.
    QCOMPARE(HttpHandleCacheProbe::idle(*handles_), std::size_t(1));
    LoopbackPeer peer([](const testpeer::Request&) { return LoopbackPeer::reply(200, "", "fine"); },
                      std::chrono::seconds(10));
    HttpOptions o = options({});
    o.handles = handles_;
    QCOMPARE(HttpClient(o).Get("http://" + peer.hostPort() + "/data?url=b"), QStringLiteral("fine"));
    QCOMPARE(HttpHandleCacheProbe::idle(*handles_), std::size_t(1));
}

// The peer's port is known once it has bound one, so rows write PORT and requestBytes() fills in
// the number.
void TestHttpClient::requestBytes_data()
{
    QTest::addColumn<QString>("setting"); // the RankDataHost setting; "PORT" stands for the peer's port
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("proxyEnv");
    QTest::addColumn<QByteArray>("expected"); // "PORT" stands for the peer's port

    QTest::newRow("plain domain, host with port")
        << "127.0.0.1:PORT"
        << "www.site-1.example" << false
        << "GET /data?cli=10&dat=snba&url=www.site-1.example HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + Headers;
    QTest::newRow("port 80: bare host name")
        << "data.rank.example"
        << "www.site-1.example" << false
        << "GET /data?cli=10&dat=snba&url=www.site-1.example HTTP/1.1\r\nHost: data.rank.example\r\n" +
               Headers;
    // Blanks at the ends are sent, not trimmed, and & and = are escaped so that the domain cannot
    // add a parameter of its own: " a b&c=1 " becomes %20a%20b%26c%3D1%20.
    QTest::newRow("blanks and &")
        << "127.0.0.1:PORT"
        << " a b&c=1 " << false
        << "GET /data?cli=10&dat=snba&url=%20a%20b%26c%3D1%20 HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + Headers;
    // Each byte of the UTF-8 form is escaped, so 例 gives %E4%BE%8B, while the dot stays as it is.
    QTest::newRow("non-ASCII domain")
        << "data.rank.example" << QString::fromUtf8("例子.中国") << false
        << "GET /data?cli=10&dat=snba&url=%E4%BE%8B%E5%AD%90.%E4%B8%AD%E5%9B%BD HTTP/1.1\r\n"
           "Host: data.rank.example\r\n" +
               Headers;
    QTest::newRow("empty domain") << "127.0.0.1:PORT"
                                  << "" << false
                                  << "GET /data?cli=10&dat=snba&url= HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" +
                                         Headers;
    QTest::newRow("proxy variables set: no proxy used")
        << "127.0.0.1:PORT"
        << "www.site-1.example" << true
        << "GET /data?cli=10&dat=snba&url=www.site-1.example HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + Headers;
}

void TestHttpClient::requestBytes()
{
    QFETCH(QString, setting);
    QFETCH(QString, domain);
    QFETCH(bool, proxyEnv);
    QFETCH(QByteArray, expected);

    LoopbackPeer peer([](const testpeer::Request&) { return LoopbackPeer::reply(200, "", "ok"); },
                      std::chrono::seconds(10));
    const QString port = QString::number(peer.port());
    const auto endpoint = parseRankDataHost(QString(setting).replace("PORT", port));
    QVERIFY(endpoint);

    // The route added below matches port 80 alone. Rows that name the peer's port go straight to
    // it and leave the route unused.
    HttpOptions o = options({});
    // Port 80 is not ours to bind: route the bare host name to the peer instead.
    o.connectTo.push_back(endpoint->host + ":80:127.0.0.1:" + port.toStdString());
    // A proxy that would refuse the connection, so using it fails the exchange.
    testpeer::RefusingPort proxyPort;
    // Held in an optional so that the environment changes for this row alone. It is restored on
    // leaving the function, also when a failed check returns early.
    std::optional<ProxyEnvironment> proxy;
    if (proxyEnv)
        proxy.emplace("http://127.0.0.1:" + QByteArray::number(proxyPort.port()));

    QCOMPARE(HttpClient(o).Get(rankRequestUrl(*endpoint, domain)), QStringLiteral("ok"));
    const auto requests = peer.requests();
    // Checked before front(), which needs at least one request.
    QCOMPARE(requests.size(), std::size_t(1));
    QCOMPARE(QByteArray::fromStdString(requests.front().raw), expected.replace("PORT", port.toLatin1()));
}

void TestHttpClient::exchange_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("after");
    QTest::addColumn<Limits>("limits");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // The column holds plain numbers, so the enum is cast here and cast back in exchange().
    const int Close = int(After::Close);
    const int Hold = int(After::Hold);
    const int Reset = int(After::Reset);
    const QByteArray ok = "HTTP/1.1 200 OK\r\n";

    QTest::newRow("Content-Length") << ok + "Content-Length: 5\r\n\r\nhello" << Close << Limits{} << true
                                    << "hello";
    QTest::newRow("Content-Length, connection kept open")
        << ok + "Content-Length: 5\r\n\r\nhello" << Hold << Limits{} << true << "hello";
    // The chunks "hel" and "lo" make the text; the extension x=y and the trailer must not show up
    // in it. The peer holds the connection, so the end has to be taken from the zero chunk.
    QTest::newRow("chunked")
        << ok + "Transfer-Encoding: chunked\r\n\r\n3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nTrailer: t\r\n\r\n"
        << Hold << Limits{} << true << "hello";
    // With neither a length nor chunks, closing the connection is the regular end of the body,
    // unlike in the cut-short rows below.
    QTest::newRow("close-delimited") << ok + "\r\nhello" << Close << Limits{} << true << "hello";
    QTest::newRow("100 then 200") << "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi"
                                  << Close << Limits{} << true << "hi";
    QTest::newRow("203 is 2xx") << QByteArray("HTTP/1.1 203 Non-Authoritative\r\nContent-Length: 2\r\n\r\nhi")
                                << Close << Limits{} << true << "hi";
    // A 204 has no body by definition, so the client must finish although the peer neither sends a
    // length nor closes.
    QTest::newRow("204 is empty") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << Hold << Limits{} << true
                                  << "";
    QTest::newRow("charset applied")
        << ok + "Content-Type: text/html; charset=gb2312\r\nContent-Length: 4\r\n\r\n\xC5\xC5\xC3\xFB"
        << Close << Limits{} << true << QString::fromUtf8("排名");
    // gzip of "hello": were it decompressed, the text would read "hello".
    const QByteArray gzipped = QByteArray::fromHex("1f8b0800000000000203cb48cdc9c9070086a6103605000000");
    // There is no Content-Type, so each of the 25 bytes becomes the character of the same code,
    // which is what fromLatin1 builds for the comparison.
    QTest::newRow("gzip-labelled body arrives undecoded")
        << ok + "Content-Encoding: gzip\r\nContent-Length: 25\r\n\r\n" + gzipped << Close << Limits{} << true
        << QString::fromLatin1(gzipped);
    QTest::newRow("body of exactly the limit") << ok + "Content-Length: 1000\r\n\r\n" + QByteArray(1000, 'x')
                                               << Close << Limits{} << true << QString(1000, u'x');

    // Any status outside 2xx must end in HttpError. The text column is not looked at in rows that
    // fail.
    QTest::newRow("301 not followed")
        << QByteArray("HTTP/1.1 301 Moved\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n") << Close
        << Limits{} << false << "";
    QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << Close << Limits{} << false
                         << "";
    QTest::newRow("401 not answered") << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                                    "realm=\"r\"\r\nContent-Length: 0\r\n\r\n")
                                      << Close << Limits{} << false << "";
    QTest::newRow("407 not answered") << QByteArray("HTTP/1.1 407 Proxy Auth\r\nProxy-Authenticate: Basic "
                                                    "realm=\"r\"\r\nContent-Length: 0\r\n\r\n")
                                      << Close << Limits{} << false << "";
    QTest::newRow("404 with a body") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!")
                                     << Close << Limits{} << false << "";
    // The header promises 100 bytes and none follow. The default limits of 5000 ms bound the wait
    // in any case.
    QTest::newRow("500, body never ends")
        << QByteArray("HTTP/1.1 500 Error\r\nContent-Length: 100\r\n\r\n") << Hold << Limits{} << false << "";
    QTest::newRow("not HTTP") << QByteArray("hello\r\n") << Close << Limits{} << false << "";
    // Five of the promised 100 bytes arrive. The part received must not be handed out as if it
    // were the answer.
    QTest::newRow("reset mid-body") << ok + "Content-Length: 100\r\n\r\nhello" << Reset << Limits{} << false
                                    << "";
    QTest::newRow("closed mid-body") << ok + "Content-Length: 100\r\n\r\nhello" << Close << Limits{} << false
                                     << "";
    // The chunk itself is whole, but the closing zero chunk is missing, so the end of the
    // connection counts as a loss.
    QTest::newRow("chunked cut short") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"
                                       << Close << Limits{} << false << "";

    // The stall limit stays at 5000 ms, so the total limit of 300 ms is the first to run out.
    Limits quick;
    quick.totalMs = 300;
    QTest::newRow("never answers: total time-out") << QByteArray() << Hold << quick << false << "";
    // The reverse case: data starts and then stops, with the total limit left at 5000 ms.
    Limits stall;
    stall.stallMs = 300;
    QTest::newRow("stalls mid-body") << ok + "Content-Length: 100\r\n\r\nhello" << Hold << stall << false
                                     << "";
    QTest::newRow("oversized body, Content-Length")
        << ok + "Content-Length: 1001\r\n\r\n" + QByteArray(1001, 'x') << Close << Limits{} << false << "";
    // Hexadecimal 258 is 600, so two chunks carry 1200 bytes. Each is below the limit of 1000 by
    // itself, so the size has to be added up across chunks.
    QTest::newRow("oversized body, chunked")
        << ok + "Transfer-Encoding: chunked\r\n\r\n" +
               QByteArray("258\r\n" + QByteArray(600, 'x') + "\r\n").repeated(2) + "0\r\n\r\n"
        << Close << Limits{} << false << "";
    // No size is announced, so the excess shows up only by counting what arrives.
    QTest::newRow("oversized body, close-delimited")
        << ok + "\r\n" + QByteArray(1001, 'x') << Close << Limits{} << false << "";
    // The filler alone takes up the 1000 bytes allowed for headers, while the body of 2 bytes is
    // well within its own limit.
    QTest::newRow("oversized headers")
        << ok + "X-Filler: " + QByteArray(1000, 'h') + "\r\nContent-Length: 2\r\n\r\nhi" << Close << Limits{}
        << false << "";
}

void TestHttpClient::exchange()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, after);
    QFETCH(Limits, limits);
    QFETCH(bool, ok);
    QFETCH(QString, text);

    // The handler refers to the row's local variables. They are declared before the peer and so
    // outlive it.
    LoopbackPeer peer(
        [&](const testpeer::Request&) {
            return Reply{reply.toStdString(), After(after)};
        },
        std::chrono::seconds(10));
    HttpOptions o = options(limits);
    o.handles = handles_;
    HttpClient client(o);
    const std::string url = "http://" + peer.hostPort() + "/data?cli=10&dat=snba&url=a.example";
    if (ok) {
        QCOMPARE(client.Get(url), text);
    } else {
        QVERIFY_THROWS_EXCEPTION(HttpError, client.Get(url));
    }
    // One request only: no redirect followed, no challenge answered, no retry.
    QVERIFY(peer.requests().size() <= 1);
    // Run after good and bad rows alike: a time-out, a reset or an oversized reply must leave
    // nothing on the handle that spoils the next exchange.
    checkKeptHandleWorks();
}

void TestHttpClient::connectionRefused()
{
    // Must live until Get has returned, as it stands for the port that turns the connection away.
    const testpeer::RefusingPort refusing;
    HttpOptions o = options({});
    o.handles = handles_;
    HttpClient client(o);
    QVERIFY_THROWS_EXCEPTION(
        HttpError, client.Get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/data?url=a"));
    checkKeptHandleWorks();
}

void TestHttpClient::keptHandleOpensFreshConnections()
{
    // The peer answers once per connection and leaves it open, deaf: a second request sent on the
    // first connection would get no answer.
    LoopbackPeer peer(
        [](const testpeer::Request&) {
            return Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", After::Deaf};
        },
        std::chrono::seconds(10));
    // Shortens the wait if a connection is reused after all: the deaf peer would then cost 2
    // seconds, not 5.
    Limits quick;
    quick.totalMs = 2000;
    HttpOptions o = options(quick);
    o.handles = handles_;
    // Each round builds a new HttpClient; the handle cache is what links the two.
    for (int i = 0; i < 2; ++i) {
        // Catching the error here puts its text in the failure message.
        try {
            QCOMPARE(HttpClient(o).Get("http://" + peer.hostPort() + "/data?url=a"), QStringLiteral("ok"));
        } catch (const HttpError& e) {
            QFAIL(e.what());
        }
    }
    // The peer answers once per connection, so two answered requests mean two connections.
    QCOMPARE(peer.requests().size(), std::size_t(2));
}

void TestHttpClient::keptHandleResolvesNameAfresh()
{
    // Each look-up asks the resolver for the host name, also on a kept handle, so a name that has
    // moved meanwhile is followed rather than taken from an earlier look-up.
    LoopbackPeer peer([](const testpeer::Request&) { return LoopbackPeer::reply(200, "", "fine"); },
                      std::chrono::seconds(10));
    HttpOptions o = options({});
    o.handles = handles_;
    const std::string url =
        "http://" + std::string(LoopbackName) + ":" + std::to_string(peer.port()) + "/data?url=a";
    // The counter belongs to the whole program and may already be above zero, so the difference is
    // what counts.
    const int before = loopbackNameLookups;
    for (int i = 0; i < 2; ++i)
        QCOMPARE(HttpClient(o).Get(url), QStringLiteral("fine"));
    // A result of 1 would mean that the second look-up used a remembered address.
    QCOMPARE(loopbackNameLookups - before, 2);
    QCOMPARE(HttpHandleCacheProbe::idle(*handles_), std::size_t(1));
}

void TestHttpClient::abortEndsHeldExchange()
{
    // The peer holds the reply until the test is done; only the abort request can end the exchange early.
    LoopbackPeer peer(
        [](LoopbackPeer& self, const testpeer::Request&) {
            // Keeps the reply back until release("end") below, so the exchange cannot finish in
            // the normal way.
            self.awaitRelease("end");
            return Reply{};
        },
        std::chrono::seconds(10));
    // Written by the stopper thread while the abort callback reads it, hence atomic. It is
    // declared before both of its users and outlives them.
    std::atomic<bool> stop = false;
    HttpOptions o = options({});
    // Longer than the 5 seconds the stopper may wait for the request, so the abort comes before
    // either time-out even in the slowest case.
    o.totalTimeoutMs = 8000;
    o.stallTimeoutMs = 8000;
    o.abortRequested = [&] {
        return stop.load();
    };
    o.handles = handles_;
    // Waits until the peer has the request, so that the abort hits a running exchange rather than
    // one that has not started. The flag is set even if that wait gives up.
    std::thread stopper([&] {
        peer.waitForRequests(1, std::chrono::seconds(5));
        stop = true;
    });
    // Stays empty if Get returns without an error, and the check for "abort" then fails.
    QString why;
    // While the stopper is unjoined, no exception may leave this function: destroying a running
    // std::thread ends the program. The join comes before the first check for the same reason,
    // since a failed check returns at once.
    try {
        HttpClient(o).Get("http://" + peer.hostPort() + "/data?url=a");
    } catch (const HttpError& error) {
        why = QString::fromUtf8(error.what());
    }
    stopper.join();
    // Not a time-out: the abort request ended it.
    QVERIFY2(why.contains("abort"), qPrintable(why));
    // Lets the waiting handler return; its empty reply goes to a client that has already left.
    peer.release("end");
    QCOMPARE(peer.requests().size(), std::size_t(1));
    // Uses a peer of its own, so what is tested is the handle after an abort, not the connection
    // that was given up.
    checkKeptHandleWorks();
}

QTEST_APPLESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
