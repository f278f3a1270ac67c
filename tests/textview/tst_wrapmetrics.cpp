// SPDX-License-Identifier: GPL-3.0-or-later
#include "looks/fonts.h"
#include "looks/skin.h"
#include "testapplication.h"
#include "textview/layout/rowwrap.h"
#include "textview/layout/wrapmetrics.h"

#include <QFontInfo>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTextOption>

#include <functional>
#include <map>
#include <vector>

using rowwrap::AdvanceTable;
using rowwrap::Count;
using rowwrap::Fixed;

namespace {

// Every covered ASCII character 1 px wide, a few ideographs 2 px; 'x' not measured yet and 'y' complex.
AdvanceTable pixelTable()
{
    // Advances are in 1/64 px, so 64 is one pixel and 128 two. 'x' is skipped and therefore stays
    // unknown, as does any ideograph not in the list below, such as '龥', which notCounted() relies
    // on.
    AdvanceTable table;
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        if (c != u'x')
            table.setAdvance(c, c == u'y' ? AdvanceTable::complex : 64);
    }
    for (QChar c : u"中国网站北京在线"_qs)
        table.setAdvance(c.unicode(), 128);
    return table;
}

// The rows Qt's layout gives `line`, laid out as QPlainTextDocumentLayout does, and where each starts.
std::vector<int> qtRowStarts(const QString& line, const QFont& font, qreal width)
{
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    std::vector<int> starts;
    layout.beginLayout();
    for (;;) {
        QTextLine row = layout.createLine();
        if (!row.isValid())
            break;
        // The width is what makes Qt fill the row, so it must be set before the next createLine(),
        // which goes on where this row ended.
        row.setLineWidth(width);
        starts.push_back(row.textStart());
    }
    layout.endLayout();
    return starts;
}

QString joined(const std::vector<int>& numbers)
{
    QStringList list;
    for (int n : numbers)
        list << QString::number(n);
    return list.join(u' ');
}

// Lines of one kind, made from a seeded generator.
using LineMaker = std::function<QString(QRandomGenerator&)>;

// The pool must not be empty. Every draw comes from the generator handed in, so a seed always
// gives the same lines.
QString pick(QRandomGenerator& random, const QString& pool)
{
    return pool[int(random.bounded(quint32(pool.size())))];
}

QString run(QRandomGenerator& random, const QString& pool, int minLength, int maxLength)
{
    // Both ends are included: 1 to 6 draws from six lengths, and a minimum of 0 may give an empty
    // text.
    QString text;
    const int length = minLength + int(random.bounded(quint32(maxLength - minLength + 1)));
    for (int i = 0; i < length; ++i)
        text += pick(random, pool);
    return text;
}

const QString letters = u"abcdefghijklmnopqrstuvwxyz"_qs;
const QString digits = u"0123456789"_qs;
const QString ideographs = u"中国网站北京在线商城科技一龥"_qs;

// Domains of 20 to 35 characters, one in fifty with Chinese characters, as bench_import makes them.
QString realisticDomain(QRandomGenerator& random)
{
    static const char* const tlds[] = {".com", ".cn", ".net", ".org", ".com.cn", ".info", ".co.uk", ".de"};
    static const QString chinese[] = {u"中国"_qs, u"网站"_qs, u"北京"_qs, u"在线"_qs, u"商城"_qs, u"科技"_qs};
    const int length = 20 + int(random.bounded(16));
    const QString tld = QString::fromLatin1(tlds[random.bounded(int(std::size(tlds)))]);
    QString line = random.bounded(4) == 0 ? u"www."_qs : QString();
    if (random.bounded(50) == 0)
        line += chinese[random.bounded(int(std::size(chinese)))];
    while (line.size() + tld.size() < length) {
        const quint32 r = random.bounded(40);
        // Of 40 values 26 are letters, 10 digits and 2 hyphens; the last two, 38 and 39, fall back
        // to letters, 'm' and 'n'.
        line += r < 26   ? QChar(u'a' + r)
                : r < 36 ? QChar(u'0' + r - 26)
                : r < 38 ? QChar(u'-')
                         : QChar(u'a' + r % 26);
    }
    return line + tld;
}

QString hyphenatedName(QRandomGenerator& random)
{
    QString line;
    // 2 to 13 labels of up to 14 characters, joined by a hyphen twice as often as by a dot, so
    // lines range from a part of a row to many rows.
    const int labels = 2 + int(random.bounded(12));
    for (int i = 0; i < labels; ++i) {
        if (i > 0)
            line += random.bounded(3) == 0 ? u'.' : u'-';
        line += run(random, letters + digits, 1, 14);
    }
    return line;
}

QString numbersAndPunctuation(QRandomGenerator& random)
{
    QString line;
    // Digits and punctuation in turn or repeated, for the places where a break depends on both
    // neighbours, such as a hyphen or slash within a number.
    const int runs = 1 + int(random.bounded(10));
    for (int i = 0; i < runs; ++i)
        line +=
            random.bounded(2) ? run(random, digits, 1, 6) : run(random, u".-/:,%$()+=[]{}|!?#'\""_qs, 1, 3);
    return line;
}

QString url(QRandomGenerator& random)
{
    QString line = random.bounded(2) ? u"https://"_qs : u"http://"_qs;
    line += hyphenatedName(random);
    const int segments = int(random.bounded(4));
    for (int i = 0; i < segments; ++i)
        line += u'/' + run(random, letters + digits + u"_-."_qs, 1, 10);
    if (random.bounded(2)) {
        line += u'?';
        // One to three parameters, with '&' before all but the first. A value may be empty, which
        // puts '=' right next to '&', '#' or the end.
        const int parameters = 1 + int(random.bounded(3));
        for (int i = 0; i < parameters; ++i)
            line += (i ? u"&"_qs : QString()) + run(random, letters, 1, 5) + u'=' +
                    run(random, letters + digits, 0, 8);
    }
    if (random.bounded(4) == 0)
        line += u'#' + run(random, letters, 1, 6);
    return line;
}

QString withIdeographs(QRandomGenerator& random)
{
    QString line;
    const int runs = 1 + int(random.bounded(8));
    for (int i = 0; i < runs; ++i) {
        switch (random.bounded(4)) {
        case 0:
            line += run(random, ideographs, 1, 6);
            break;
        case 1:
            // Any ideograph at all, most of them met only once.
            line += QChar(char16_t(0x4E00 + random.bounded(0x9FFF - 0x4E00 + 1)));
            break;
        case 2:
            line += run(random, letters + digits, 1, 8);
            break;
        default:
            line += run(random, u".-/:%()"_qs, 1, 2);
            break;
        }
    }
    return line;
}

QString longWord(QRandomGenerator& random)
{
    // Words with no place to break inside, for rows that have to be cut anywhere, again and again.
    return random.bounded(4) ? run(random, letters, 30, 400) : run(random, digits, 30, 200);
}

// Longer than Qt's longest script item (4096 characters), which then ends inside a word.
QString veryLong(QRandomGenerator& random)
{
    QString line;
    // The loop stops after the piece that passes 4100, so the line is always over 4096 and usually
    // ends some way beyond.
    while (line.size() < 4100)
        line += random.bounded(3) ? hyphenatedName(random) : run(random, letters, 100, 900);
    return line;
}

QString anyAscii(QRandomGenerator& random)
{
    QString all;
    for (char16_t c = 0x21; c < 0x7F; ++c)
        all += QChar(c);
    return run(random, all, 1, 60);
}

struct Kind
{
    // The name is also the key sameAsQt() counts declined lines under, and "realistic" is looked
    // up there by its text, so the two must be changed together.
    const char* name;
    LineMaker make;
    int lines;
};

const std::vector<Kind>& kinds()
{
    // The order and the numbers matter for repeating a failure: sameAsQt() runs through the kinds
    // with one generator, so a change to one kind gives those after it other lines.
    static const std::vector<Kind> all = {
        {"realistic", realisticDomain, 3000},
        {"hyphenated", hyphenatedName, 600},
        {"numbers", numbersAndPunctuation, 600},
        {"urls", url, 600},
        {"ideographs", withIdeographs, 600},
        {"long words", longWord, 150},
        {"very long", veryLong, 2},
        {"any ASCII", anyAscii, 600},
    };
    return all;
}

} // namespace

// Row counts from measured advances against Qt's own layout of the same lines, for the window's font
// and others, at the window's width and others.
class TestWrapMetrics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void countRows_data();
    void countRows();
    void notCounted_data();
    void notCounted();
    void advanceTable();
    void sameAsQt_data();
    void sameAsQt();

private:
    // The list's wrap width in the window: the box, less its frame, the scroll bar and the margins.
    qreal m_windowWidth = 0;
};

void TestWrapMetrics::initTestCase()
{
    SkinData skin;
    // The bar is measured while the skin is active and after it is polished, so that its size hint
    // is the one of the skinned bar. The width has to be known before sameAsQt_data() makes its
    // rows.
    skin.setActive(true);
    QScrollBar bar(Qt::Vertical);
    bar.ensurePolished();
    m_windowWidth = 221 - 2 - bar.sizeHint().width() - 8;
    skin.setActive(false);
    QVERIFY(m_windowWidth > 100);
}

void TestWrapMetrics::countRows_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("rowStarts");

    // Even an empty line takes one row, which leaves 0 free to mean that a line was not counted.
    QTest::newRow("empty line") << QString() << 10 << QList<int>{0};
    QTest::newRow("word that fits") << u"abcdefg"_qs << 10 << QList<int>{0};
    QTest::newRow("word that fills the row") << u"abcdefghij"_qs << 10 << QList<int>{0};
    // "abcdefg-" takes 8 px and "hijk" would make it 12, so the break goes after the hyphen, at 8.
    QTest::newRow("next word to the next row") << u"abcdefg-hijk"_qs << 10 << QList<int>{0, 8};
    QTest::newRow("words while they fit") << u"ab-cd-ef-gh-ij-kl"_qs << 10 << QList<int>{0, 9};
    // "abc/defgh/" is exactly 10 px and still fits: a row may be filled to its last unit.
    QTest::newRow("after a slash") << u"abc/defgh/ijk"_qs << 10 << QList<int>{0, 10};
    // A word wider than a row is cut anywhere; what is left of it starts the next row as a word.
    QTest::newRow("word wider than a row") << u"abcdefghijklmnopqrstuvw"_qs << 10 << QList<int>{0, 10, 20};
    // The cut at 10 leaves "kl-", and "mn" follows it on the same row, 5 px in all. The rest of a
    // cut word doesn't get a row for itself.
    QTest::newRow("rest of a cut word joins the next") << u"abcdefghijkl-mn"_qs << 10 << QList<int>{0, 10};
    // The wide word doesn't fill up the row after "ab-": it starts a new one at 3 and is cut there
    // after 10 characters, at 13.
    QTest::newRow("wide word after a short one") << u"ab-cdefghijklmnop"_qs << 10 << QList<int>{0, 3, 13};
    // Each ideograph is a word of its own, 2 px wide.
    QTest::newRow("ideographs") << u"中国网站北京在线"_qs << 10 << QList<int>{0, 5};
    // Six letters and two ideographs make 6 + 4 = 10 px, so the third ideograph, at 8, starts the
    // next row.
    QTest::newRow("ideographs after letters") << u"abcdef中国网站"_qs << 10 << QList<int>{0, 8};
    // No break inside a number, not even after its hyphen.
    QTest::newRow("number") << u"ab12.34/56-7"_qs << 10 << QList<int>{0, 10};
    QList<int> everyTenth;
    for (int start = 0; start < 140; start += 10)
        everyTenth << start;
    // 140 characters in 70 words of 2 px, five to a row, give 14 rows. The places to break reach
    // well beyond the first 64 characters.
    QTest::newRow("longer than a word of bits") << u"a-"_qs.repeated(70) << 10 << everyTenth;
    // A row takes at least one character however narrow it is; otherwise the count would never get
    // to the end of the line.
    QTest::newRow("zero width: a character a row") << u"ab-c"_qs << 0 << QList<int>{0, 1, 2, 3};
}

void TestWrapMetrics::countRows()
{
    QFETCH(QString, line);
    QFETCH(int, width);
    QFETCH(QList<int>, rowStarts);

    // The vector starts with leftovers, so count() must replace what is in it and not append to
    // it.
    std::vector<int> starts = {7, 7, 7};
    const Count count = rowwrap::RowCounter().count(line, pixelTable(), width * 64, &starts);
    QCOMPARE(count.rows, int(rowStarts.size()));
    QCOMPARE(count.unmeasured, u'\0');
    QCOMPARE(QList<int>(starts.begin(), starts.end()), rowStarts);
    // The list of starts is optional, and leaving it out must not change the number of rows.
    QCOMPARE(rowwrap::RowCounter().count(line, pixelTable(), width * 64).rows, int(rowStarts.size()));
}

void TestWrapMetrics::notCounted_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("unmeasured");

    // A line that can't be counted gives 0 rows, and `unmeasured` names the character whose
    // advance is missing. It is 0 when measuring wouldn't help.
    QTest::newRow("unmeasured") << u"abxcd"_qs << int(u'x');
    QTest::newRow("first unmeasured of two") << u"a龥bx"_qs << int(u'龥');
    QTest::newRow("complex") << u"abyc"_qs << 0;
    // The characters are taken from the left and the first one that can't be used decides: 'y'
    // ends the count before 'x' is met, while in the next row 'x' comes first and is reported.
    QTest::newRow("complex before unmeasured") << u"ayx"_qs << 0;
    QTest::newRow("unmeasured before complex") << u"axy"_qs << int(u'x');
    QTest::newRow("space") << u"ab cd"_qs << 0;
    QTest::newRow("other script") << u"abc\u00e9"_qs << 0;
}

void TestWrapMetrics::notCounted()
{
    QFETCH(QString, line);
    QFETCH(int, unmeasured);

    const Count count = rowwrap::RowCounter().count(line, pixelTable(), 10 * 64);
    QCOMPARE(count.rows, 0);
    QCOMPARE(int(count.unmeasured), unmeasured);
}

void TestWrapMetrics::advanceTable()
{
    AdvanceTable table;
    QCOMPARE(table.advance(u'a'), AdvanceTable::unknown);
    QCOMPARE(table.advance(u'中'), AdvanceTable::unknown);
    // A space and 'é' are complex without having been measured, unlike 'a' and '中', which are
    // merely unknown: the table has no place for them.
    QCOMPARE(table.advance(u' '), AdvanceTable::complex);
    QCOMPARE(table.advance(u'\u00e9'), AdvanceTable::complex);

    table.setAdvance(u'a', 480);
    table.setAdvance(u'中', 960);
    // An advance of 0 is not kept as a width but makes the character complex, and one given for a
    // space is ignored. The others, 480 and 960, are 7.5 and 15 px.
    table.setAdvance(u'b', 0);
    table.setAdvance(u' ', 480);
    QCOMPARE(table.advance(u'a'), 480);
    QCOMPARE(table.advance(u'中'), 960);
    QCOMPARE(table.advance(u'国'), AdvanceTable::unknown);
    QCOMPARE(table.advance(u'b'), AdvanceTable::complex);
    QCOMPARE(table.advance(u' '), AdvanceTable::complex);

    table.clear();
    // After clear() the characters are unknown again, not complex, so they can be measured anew.
    QCOMPARE(table.advance(u'a'), AdvanceTable::unknown);
    QCOMPARE(table.advance(u'中'), AdvanceTable::unknown);
}

void TestWrapMetrics::sameAsQt_data()
{
    QTest::addColumn<QFont>("font");
    QTest::addColumn<qreal>("width");
    // Whether every realistic line must be counted: the window's font, where every character has
    // the same advance and none kerns.
    QTest::addColumn<bool>("countsAll");

    QFont monospace(u"Monospace"_qs, 10);
    QFont dejaVu(u"DejaVu Sans"_qs);
    dejaVu.setPixelSize(17);
    const struct
    {
        const char* name;
        QFont font;
        bool window;
    } fonts[] = {{"song 15 px", songFont(15), true},
                 {"monospace 10 pt", monospace, false},
                 {"DejaVu Sans 17 px", dejaVu, false},
                 {"song 12 px", songFont(12), true}};
    // 22.499 px: Qt truncates a width to 1/64 px, and 1439.9 units take two 7.5 px characters, not three.
    const qreal widths[] = {m_windowWidth, 20, 22.499, 57.3, 120, 195.75, 300};
    for (const auto& f : fonts) {
        for (qreal width : widths) {
            QTest::addRow("%s, %g px", f.name, width) << f.font << width << f.window;
        }
    }
}

void TestWrapMetrics::sameAsQt()
{
    QFETCH(QFont, font);
    QFETCH(qreal, width);
    QFETCH(bool, countsAll);

    // One object serves all the lines of a font and width, so the advances it holds from earlier
    // lines are there for later ones, as in steady use.
    WrapMetrics metrics(font);
    const Fixed fixedWidth = Fixed(width * 64);
    std::map<QString, int> declined;
    // The seed is fixed, so every font and width gets the same lines and a failure can be
    // repeated.
    QRandomGenerator random(1234567);
    std::vector<int> starts;
    for (const Kind& kind : kinds()) {
        for (int i = 0; i < kind.lines; ++i) {
            const QString line = kind.make(random);
            const std::vector<int> qtStarts = qtRowStarts(line, font, width);
            const int rows = metrics.rows(line, width);
            // A line that isn't counted is no failure here, just a line left to Qt's layout. It is
            // tallied by kind and reported at the end.
            if (rows == 0) {
                ++declined[QString::fromLatin1(kind.name)];
                continue;
            }
            // rows() tells just the number, so the line is counted once more with the same
            // advances to get the starts. Two wrappings may have equally many rows and break at
            // different places. It comes after rows(), which leaves the table as that call used
            // it.
            metrics.m_counter.count(line, metrics.m_advances, fixedWidth, &starts);
            QVERIFY2(rows == int(qtStarts.size()) && starts == qtStarts,
                     qPrintable(u"%1 at %2 px, '%3': Qt's rows start at %4, here %5 rows at %6"_qs
                                    .arg(QFontInfo(font).family())
                                    .arg(width)
                                    .arg(line, joined(qtStarts))
                                    .arg(rows)
                                    .arg(joined(starts))));
        }
    }

    QStringList summary;
    for (const Kind& kind : kinds())
        summary << u"%1 %2/%3"_qs.arg(QString::fromLatin1(kind.name))
                       .arg(declined[QString::fromLatin1(kind.name)])
                       .arg(kind.lines);
    // Declined lines pass silently otherwise, so their share is printed: "urls 12/600" would mean
    // that 12 of the 600 were left to the layout.
    qInfo("%s %g px, lines left to the layout: %s", qPrintable(QFontInfo(font).family()), width,
          qPrintable(summary.join(u", "_qs)));
    // Only where the window's Song face is installed; another face may kern.
    if (countsAll && songFamilies().contains(QFontInfo(font).family()))
        QCOMPARE(declined[u"realistic"_qs], 0);
}

int main(int argc, char** argv)
{
    // The application must exist before the tests run, for they use fonts and a scroll bar, and it
    // has to be this class, which is why main() is written out here.
    TestApplication app(argc, argv);
    TestWrapMetrics test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wrapmetrics.moc"
