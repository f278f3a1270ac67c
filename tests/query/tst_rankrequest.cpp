// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/rankrequest.h"

#include <QTest>

// Checks the two steps that lead from a host setting to the address of a rank request: splitting
// the setting into host and port, and building the URL from that endpoint and a domain. The steps
// are tested apart, so the URL rows use a fixed host instead of a parsed one. Each data function
// fills the table that the slot of the same name without _data reads row by row.
class TestRankRequest : public QObject
{
    Q_OBJECT
private slots:
    void parseRankDataHost_data();
    void parseRankDataHost();
    void rankRequestUrl_data();
    void rankRequestUrl();
};

void TestRankRequest::parseRankDataHost_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::newRow("bare host is port 80") << "data.rank.example" << true << "data.rank.example" << 80;
    QTest::newRow("host and port") << "127.0.0.1:47380" << true << "127.0.0.1" << 47380;
    QTest::newRow("explicit 80") << "h.example:80" << true << "h.example" << 80;
    QTest::newRow("highest port") << "h:65535" << true << "h" << 65535;
    // Rejected settings fill host and port with "" and 0 just to complete the row; the test does
    // not compare them.
    QTest::newRow("empty") << "" << false << "" << 0;
    QTest::newRow("port only") << ":80" << false << "" << 0;
    QTest::newRow("empty port") << "h:" << false << "" << 0;
    QTest::newRow("port 0") << "h:0" << false << "" << 0;
    QTest::newRow("port too large") << "h:65536" << false << "" << 0;
    // Number parsers such as strtol accept a sign or leading blanks; this row and the next demand
    // that the port be digits alone.
    QTest::newRow("signed port") << "h:+80" << false << "" << 0;
    QTest::newRow("blank in port") << "h: 80" << false << "" << 0;
    QTest::newRow("path in host") << "h/x:80" << false << "" << 0;
    QTest::newRow("scheme") << "http://h" << false << "" << 0;
    QTest::newRow("blank in host") << "h x" << false << "" << 0;
}

void TestRankRequest::parseRankDataHost()
{
    QFETCH(QString, setting);
    QFETCH(bool, valid);
    QFETCH(QString, host);
    QFETCH(int, port);
    const auto endpoint = ::parseRankDataHost(setting);
    QCOMPARE(endpoint.has_value(), valid);
    // An empty result is correct for the rejected settings, so host and port are read only when
    // there is an endpoint.
    if (endpoint) {
        QCOMPARE(QString::fromStdString(endpoint->host), host);
        QCOMPARE(endpoint->port, port);
    }
}

void TestRankRequest::rankRequestUrl_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray base = "/data?cli=10&dat=snba&url=";
    // Port 80 is left out of the URL, as it is the default for http.
    QTest::newRow("plain domain byte for byte") << 80 << "www.site-1.example"
                                                << "http://h.example" + base + "www.site-1.example";
    QTest::newRow("port other than 80 is written") << 8080 << "a.example"
                                                   << "http://h.example:8080" + base + "a.example";
    QTest::newRow("empty domain ends in url=") << 80 << ""
                                               << "http://h.example" + base;
    QTest::newRow("safe marks kept") << 80 << "a_b~c:8/x"
                                     << "http://h.example" + base + "a_b~c:8/x";
    // Left as they are, & would start another parameter, # would end the query, and % or + could
    // be decoded into something else by the server.
    QTest::newRow("blanks and query marks encoded")
        << 80 << " a b&c=d#e%f+g?h "
        << "http://h.example" + base + "%20a%20b%26c%3Dd%23e%25f%2Bg%3Fh%20";
    // Each of these characters is three bytes in UTF-8 and so becomes three escapes, while the dot
    // between the labels stays.
    QTest::newRow("non-ASCII as upper-case UTF-8 escapes")
        << 80 << QString::fromUtf8("例子.中国")
        << "http://h.example" + base + "%E4%BE%8B%E5%AD%90.%E4%B8%AD%E5%9B%BD";
    // A raw CR LF in the domain would break the request line; as %0D%0A it stays part of the
    // value.
    QTest::newRow("control characters and quotes")
        << 80 << QString::fromLatin1("a\r\n\"b\x7f") << "http://h.example" + base + "a%0D%0A%22b%7F";
}

void TestRankRequest::rankRequestUrl()
{
    QFETCH(int, port);
    QFETCH(QString, domain);
    QFETCH(QByteArray, expected);
    const RankEndpoint endpoint{"h.example", port};
    QCOMPARE(QByteArray::fromStdString(::rankRequestUrl(endpoint, domain)), expected);
}

QTEST_APPLESS_MAIN(TestRankRequest)
#include "tst_rankrequest.moc"
