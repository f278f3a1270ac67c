// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/model/linerules.h"

#include <QTest>

using textview::normaliseLineBreaks;

// What ends a line, whatever brings the text in.
class TestLineRules : public QObject
{
    Q_OBJECT

private slots:
    void lineBreaks_data();
    void lineBreaks();
};

void TestLineRules::lineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("crlf") << u"a\r\nb\r\n"_qs << u"a\nb\n"_qs;
    QTest::newRow("lone cr") << u"a\rb\r"_qs << u"a\nb\n"_qs;
    QTest::newRow("lone lf") << u"a\nb"_qs << u"a\nb"_qs;
    QTest::newRow("lf cr is two") << u"a\n\rb"_qs << u"a\n\nb"_qs;
    QTest::newRow("cr cr lf") << u"\r\r\n"_qs << u"\n\n"_qs;
    QTest::newRow("crlf crlf") << u"\r\n\r\n"_qs << u"\n\n"_qs;
    QTest::newRow("cr at the very end") << u"a\r"_qs << u"a\n"_qs;
    // Only CR, LF and CR LF end a line: the Unicode separators stay characters of their line.
    QTest::newRow("line and paragraph separators") << u"a\u2028b\u2029c"_qs << u"a\u2028b\u2029c"_qs;
    QTest::newRow("separators beside breaks") << u"a\u2028\r\nb\r\u2029"_qs << u"a\u2028\nb\n\u2029"_qs;
    QTest::newRow("next line and form feed") << u"a\u0085b\u000cc\u000bd"_qs << u"a\u0085b\u000cc\u000bd"_qs;
    QTest::newRow("empty") << QString() << QString();
}

void TestLineRules::lineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(normaliseLineBreaks(text), expected);
}

QTEST_GUILESS_MAIN(TestLineRules)
#include "tst_linerules.moc"
