// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/rankcut.h"

#include <QTest>

namespace {
// The reply of the service for one domain, around the elements the cuts read.
QString reply(const QString& elements)
{
    // Outside the elements, this frame holds no />, TEXT, SOURCE= or RANK= and neither element
    // name, so what a row passes in alone decides the result.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                          "<ALEXA VER=\"0.9\" URL=\"site.example/\" HOME=\"0\" AID=\"=\">\r\n<SD>") +
           elements + QStringLiteral("</SD>\r\n</ALEXA>\r\n");
}

// The blank between the closing quote of TEXT and SOURCE= matters: the world cut ends right before
// SOURCE=, and with TEXT= and the quotes gone it leaves "1234 ", blank included.
const QString Popularity = QStringLiteral(R"(<POPULARITY URL="site.example/" TEXT="1234" SOURCE="panel"/>)");
// REACH has a RANK= of its own with another number, so a cut that took the wrong RANK= would show
// 1100 instead of 567.
const QString Reach = QStringLiteral(R"(<REACH RANK="1100"/>)");
const QString Country = QStringLiteral(R"(<COUNTRY CODE="US" NAME="United States" RANK="567"/>)");

QString ranked(const QString& domain, const QString& world, const QString& country)
{
    // Each label brings two blanks of its own, so a world rank passed as cut, "1234 ", stands
    // three blanks before the second label.
    return domain + QStringLiteral("  世界排名:") + world + QStringLiteral("  中国排名:") + country;
}
QString unranked(const QString& domain)
{
    return domain + QStringLiteral("  暂无排行信息");
}
} // namespace

// Each row gives a domain line, a reply and the whole line ::resultLine() must build from them.
// The rows show that COUNTRY CODE= alone decides between a ranked and an unranked line; a missing
// world rank just leaves its place empty.
class TestRankCut : public QObject
{
    Q_OBJECT
private slots:
    void resultLine_data();
    void resultLine();
};

void TestRankCut::resultLine_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");
    const QString d = QStringLiteral("site.example");

    QTest::newRow("worked example: three blanks after the world rank")
        << d << reply(Popularity + Reach + Country)
        << QStringLiteral("site.example  世界排名:1234   中国排名:567");
    QTest::newRow("failed fetch (empty reply)") << d << QString() << unranked(d);
    QTest::newRow("popularity without country: world rank not shown")
        << d << reply(Popularity + Reach) << unranked(d);
    QTest::newRow("country without popularity: empty world rank")
        << d << reply(Reach + Country) << ranked(d, "", "567");
    QTest::newRow("neither element") << d << reply(Reach) << unranked(d);

    // Without SOURCE=, or with it ahead of TEXT, the length from TEXT to SOURCE= is negative, and
    // the world rank comes out empty.
    QTest::newRow("no SOURCE= after POPULARITY")
        << d << reply(R"(<POPULARITY URL="site.example/" TEXT="1234"/>)" + Country) << ranked(d, "", "567");
    QTest::newRow("SOURCE= before TEXT")
        << d << reply(R"(<POPULARITY URL="site.example/" SOURCE="panel" TEXT="1234"/>)" + Country)
        << ranked(d, "", "567");
    // A missing TEXT has position 0, which counts as 1 while the length stays the full position of
    // SOURCE=. The cut therefore starts at POPULARITY and includes the S.
    QTest::newRow("no TEXT: from POPULARITY to the S of SOURCE=")
        << d << reply(R"(<POPULARITY URL="site.example/" SOURCE="panel"/><COUNTRY CODE="US" RANK="567"/>)")
        << ranked(d, "POPULARITY URL=site.example/ S", "567");
    QTest::newRow("TEXT and SOURCE= before POPULARITY are not used")
        << d << (R"(<X SOURCE="a" TEXT="9"/>)" + reply(Popularity + Country)) << ranked(d, "1234 ", "567");

    // remove() works on the whole reply and takes the /> of POPULARITY too; the world rank
    // survives because its cut ends at SOURCE=.
    QTest::newRow("no /> after COUNTRY CODE=")
        << d << reply(Popularity + R"(<COUNTRY CODE="US" RANK="567"></COUNTRY>)").remove("/>")
        << ranked(d, "1234 ", "");
    QTest::newRow("RANK= after />") << d
                                    << reply(Popularity +
                                             R"(<COUNTRY CODE="US" NAME="United States"/><X RANK="567"/>)")
                                    << ranked(d, "1234 ", "");
    QTest::newRow("no RANK=: from COUNTRY CODE= to the / of />")
        << d << reply(Popularity + R"(<COUNTRY CODE="US" NAME="United States"/>)")
        << ranked(d, "1234 ", "COUNTRY CODE=US NAME=United States/");
    QTest::newRow("RANK= before COUNTRY CODE= is not used")
        << d << reply(Popularity + R"(<REACH RANK="1100"/><COUNTRY CODE="US" RANK="567"/>)")
        << ranked(d, "1234 ", "567");
    QTest::newRow("reply ends right after />") << d << (Popularity + Country) << ranked(d, "1234 ", "567");
    QTest::newRow("several COUNTRY elements: the first, whatever its code")
        << d
        << reply(Popularity + R"(<COUNTRY CODE="GB" NAME="United Kingdom" RANK="89"/>)" +
                 R"(<COUNTRY CODE="CN" NAME="China" RANK="4"/>)")
        << ranked(d, "1234 ", "89");

    QTest::newRow("lower-case keywords do not match")
        << d << reply(R"(<popularity url="x/" text="1" source="p"/><country code="US" rank="5"/>)")
        << unranked(d);
    QTest::newRow("lower-case popularity with a COUNTRY")
        << d << reply(R"(<popularity url="x/" text="1" source="p"/>)" + Country) << ranked(d, "", "567");
    QTest::newRow("other blanks in COUNTRY CODE= do not match")
        << d << reply(Popularity + R"(<COUNTRY  CODE="US" RANK="567"/>)") << unranked(d);
    QTest::newRow("ranks stay text, not numbers")
        << d << reply(R"(<POPULARITY TEXT="00,12a" SOURCE="p"/><COUNTRY CODE="US" RANK=" 7 "/>)")
        << ranked(d, "00,12a ", " 7 ");

    QTest::newRow("empty domain line, unranked")
        << QString() << QString() << QStringLiteral("  暂无排行信息");
    QTest::newRow("empty domain line, ranked")
        << QString() << reply(Popularity + Country) << QStringLiteral("  世界排名:1234   中国排名:567");
    // The blank typed after the domain and the two of the label add up to three.
    QTest::newRow("domain shown as typed")
        << QStringLiteral(" 例子.example ") << QString() << QStringLiteral(" 例子.example   暂无排行信息");
}

void TestRankCut::resultLine()
{
    QFETCH(QString, domain);
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name means this test slot, which takes
    // no arguments.
    QCOMPARE(::resultLine(domain, reply), expected);
}

QTEST_APPLESS_MAIN(TestRankCut)
#include "tst_rankcut.moc"
