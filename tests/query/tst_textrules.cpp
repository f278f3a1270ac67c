// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/textrules.h"

#include <QTest>

// Pins down four text helpers that share one way of counting: positions start at 1, and 0 means
// the keyword was not found. A position from pos() can go straight into copy() or rest(), so their
// rows also cover what happens when it is 0. Text that is missing or out of range gives an empty
// or shortened result, not an error. Each slot compares one call with the row its _data function
// supplied.
class TestTextRules : public QObject
{
    Q_OBJECT
private slots:
    void pos_data();
    void pos();
    void copy_data();
    void copy();
    void removeAll_data();
    void removeAll();
    void rest_data();
    void rest();
};

void TestTextRules::pos_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("first character is 1") << "ab"
                                          << "abab" << 1;
    QTest::newRow("first of several") << "b"
                                      << "abab" << 2;
    QTest::newRow("absent") << "x"
                            << "abab" << 0;
    QTest::newRow("empty text") << "a"
                                << "" << 0;
    // The lower-case text at 1 is passed over, so the match is at 6: four letters and a blank come
    // before it.
    QTest::newRow("case-sensitive") << "TEXT"
                                    << "text TEXT" << 6;
    QTest::newRow("keyword longer than text") << "abc"
                                              << "ab" << 0;
    // Each of the two Chinese characters is one UTF-16 unit, which puts X at 3; counted in UTF-8
    // bytes it would be at 7.
    QTest::newRow("counts UTF-16 units") << "X" << QString::fromUtf8("排名X") << 3;
    QTest::newRow("at the very end") << "/>"
                                     << "a/>" << 2;
}

void TestTextRules::pos()
{
    QFETCH(QString, keyword);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(textrules::pos(keyword, text), expected);
}

void TestTextRules::copy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("expected");
    QTest::newRow("middle") << "abcdef" << 2 << 3 << "bcd";
    // The start is raised to 1 without shortening the count: three characters from 0 give abc,
    // where a window clipped at the front would give ab. The cuts for a missing keyword depend on
    // this.
    QTest::newRow("start 0 counts as 1, count kept") << "abcdef" << 0 << 3 << "abc";
    QTest::newRow("negative start, count kept") << "abcdef" << -5 << 2 << "ab";
    QTest::newRow("start past end") << "abc" << 4 << 1 << "";
    QTest::newRow("start at last") << "abc" << 3 << 5 << "c";
    // A keyword that ends a cut but is missing or comes too early makes the count negative, so
    // this must give an empty text and not the rest of the string.
    QTest::newRow("negative count") << "abc" << 1 << -1 << "";
    QTest::newRow("zero count") << "abc" << 1 << 0 << "";
    QTest::newRow("count past end is clipped") << "abc" << 2 << 100 << "bc";
    QTest::newRow("empty text") << "" << 1 << 1 << "";
}

void TestTextRules::copy()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QString, expected);
    // QString treats null and empty as equal, so either passes where a row expects "".
    QCOMPARE(textrules::copy(text, start, count), expected);
}

void TestTextRules::removeAll_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("expected");
    QTest::newRow("every occurrence") << "\"1\"2\""
                                      << "\""
                                      << "12";
    // The search goes on after the removed text: the first two letters go, and the single a left
    // over is no match.
    QTest::newRow("no overlap: aaa minus aa") << "aaa"
                                              << "aa"
                                              << "a";
    QTest::newRow("no overlap: abcbc minus bcb") << "abcbc"
                                                 << "bcb"
                                                 << "ac";
    // Taking out the inner RANK= joins RA and NK= into a new RANK=, which stays because the text
    // is passed over once. A loop that searched again from the start would leave nothing.
    QTest::newRow("reformed occurrence stays") << "RARANK=NK="
                                               << "RANK="
                                               << "RANK=";
    QTest::newRow("reformed TEXT= stays") << "TETEXT=XT=5"
                                          << "TEXT="
                                          << "TEXT=5";
    QTest::newRow("absent") << "abc"
                            << "x"
                            << "abc";
    QTest::newRow("whole text") << "TEXT="
                                << "TEXT="
                                << "";
    QTest::newRow("empty text") << ""
                                << "a"
                                << "";
    QTest::newRow("case-sensitive") << "text=TEXT=1"
                                    << "TEXT="
                                    << "text=1";
}

void TestTextRules::removeAll()
{
    QFETCH(QString, text);
    QFETCH(QString, keyword);
    QFETCH(QString, expected);
    QCOMPARE(textrules::removeAll(text, keyword), expected);
}

void TestTextRules::rest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<QString>("expected");
    QTest::newRow("from 1 is all") << "abc" << 1 << "abc";
    QTest::newRow("from last") << "abc" << 3 << "c";
    QTest::newRow("past end") << "abc" << 4 << "";
    // With a keyword that pos() did not find, the whole text is kept instead of none of it.
    QTest::newRow("0 (keyword absent) is all") << "abc" << 0 << "abc";
}

void TestTextRules::rest()
{
    QFETCH(QString, text);
    QFETCH(int, from);
    QFETCH(QString, expected);
    QCOMPARE(textrules::rest(text, from), expected);
}

QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
