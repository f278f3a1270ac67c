// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/linebreaks.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

#include <functional>
#include <vector>

namespace {

constexpr char16_t ideograph = u'中';

// Compares the breaks of many texts with those of Qt's QTextBoundaryFinder, with one buffer for all.
class BreakComparison
{
public:
    // "" when both agree, else the text and the first position where they differ.
    QString mismatch(QStringView text)
    {
        linebreaks::opportunities(text, m_ours);
        if (m_ours.size() != size_t(text.size()))
            return u"'%1': %2 marks for %3 characters"_qs.arg(text).arg(m_ours.size()).arg(text.size());
        if (!m_ours.empty() && m_ours[0])
            return u"'%1': a break before the first character"_qs.arg(text);
        m_buffer.resize(size_t(text.size()) + 1);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text, m_buffer.data(),
                                   qsizetype(m_buffer.size()));
        for (qsizetype i = 1; i < text.size(); ++i) {
            finder.setPosition(i);
            if (finder.isAtBoundary() != m_ours[size_t(i)]) {
                return u"'%1' (%2) before position %3: Qt %4, here %5"_qs.arg(text, codes(text))
                    .arg(i)
                    .arg(finder.isAtBoundary() ? u"breaks"_qs : u"does not break"_qs,
                         m_ours[size_t(i)] ? u"breaks"_qs : u"does not break"_qs);
            }
        }
        return {};
    }

private:
    static QString codes(QStringView text)
    {
        QStringList list;
        for (QChar c : text)
            list << QString::number(c.unicode(), 16);
        return list.join(u' ');
    }

    std::vector<bool> m_ours;
    std::vector<unsigned char> m_buffer;
};

// Calls `check` with every text of `length` characters over `alphabet`; stops at the first that
// `check` rejects and returns its message.
QString forAllTexts(const QString& alphabet, int length, const std::function<QString(QStringView)>& check)
{
    std::vector<int> digits(size_t(length), 0);
    QString text(length, alphabet[0]);
    for (;;) {
        const QString failure = check(text);
        if (!failure.isEmpty())
            return failure;
        int k = length - 1;
        while (k >= 0 && digits[size_t(k)] == alphabet.size() - 1) {
            digits[size_t(k)] = 0;
            text[k] = alphabet[0];
            --k;
        }
        if (k < 0)
            return {};
        text[k] = alphabet[++digits[size_t(k)]];
    }
}

QString coveredAscii()
{
    QString chars;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        chars += QChar(c);
    return chars;
}

} // namespace

// Break opportunities of domain-list text compared with Qt's own line breaking, which the view's
// layout uses: exhaustively for short texts, then for random domain-like ones.
class TestLineBreaks : public QObject
{
    Q_OBJECT

private slots:
    void covered_data();
    void covered();
    void knownBreaks_data();
    void knownBreaks();
    void allShortTexts_data();
    void allShortTexts();
    void randomTexts_data();
    void randomTexts();
};

void TestLineBreaks::covered_data()
{
    QTest::addColumn<int>("c");
    QTest::addColumn<bool>("covered");

    QTest::newRow("space") << 0x20 << false;
    QTest::newRow("exclamation mark") << 0x21 << true;
    QTest::newRow("tilde") << 0x7E << true;
    QTest::newRow("delete") << 0x7F << false;
    QTest::newRow("tab") << 0x09 << false;
    QTest::newRow("no-break space") << 0xA0 << false;
    QTest::newRow("before the ideographs") << 0x4DFF << false;
    QTest::newRow("first ideograph") << 0x4E00 << true;
    QTest::newRow("last ideograph") << 0x9FFF << true;
    QTest::newRow("after the ideographs") << 0xA000 << false;
    QTest::newRow("full-width full stop") << 0x3002 << false;
    QTest::newRow("high surrogate") << 0xD83D << false;
}

void TestLineBreaks::covered()
{
    QFETCH(int, c);
    QFETCH(bool, covered);
    QCOMPARE(linebreaks::isCovered(char16_t(c)), covered);
}

void TestLineBreaks::knownBreaks_data()
{
    QTest::addColumn<QString>("text");
    // '|' before each character the line may wrap before.
    QTest::addColumn<QString>("marked");

    QTest::newRow("one character") << u"a"_qs << u"a"_qs;
    QTest::newRow("after a hyphen") << u"my-site.com"_qs << u"my-|site.com"_qs;
    QTest::newRow("hyphen before a digit") << u"a-1"_qs << u"a-1"_qs;
    QTest::newRow("after a slash") << u"a/b/c"_qs << u"a/|b/|c"_qs;
    QTest::newRow("ideographs") << u"ab中国cd"_qs << u"ab|中|国|cd"_qs;
    QTest::newRow("ideograph before a percent sign") << u"中%"_qs << u"中%"_qs;
    QTest::newRow("before an opening parenthesis") << u"a(b)c"_qs << u"a(b)c"_qs;
    QTest::newRow("after a closing parenthesis") << u"(b)c"_qs << u"(b)c"_qs;
    QTest::newRow("after a closing brace") << u"{b}c"_qs << u"{b}|c"_qs;
    QTest::newRow("after a vertical bar") << u"a|b"_qs << u"a||b"_qs;
    QTest::newRow("question mark") << u"a?b=c"_qs << u"a?|b=c"_qs;
    // A number keeps its separators together, but only once the number machine has seen its start:
    // the first character of a text never starts a number.
    QTest::newRow("number inside") << u"a1.2/3"_qs << u"a1.2/3"_qs;
    QTest::newRow("number at the start") << u"1/2"_qs << u"1/|2"_qs;
    QTest::newRow("number after a letter, slash") << u"a1/2"_qs << u"a1/2"_qs;
    QTest::newRow("number then a letter") << u"a1/b"_qs << u"a1/|b"_qs;
    QTest::newRow("prefix and suffix") << u"a$1.5%b"_qs << u"a$1.5%b"_qs;
    QTest::newRow("number ended by a hyphen") << u"x1/2-3"_qs << u"x1/2-3"_qs;
    QTest::newRow("math symbol in a number") << u"x1=2"_qs << u"x1=2"_qs;
}

void TestLineBreaks::knownBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, marked);

    std::vector<bool> breaks;
    linebreaks::opportunities(text, breaks);
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (breaks[size_t(i)])
            result += u'|';
        result += text[i];
    }
    QCOMPARE(result, marked);
    // The table above is Qt's reading too.
    QCOMPARE(BreakComparison().mismatch(text), QString());
}

void TestLineBreaks::allShortTexts_data()
{
    QTest::addColumn<QString>("alphabet");
    QTest::addColumn<int>("maxLength");

    QTest::newRow("all covered ASCII and an ideograph") << coveredAscii() + QChar(ideograph) << 3;
    // One character of each line break class that occurs, and of each class in numbers.
    QTest::newRow("each class") << u"a1./-()}$%+\"!|=_:中"_qs << 5;
    QTest::newRow("numbers") << u"a1.-()%$/中"_qs << 6;
}

void TestLineBreaks::allShortTexts()
{
    QFETCH(QString, alphabet);
    QFETCH(int, maxLength);

    BreakComparison comparison;
    const auto check = [&comparison](QStringView text) {
        return comparison.mismatch(text);
    };
    for (int length = 0; length <= maxLength; ++length) {
        const QString failure = length == 0 ? check(QStringView()) : forAllTexts(alphabet, length, check);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

void TestLineBreaks::randomTexts_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("longestNumber");
    QTest::addColumn<int>("texts");

    QTest::newRow("domain-like") << 40 << 3 << 100000;
    // Numbers with separators inside that run over the 64 characters of one word of bits.
    QTest::newRow("long, long numbers") << 300 << 90 << 20000;
}

void TestLineBreaks::randomTexts()
{
    QFETCH(int, maxLength);
    QFETCH(int, longestNumber);
    QFETCH(int, texts);

    // Runs of one kind each: letters, digits, punctuation, ideographs, numbers with separators, as
    // domains, URLs and figures have them.
    const QString letters = u"abcxyzQ_"_qs;
    const QString digits = u"0123456789"_qs;
    const QString punctuation = u".-/:?=&%$+#@!~,;()[]{}|\"'<>\\^`*"_qs;
    const QString ideographs = u"中国网站北京在线一龥"_qs;
    const QString number = u"0123456789.,/:"_qs;
    const QString ascii = coveredAscii();

    QRandomGenerator random(20240611);
    BreakComparison comparison;
    for (int n = 0; n < texts; ++n) {
        const int length = 1 + int(random.bounded(quint32(maxLength)));
        QString text;
        while (text.size() < length) {
            const quint32 kind = random.bounded(100);
            const QString& pool = kind < 30   ? letters
                                  : kind < 50 ? digits
                                  : kind < 75 ? punctuation
                                  : kind < 85 ? number
                                  : kind < 95 ? ideographs
                                              : ascii;
            const int longest = kind < 50 ? 6 : kind < 75 ? 3 : kind < 85 ? longestNumber : 6;
            const int run = 1 + int(random.bounded(quint32(longest)));
            for (int k = 0; k < run && text.size() < length; ++k)
                text += pool[int(random.bounded(quint32(pool.size())))];
        }
        const QString failure = comparison.mismatch(text);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
}

QTEST_APPLESS_MAIN(TestLineBreaks)
#include "tst_linebreaks.moc"
