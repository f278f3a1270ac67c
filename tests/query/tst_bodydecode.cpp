// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/bodydecode.h"

#include <QTest>

// Checks how a Content-Type header and the raw bytes of a body become text. For text types the
// header's charset decides, with a default that depends on the type: Latin-1 for text/html,
// US-ASCII for text/xml and text/…+xml. For the XML types outside text/ the header's charset is
// ignored, and a byte order mark or the XML declaration in the body decides. Where nothing usable
// is named, each byte becomes the character with the same code. The rows share no state, so their
// order does not matter.
class TestBodyDecode : public QObject
{
    Q_OBJECT
private slots:
    void decodeBody_data();
    void decodeBody();
};

void TestBodyDecode::decodeBody_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");

    const QString rank = QString::fromUtf8("排名");         // 排名
    const QByteArray rankUtf8 = "\xE6\x8E\x92\xE5\x90\x8D"; // 排名 in UTF-8
    const QByteArray rankGb = "\xC5\xC5\xC3\xFB";           // 排名 in GB2312
    // Declaration and bytes agree here. Rows that need them to disagree swap the bytes in a copy.
    const QByteArray xmlGb = "<?xml version=\"1.0\" encoding=\"gb2312\"?><a>" + rankGb + "</a>";

    QTest::newRow("utf-8 charset") << QByteArray("text/html; charset=utf-8") << rankUtf8 << rank;
    QTest::newRow("gb2312 charset") << QByteArray("text/html; charset=gb2312") << rankGb << rank;
    QTest::newRow("quoted, upper-case names")
        << QByteArray("TEXT/HTML; CHARSET=\"UTF-8\"") << rankUtf8 << rank;
    QTest::newRow("charset after another parameter")
        << QByteArray("text/plain;format=flowed ; charset = utf-8") << rankUtf8 << rank;
    QTest::newRow("text/html without charset is latin-1")
        << QByteArray("text/html") << QByteArray("caf\xE9") << QString::fromUtf8("café");
    // One question mark stands for each high byte, so two bytes give two marks and the length is
    // kept.
    QTest::newRow("text/xml without charset is us-ascii, ? for high bytes")
        << QByteArray("text/xml") << QByteArray("a\xE9\x80z") << QStringLiteral("a??z");
    QTest::newRow("text/foo+xml without charset is us-ascii")
        << QByteArray("text/foo+xml") << QByteArray("\xFF") << QStringLiteral("?");
    // The body claims gb2312 but holds UTF-8, so the name comes out right only if the header is
    // followed.
    QTest::newRow("text/foo+xml takes the header charset, not the declaration")
        << QByteArray("text/foo+xml; charset=utf-8") << QByteArray(xmlGb).replace(rankGb, rankUtf8)
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>") + rank + QStringLiteral("</a>");
    QTest::newRow("us-ascii by name")
        << QByteArray("text/plain; charset=US-ASCII") << QByteArray("\xC3\xA9") << QStringLiteral("??");
    // 0x80 becomes U+0080, not the euro sign that Windows-1252 would make of it.
    QTest::newRow("unknown charset maps bytes to codes")
        << QByteArray("text/html; charset=x-no-such") << QByteArray("a\xE9\x80")
        << QString::fromUtf16(u"a\u00E9\u0080");
    // ICU takes options after a comma in a converter name. If the whole name got through to it, a
    // lone E9 would be broken UTF-8 instead of é.
    QTest::newRow("ICU option syntax is not a charset")
        << QByteArray("text/html; charset=\"utf-8,swaplfnl\"") << QByteArray("\xE9")
        << QString::fromUtf16(u"\u00E9");
    QTest::newRow("no Content-Type maps bytes to codes")
        << QByteArray() << QByteArray("\xE6\x8E") << QString::fromUtf16(u"\u00E6\u008E");
    QTest::newRow("non-text type without charset maps bytes to codes")
        << QByteArray("application/octet-stream") << QByteArray("\xE9") << QString::fromUtf16(u"\u00E9");

    // The length is given because of the zero byte inside. Low byte first, 92 63 is U+6392 and 0D
    // 54 is U+540D; the mark itself does not appear in the text.
    QTest::newRow("application/xml, UTF-16LE mark, header charset ignored")
        << QByteArray("application/xml; charset=iso-8859-1") << QByteArray("\xFF\xFE<\x00\x92\x63\x0D\x54", 8)
        << QStringLiteral("<") + rank;
    QTest::newRow("application/xml, UTF-16BE mark")
        << QByteArray("application/xml") << QByteArray("\xFE\xFF\x00<\x63\x92\x54\x0D", 8)
        << QStringLiteral("<") + rank;
    QTest::newRow("application/xml, UTF-8 mark")
        << QByteArray("application/xml; charset=gb2312") << "\xEF\xBB\xBF" + rankUtf8 << rank;
    QTest::newRow("application/xml, declaration names gb2312, header ignored")
        << QByteArray("application/xml; charset=utf-8") << xmlGb
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>") + rank + QStringLiteral("</a>");
    QTest::newRow("declaration in single quotes, blanks round =")
        << QByteArray("application/xml") << QByteArray("<?xml version='1.0' encoding = 'utf-8'?>") + rankUtf8
        << QStringLiteral("<?xml version='1.0' encoding = 'utf-8'?>") + rank;
    // The two bytes are the start of a three-byte UTF-8 character. Getting two characters back
    // shows that UTF-8 is neither taken from the header nor assumed for XML.
    QTest::newRow("application/xml without mark or declaration maps bytes")
        << QByteArray("application/xml; charset=utf-8") << rankUtf8.left(2)
        << QString::fromUtf16(u"\u00E6\u008E");
    QTest::newRow("image/svg+xml reads the body")
        << QByteArray("image/svg+xml; charset=iso-8859-1") << xmlGb
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>") + rank + QStringLiteral("</a>");
    QTest::newRow("application/xml-dtd reads the body")
        << QByteArray("application/xml-dtd") << xmlGb
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?><a>") + rank + QStringLiteral("</a>");
    QTest::newRow("empty body") << QByteArray("application/xml") << QByteArray() << QString();
}

void TestBodyDecode::decodeBody()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    // The leading :: is needed because the test slot of the same name hides the function. The
    // views carry explicit sizes, so zero bytes in UTF-16 bodies do not end them.
    QCOMPARE(::decodeBody(std::string_view(contentType.data(), contentType.size()),
                          std::string_view(body.data(), body.size())),
             expected);
}

QTEST_APPLESS_MAIN(TestBodyDecode)
#include "tst_bodydecode.moc"
