// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/model/textbuffer.h"

#include <QTest>

#include <random>

#include <sys/mman.h>

// The list's text storage: its lines wherever the gap stands, edits and what they report, and the
// storage it takes over from the caller.
class TestTextBuffer : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void replace_data();
    void replace();
    void randomEdits_data();
    void randomEdits();
    void takesTheCallersStorage();
    void insertsItsOwnText_data();
    void insertsItsOwnText();
    void sizeLimit();
};

namespace {

// A buffer holding `text`, its gap at `gapAt` (where an edit left it), or without a gap for -1.
TextBuffer bufferWith(const QString& text, int gapAt)
{
    // One unit goes in at `gapAt` and comes out again, so the text ends as it began and just the
    // place of the last edit differs. For -1 both edits are skipped and the buffer stays as
    // setText() left it.
    TextBuffer buffer;
    buffer.setText(text);
    if (gapAt >= 0) {
        buffer.replace(gapAt, 0, u"#");
        buffer.replace(gapAt, 1, {});
    }
    return buffer;
}

// Counted plainly, unit by unit.
QList<int> lineStartsOf(const QString& text)
{
    QList<int> starts{0};
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts << i + 1;
    }
    return starts;
}

// The buffer against a plain string: text, lines, and the line of every offset.
void compareWith(const TextBuffer& buffer, const QString& text)
{
    QCOMPARE(buffer.size(), text.size());
    QCOMPARE(buffer.toString(), text);
    // equals() is asked as well as toString(), so that a comparison made on the buffer's own
    // storage is held to the same answer as the copy.
    QVERIFY(buffer.equals(text));
    const QList<int> starts = lineStartsOf(text);
    QCOMPARE(buffer.lineCount(), starts.size());
    QString scratch;
    for (int i = 0; i < starts.size(); ++i) {
        const int end = i + 1 < starts.size() ? starts[i + 1] - 1 : int(text.size());
        QCOMPARE(buffer.lineStart(i), starts[i]);
        QCOMPARE(buffer.lineEnd(i), end);
        QCOMPARE(buffer.line(i), text.mid(starts[i], end - starts[i]));
        QCOMPARE(buffer.lineView(i, scratch), QStringView(text).mid(starts[i], end - starts[i]));
    }
    int line = 0;
    for (int offset = 0; offset <= text.size(); ++offset) {
        if (line + 1 < starts.size() && starts[line + 1] == offset)
            ++line;
        QCOMPARE(buffer.lineAt(offset), line);
        // The loop goes up to the size itself, where lineAt() still names the last line but there
        // is no unit left to read, so at() gives a null.
        QCOMPARE(buffer.at(offset), offset < text.size() ? text[offset].unicode() : u'\0');
    }
}

} // namespace

void TestTextBuffer::lines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    // The line of each offset 0..size().
    QTest::addColumn<QList<int>>("lineAt");

    QTest::newRow("empty") << QString() << QStringList{u""_qs} << QList<int>{0};
    QTest::newRow("one unit") << u"a"_qs << QStringList{u"a"_qs} << QList<int>{0, 0};
    QTest::newRow("a break ends the line, an empty one follows")
        << u"a\n"_qs << QStringList{u"a"_qs, u""_qs} << QList<int>{0, 0, 1};
    QTest::newRow("a break alone") << u"\n"_qs << QStringList{u""_qs, u""_qs} << QList<int>{0, 1};
    QTest::newRow("two breaks") << u"\n\n"_qs << QStringList{u""_qs, u""_qs, u""_qs} << QList<int>{0, 1, 2};
    QTest::newRow("two lines") << u"a\nb"_qs << QStringList{u"a"_qs, u"b"_qs} << QList<int>{0, 0, 1, 1};
    QTest::newRow("an empty line between")
        << u"a\n\nb"_qs << QStringList{u"a"_qs, u""_qs, u"b"_qs} << QList<int>{0, 0, 1, 2, 2};
    // "中文.cn" and its break take offsets 0 to 5, "ab.com" and its break 6 to 12, and offset 13,
    // the size, is on the empty last line.
    QTest::newRow("domains") << u"中文.cn\nab.com\n"_qs << QStringList{u"中文.cn"_qs, u"ab.com"_qs, u""_qs}
                             << QList<int>{0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 2};
}

// Every reading of the text, with no gap and with the gap at each offset in turn: the gap must never
// show.
void TestTextBuffer::lines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QFETCH(QList<int>, lineAt);

    // Both ends count as places for the gap, so "a\n" is read four times: without a gap, and with
    // it at 0, 1 and 2.
    for (int gapAt = -1; gapAt <= text.size(); ++gapAt) {
        const TextBuffer buffer = bufferWith(text, gapAt);
        const QByteArray where = "gap at " + QByteArray::number(gapAt);
        QCOMPARE(buffer.isEmpty(), text.isEmpty());
        QCOMPARE(buffer.toString(), text);
        QVERIFY2(buffer.equals(text), where);
        // One unit more than the buffer holds: a comparison that stopped at the end of the
        // buffer's text would wrongly call these equal.
        QVERIFY2(!buffer.equals(text + u'x'), where);
        // The last unit and then the first is changed, so with a gap between them a difference on
        // either side has to be noticed. An empty text has neither unit, and its index size() - 1
        // would be -1.
        if (!text.isEmpty()) {
            QString other = text;
            other[other.size() - 1] = u'#';
            QVERIFY2(!buffer.equals(other), where);
            other = text;
            other[0] = u'#';
            QVERIFY2(!buffer.equals(other), where);
        }
        QCOMPARE(buffer.lineCount(), lines.size());
        int start = 0;
        QString scratch;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(buffer.lineStart(i), start);
            QCOMPARE(buffer.lineEnd(i), start + lines[i].size());
            QCOMPARE(buffer.lineLength(i), lines[i].size());
            QCOMPARE(buffer.line(i), lines[i]);
            QCOMPARE(buffer.lineView(i, scratch), lines[i]);
            // The 1 is for the break. After the last line, which has none, the sum is one too
            // high, but nothing reads it any more.
            start += int(lines[i].size()) + 1;
        }
        for (int offset = 0; offset <= text.size(); ++offset) {
            QCOMPARE(buffer.lineAt(offset), lineAt[offset]);
            // Two units from each offset: with the gap at offset + 1 the pair lies on both sides
            // of it and has to be put together. At the end the pair is cut to what is left.
            QCOMPARE(buffer.mid(offset, 2), text.mid(offset, 2));
        }
        for (int offset = 0; offset < text.size(); ++offset)
            QCOMPARE(buffer.at(offset), text[offset].unicode());

        // Out of range: clamped, or nothing.
        const int last = int(lines.size()) - 1;
        // Offsets and line numbers outside the text are answered in two ways: lineAt(),
        // lineStart() and lineEnd() go to the nearest valid place, while line(), lineView() and
        // at() give nothing, not the nearest line's text.
        QCOMPARE(buffer.lineAt(-1), 0);
        QCOMPARE(buffer.lineAt(int(text.size()) + 1), last);
        QCOMPARE(buffer.lineStart(-1), 0);
        QCOMPARE(buffer.lineStart(last + 1), buffer.lineStart(last));
        QCOMPARE(buffer.lineEnd(last + 1), text.size());
        QCOMPARE(buffer.line(-1), QString());
        QCOMPARE(buffer.line(last + 1), QString());
        QVERIFY(buffer.lineView(last + 1, scratch).isEmpty());
        QCOMPARE(buffer.at(-1), u'\0');
        QCOMPARE(buffer.at(int(text.size())), u'\0');
        // The range is cut, not shifted: from -2 for 3 units covers -2 to 1, of which just the
        // unit at 0 exists. Shifting the start to 0 and keeping the length would give three units.
        QCOMPARE(buffer.mid(-2, 3), text.left(1));
        QCOMPARE(buffer.mid(int(text.size()) - 1, 10), text.right(1));
        // Unlike QString::mid(), where a length of -1 means up to the end, a negative length here
        // takes nothing.
        QCOMPARE(buffer.mid(0, -1), QString());
    }
}

void TestTextBuffer::replace_data()
{
    QTest::addColumn<QString>("text");
    // Where an earlier edit left the gap; -1: the text as set, without a gap.
    QTest::addColumn<int>("gapAt");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("result");
    // The line the edit starts on, in the text before the edit: the number of breaks ahead of the
    // start once that is cut to the text.
    QTest::addColumn<int>("firstLine");
    // Removed and added breaks are reported apart, not as a difference, so replacing one break by
    // two is 1 and 2 and not 0 and 1.
    QTest::addColumn<int>("removedBreaks");
    QTest::addColumn<int>("addedBreaks");

    QTest::newRow("into an empty text") << QString() << -1 << 0 << 0 << u"a"_qs << u"a"_qs << 0 << 0 << 0;
    QTest::newRow("a break into an empty text")
        << QString() << -1 << 0 << 0 << u"\n"_qs << u"\n"_qs << 0 << 0 << 1;
    QTest::newRow("at the start") << u"abc\ndef"_qs << -1 << 0 << 0 << u"x"_qs << u"xabc\ndef"_qs << 0 << 0
                                  << 0;
    QTest::newRow("lines at the end")
        << u"abc\ndef"_qs << -1 << 7 << 0 << u"\ngh\n"_qs << u"abc\ndef\ngh\n"_qs << 1 << 0 << 2;
    QTest::newRow("in the middle, the gap before")
        << u"abc\ndef"_qs << 1 << 5 << 0 << u"X"_qs << u"abc\ndXef"_qs << 1 << 0 << 0;
    QTest::newRow("in the middle, the gap after")
        << u"abc\ndef"_qs << 6 << 2 << 0 << u"X"_qs << u"abXc\ndef"_qs << 0 << 0 << 0;
    // The units 2 to 5, "c\nde", go while the gap stands at 4, so the removal takes text from both
    // sides of it and the one break lies before it.
    QTest::newRow("across the gap") << u"abc\ndef"_qs << 4 << 2 << 4 << QString() << u"abf"_qs << 0 << 1 << 0;
    QTest::newRow("a break") << u"a\nb"_qs << -1 << 1 << 1 << QString() << u"ab"_qs << 0 << 1 << 0;
    QTest::newRow("the last break") << u"a\n"_qs << 0 << 1 << 1 << QString() << u"a"_qs << 0 << 1 << 0;
    QTest::newRow("up to a break, not the break")
        << u"ab\ncd"_qs << -1 << 0 << 2 << QString() << u"\ncd"_qs << 0 << 0 << 0;
    QTest::newRow("from a line's start: that line")
        << u"ab\ncd"_qs << -1 << 3 << 2 << QString() << u"ab\n"_qs << 1 << 0 << 0;
    QTest::newRow("on a break: the line it ends")
        << u"ab\ncd"_qs << -1 << 2 << 0 << u"\n"_qs << u"ab\n\ncd"_qs << 0 << 0 << 1;
    QTest::newRow("a break by two") << u"a\nb"_qs << 2 << 1 << 1 << u"\n\n"_qs << u"a\n\nb"_qs << 0 << 1 << 2;
    QTest::newRow("three lines by one")
        << u"a\nb\nc\nd"_qs << -1 << 1 << 4 << u"-"_qs << u"a-\nd"_qs << 0 << 2 << 0;
    QTest::newRow("everything") << u"a\nb\nc"_qs << 3 << 0 << 5 << QString() << QString() << 0 << 2 << 0;
    // The starts 0, 2 and 4 become 2, 4 and 6 behind the new 0 and 1. Lines the edit doesn't touch
    // must still move by the length put in.
    QTest::newRow("the last line's breaks shift")
        << u"a\nb\nc"_qs << -1 << 0 << 0 << u"\n\n"_qs << u"\n\na\nb\nc"_qs << 0 << 0 << 2;
    // An edit that changes nothing still reports the line of its start, here 1 for offset 4, with
    // no breaks either way.
    QTest::newRow("nothing by nothing")
        << u"ab\ncd"_qs << 2 << 4 << 0 << QString() << u"ab\ncd"_qs << 1 << 0 << 0;

    // Ranges are cut to the text.
    QTest::newRow("from past the end") << u"ab"_qs << -1 << 10 << 3 << u"c"_qs << u"abc"_qs << 0 << 0 << 0;
    // From -3 for 4 units reaches to 1, so "a" is removed and "c" takes its place. In the next row
    // the range ends at -2, nothing is removed and the text goes in at 0.
    QTest::newRow("from before the start") << u"ab"_qs << -1 << -3 << 4 << u"c"_qs << u"cb"_qs << 0 << 0 << 0;
    QTest::newRow("wholly before the start")
        << u"ab"_qs << -1 << -3 << 1 << u"c"_qs << u"cab"_qs << 0 << 0 << 0;
    QTest::newRow("length past the end")
        << u"ab\ncd"_qs << 1 << 1 << 100 << QString() << u"a"_qs << 0 << 1 << 0;
    // A negative length counts as 0, which makes the edit a plain insertion at 1.
    QTest::newRow("negative length") << u"ab"_qs << -1 << 1 << -1 << u"x"_qs << u"axb"_qs << 0 << 0 << 0;
}

void TestTextBuffer::replace()
{
    QFETCH(QString, text);
    QFETCH(int, gapAt);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, inserted);
    QFETCH(QString, result);
    QFETCH(int, firstLine);
    QFETCH(int, removedBreaks);
    QFETCH(int, addedBreaks);

    // The gap is put in place first, by edits whose reports are ignored. The replacement under
    // test is then the next edit, so it has to bring the gap from `gapAt` to `from` itself.
    TextBuffer buffer = bufferWith(text, gapAt);
    const TextBuffer::Change change = buffer.replace(from, length, inserted);
    QCOMPARE(change.firstLine, firstLine);
    QCOMPARE(change.removedBreaks, removedBreaks);
    QCOMPARE(change.addedBreaks, addedBreaks);
    compareWith(buffer, result);
}

void TestTextBuffer::randomEdits_data()
{
    QTest::addColumn<uint>("seed");
    QTest::addColumn<int>("edits");
    QTest::addColumn<int>("maxInserted");
    QTest::addColumn<int>("maxRemoved");
    // Each edit checked in full, or by its text and a few lines.
    QTest::addColumn<bool>("full");

    QTest::newRow("short edits") << 20240101u << 4000 << 6 << 8 << true;
    QTest::newRow("short edits, other seed") << 77u << 4000 << 3 << 3 << true;
    // Long insertions and removals grow the storage and give it back.
    QTest::newRow("long edits") << 5u << 400 << 30000 << 60000 << false;
}

// Random edits against a plain string, with what each edit reports counted from that string.
void TestTextBuffer::randomEdits()
{
    QFETCH(uint, seed);
    QFETCH(int, edits);
    QFETCH(int, maxInserted);
    QFETCH(int, maxRemoved);
    QFETCH(bool, full);

    std::mt19937 random(seed);
    const auto below = [&random](int n) {
        return int(random() % uint(n));
    };
    // Five units before the terminating null, which below(5) never picks. The break is there
    // twice, so two units in five are breaks and lines stay short.
    const char16_t units[] = u"ab\n\n中";
    QString model;
    TextBuffer buffer;
    for (int i = 0; i < edits; ++i) {
        const QByteArray step = "edit " + QByteArray::number(i);
        if (below(200) == 0) {
            model = QString();
            for (int n = below(40); n > 0; --n)
                model += QChar(units[below(5)]);
            // The buffer may now share the model's storage, as takesTheCallersStorage() shows it
            // does, so an edit that wrote into it would change the model too.
            buffer.setText(model);
        }
        // A tenth of the edits reach past either end.
        const int from = below(int(model.size()) + 3) - (below(10) == 0 ? 2 : 0);
        // Up to `maxRemoved` units, and in one edit of ten one less, which can make the length -1.
        const int length = below(maxRemoved + 1) - (below(10) == 0 ? 1 : 0);
        QString inserted;
        for (int n = below(maxInserted + 1); n > 0; --n)
            inserted += QChar(units[below(5)]);

        // The expected cut, worked out apart from the buffer. With 5 units, from -2 for 4 gives 0
        // to 2; from -2 for 1 would end at -1 and is raised to the start, so nothing goes; from 7
        // starts and ends at 5.
        const int start = std::clamp(from, 0, int(model.size()));
        const int end = std::clamp(qint64(from) + std::max(length, 0), qint64(start), qint64(model.size()));
        const TextBuffer::Change change = buffer.replace(from, length, inserted);
        QVERIFY2(change.firstLine == model.left(start).count(u'\n'), step);
        QVERIFY2(change.removedBreaks == model.mid(start, end - start).count(u'\n'), step);
        QVERIFY2(change.addedBreaks == inserted.count(u'\n'), step);
        // The model changes after the report is checked, since the first line and the removed
        // breaks are counted in the text as it was before the edit.
        model.replace(start, end - start, inserted);

        if (full) {
            compareWith(buffer, model);
            // A failed QCOMPARE leaves compareWith() but not this function, so without this check
            // the loop would run on with a buffer that no longer matches. It also tells which edit
            // failed.
            if (QTest::currentTestFailed())
                QFAIL(step);
            continue;
        }
        QVERIFY2(buffer.equals(model), step);
        const QList<int> starts = lineStartsOf(model);
        QVERIFY2(buffer.lineCount() == starts.size(), step);
        QString scratch;
        // These lines are drawn from the same generator as the edits, so another number of samples
        // here also changes the edits that follow.
        for (int n = 0; n < 20; ++n) {
            const int line = below(int(starts.size()));
            const int lineEnd = line + 1 < starts.size() ? starts[line + 1] - 1 : int(model.size());
            const QStringView expected = QStringView(model).mid(starts[line], lineEnd - starts[line]);
            QVERIFY2(buffer.lineStart(line) == starts[line], step);
            QVERIFY2(buffer.lineView(line, scratch) == expected, step);
            QVERIFY2(buffer.lineAt(starts[line]) == line, step);
        }
    }
}

// A text taken in keeps the caller's storage, and an edit never writes into it.
void TestTextBuffer::takesTheCallersStorage()
{
    QString text = QString(u"ab\ncd\nef"_qs).repeated(2);
    const QChar* const storage = text.constData();

    TextBuffer shared;
    shared.setText(text);
    // The addresses are compared, not the texts: an equal copy would fail here.
    QCOMPARE(shared.toString().constData(), storage);
    QString scratch;
    QCOMPARE(shared.lineView(1, scratch).data(), storage + 3);
    // A null scratch shows that the view wasn't assembled there but points straight into the
    // shared storage.
    QVERIFY(scratch.isNull());
    shared.replace(1, 1, u"-");
    QCOMPARE(text, u"ab\ncd\nefab\ncd\nef"_qs);
    QCOMPARE(shared.toString(), u"a-\ncd\nefab\ncd\nef"_qs);
    // The first edit had to move the buffer off the shared storage; a second one shows that it
    // stays off it and `text` keeps its 16 units.
    shared.replace(10, 0, u"\n");
    QCOMPARE(text, u"ab\ncd\nefab\ncd\nef"_qs);

    TextBuffer moved;
    // `text` still has its first storage, since the edits above went elsewhere, so after the move
    // the buffer should hold that very address.
    moved.setText(std::move(text));
    QCOMPARE(moved.toString().constData(), storage);
}

void TestTextBuffer::insertsItsOwnText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("gapAt");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("at");

    // The lines are at 0 to 5, 6 to 12 and 13 to 14, so an `at` of 14 is the end of the text and 6
    // is where "second" starts.
    const QString text = u"first\nsecond\nx"_qs;
    // Without a gap the first insertion reallocates the storage the view points into.
    QTest::newRow("no gap, at the start") << text << -1 << 2 << 0;
    QTest::newRow("no gap, at the end") << text << -1 << 0 << 14;
    // Moving the gap moves the viewed line.
    QTest::newRow("gap at the start, the line moves") << text << 0 << 1 << 14;
    QTest::newRow("gap at the end, the line moves") << text << 14 << 1 << 0;
    QTest::newRow("within the line itself") << text << 14 << 1 << 6;
    // More text than the gap holds moves over the line's old place.
    const QString longText = u"second\n"_qs + QString(5000, u'a');
    QTest::newRow("a long text moved over the line") << longText << 0 << 0 << int(longText.size());
}

// A line of the text, as a view into it, put in elsewhere: the edit must not move it first.
void TestTextBuffer::insertsItsOwnText()
{
    QFETCH(QString, text);
    QFETCH(int, gapAt);
    QFETCH(int, line);
    QFETCH(int, at);

    // A copy of its own, so that the storage is the buffer's alone and grows in place.
    TextBuffer buffer = bufferWith(QString(text.constData(), text.size()), gapAt);
    QString scratch;
    const QStringView view = buffer.lineView(line, scratch);
    // The case is worth something just when the view points into the buffer; a line put together
    // in `scratch` would not be moved by the edit.
    QVERIFY(scratch.isNull());
    // The expected text is copied before the edit, for the view may point at moved or freed memory
    // afterwards.
    const QString inserted = view.toString();
    buffer.replace(at, 0, view);
    compareWith(buffer, QString(text).insert(at, inserted));
}

// A view of more than maxSize units over memory that is mapped but never touched: an edit that
// would pass maxSize must refuse before reading or allocating anything.
void TestTextBuffer::sizeLimit()
{
    const size_t units = size_t(TextBuffer::maxSize) + 1;
    // QSKIP and a failed check return from the middle of the function, so the memory is given back
    // by a destructor. It is declared before the buffer and so outlives it.
    struct Mapping
    {
        void* address = MAP_FAILED;
        size_t bytes = 0;
        ~Mapping()
        {
            if (address != MAP_FAILED)
                munmap(address, bytes);
        }
    } mapping;
    mapping.bytes = units * sizeof(char16_t);
    // Pages of such a mapping get memory when they are touched, and MAP_NORESERVE asks for no swap
    // to be set aside, so this costs address space and little else.
    mapping.address =
        mmap(nullptr, mapping.bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping.address == MAP_FAILED)
        QSKIP("no address space for a view past maxSize");
    const QStringView huge(static_cast<const char16_t*>(mapping.address), qsizetype(units));

    TextBuffer buffer;
    buffer.setText(u"ab\ncd"_qs);
    // The edit leaves six units and a gap, so the refusals below are tried on a buffer that has
    // been edited and not just set.
    buffer.replace(3, 0, u"x");
    // One unit too many: 6 + maxSize - 5 is maxSize + 1. The comparison after it checks that a
    // refused edit leaves text and lines as they were.
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, buffer.replace(1, 0, huge.first(TextBuffer::maxSize - 5)));
    compareWith(buffer, u"ab\nxcd"_qs);
    // The two units removed count in favour of the edit: 6 - 2 + maxSize - 3 is again one past the
    // limit. Since it is refused, they must still be there.
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, buffer.replace(0, 2, huge.first(TextBuffer::maxSize - 3)));
    compareWith(buffer, u"ab\nxcd"_qs);
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, buffer.replace(0, 0, huge));
    compareWith(buffer, u"ab\nxcd"_qs);
    // fromRawData() wraps the mapping without copying it, so the refusal has to come from
    // setText(), and the old text has to survive it.
    QVERIFY_THROWS_EXCEPTION(
        std::bad_alloc,
        buffer.setText(QString::fromRawData(static_cast<const QChar*>(mapping.address), qsizetype(units))));
    compareWith(buffer, u"ab\nxcd"_qs);
}

QTEST_GUILESS_MAIN(TestTextBuffer)
#include "tst_textbuffer.moc"
