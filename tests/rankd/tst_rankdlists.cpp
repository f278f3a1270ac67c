// SPDX-License-Identifier: GPL-3.0-or-later
#include "ranklist.h"

#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using namespace rankd;

class TestRankdLists : public QObject
{
    Q_OBJECT

private slots:
    void badList_data();
    void badList();
    void acceptedForms_data();
    void acceptedForms();
    void unreadableFile();
    void largeListIsFoundThroughout();
};

void TestRankdLists::badList_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message"); // the whole message, file name "f.csv"

    QTest::newRow("rank not a number")
        << QByteArray("1,a.example\nten,b.example\n") << "f.csv:2: rank \"ten\" is not a whole number";
    QTest::newRow("negative rank") << QByteArray("-3,a.example\n")
                                   << "f.csv:1: rank \"-3\" is not a whole number";
    QTest::newRow("rank 0") << QByteArray("# c\n\n0,a.example\n") << "f.csv:3: rank 0: ranks start at 1";
    QTest::newRow("rank too large") << QByteArray("99999999999,a.example\n")
                                    << "f.csv:1: rank 99999999999 is too large";
    QTest::newRow("missing comma") << QByteArray("1,a.example\r\n2 b.example\r\n")
                                   << "f.csv:2: missing comma: expected \"rank,domain\", got \"2 b.example\"";
    QTest::newRow("empty domain") << QByteArray("1,a.example\n2,\n") << "f.csv:2: empty domain";
    QTest::newRow("empty rank") << QByteArray(",a.example\n") << "f.csv:1: rank \"\" is not a whole number";
    QTest::newRow("not a domain") << QByteArray("1,a example\n")
                                  << "f.csv:1: \"a example\" is not a domain name";
    QTest::newRow("URL instead of domain")
        << QByteArray("1,https://a.example/\n") << "f.csv:1: \"https://a.example/\" is not a domain name";
    QTest::newRow("row without comma after a header")
        << QByteArray("Rank,Domain,Extra\n1\n")
        << "f.csv:2: missing comma: expected \"rank,domain\", got \"1\"";
    QTest::newRow("too few fields for the header")
        << QByteArray("GlobalRank,TldRank,Domain\n1,1\n")
        << "f.csv:2: too few fields: expected rank and domain, got \"1,1\"";
    QTest::newRow("no rows") << QByteArray("rank,domain\n# nothing yet\n")
                             << "f.csv: no ranked domains in the list";
    QTest::newRow("empty file") << QByteArray() << "f.csv: no ranked domains in the list";
    QTest::newRow("binary junk") << QByteArray("\x01\x02,\x03\n", 5)
                                 << "f.csv:1: rank \"??\" is not a whole number";
}

void TestRankdLists::badList()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    try {
        RankList::parse(text.toStdString(), "f.csv");
        QFAIL("the list was accepted");
    } catch (const ListError& e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestRankdLists::acceptedForms_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("domain");
    QTest::addColumn<int>("rank"); // 0: not listed

    QTest::newRow("Tranco: no header")
        << QByteArray("1,google.com\n2,a.example") << QByteArray("a.example") << 2;
    QTest::newRow("header, comments, blank lines, CRLF")
        << QByteArray("\xEF\xBB\xBFrank,domain\r\n# note\r\n\r\n  7 , a.example \r\n")
        << QByteArray("a.example") << 7;
    QTest::newRow("Majestic columns")
        << QByteArray(
               "GlobalRank,TldRank,Domain,TLD,RefSubNets\n1,1,google.com,com,1\n2,1,a.example,example,1\n")
        << QByteArray("a.example") << 2;
    QTest::newRow("quoted fields") << QByteArray("\"3\",\"a.example\"\n") << QByteArray("a.example") << 3;
    QTest::newRow("duplicates keep the best rank")
        << QByteArray("9,a.example\n4,A.Example.\n6,a.example\n") << QByteArray("a.example") << 4;
    QTest::newRow("upper case and trailing dot stored as normal")
        << QByteArray("5,WWW.A.EXAMPLE.\n") << QByteArray("www.a.example") << 5;
    QTest::newRow("IDN in UTF-8 stored as punycode")
        << QByteArray("1,a.example\n8,bücher.de\n3,xn--bcher-kva.de\n") << QByteArray("xn--bcher-kva.de")
        << 3;
    QTest::newRow("IDN alone") << QByteArray("8,Bücher.de\n") << QByteArray("xn--bcher-kva.de") << 8;
    QTest::newRow("prefix of a listed name") << QByteArray("1,a.example\n") << QByteArray("a.exampl") << 0;
}

void TestRankdLists::acceptedForms()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, domain);
    QFETCH(int, rank);
    const auto list = RankList::parse(text.toStdString(), "f.csv");
    const auto found = list.find(domain.toStdString());
    QCOMPARE(found.value_or(0), std::uint32_t(rank));
}

void TestRankdLists::unreadableFile()
{
    QTemporaryDir dir;
    const std::filesystem::path missing = dir.filePath("missing.csv").toStdString();
    try {
        RankList::load(missing);
        QFAIL("a missing file was accepted");
    } catch (const ListError& e) {
        QCOMPARE(QString::fromUtf8(e.what()),
                 QString::fromStdString(missing.string()) + ": cannot open: No such file or directory");
    }
    try {
        RankList::load(dir.path().toStdString());
        QFAIL("a directory was accepted");
    } catch (const ListError& e) {
        QVERIFY2(QByteArray(e.what()).startsWith(dir.path().toUtf8() + ": cannot"), e.what());
    }
}

// Enough rows that the index wraps and collides; every row must still be found with its own rank.
void TestRankdLists::largeListIsFoundThroughout()
{
    QTemporaryDir dir;
    const auto path = dir.filePath("big.csv").toStdString();
    constexpr std::uint32_t rows = 50000;
    {
        std::ofstream out(path);
        for (std::uint32_t i = 1; i <= rows; ++i)
            out << i << ",site" << i << ".example\n";
    }
    const auto list = RankList::load(path);
    QCOMPARE(list.size(), std::size_t(rows));
    for (std::uint32_t i = 1; i <= rows; ++i) {
        const auto rank = list.find("site" + std::to_string(i) + ".example");
        if (rank != i)
            QFAIL(qPrintable(QStringLiteral("row %1 found as %2").arg(i).arg(rank.value_or(0))));
    }
    QVERIFY(!list.find("site0.example"));
    QVERIFY(!list.find("site50001.example"));
}

QTEST_APPLESS_MAIN(TestRankdLists)
#include "tst_rankdlists.moc"
