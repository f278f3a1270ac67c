// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/rowindex.h"

#include <QTest>

#include <numeric>
#include <random>

// The rows of a wrapped text: counts, where each line's rows begin and which line a row is in,
// across the blocks the index sums lines in (1024 lines each).
class TestRowIndex : public QObject
{
    Q_OBJECT

private slots:
    void reset_data();
    void reset();
    void randomEdits_data();
    void randomEdits();
};

namespace {

// The rows of each line, plainly.
class Model
{
public:
    void replaceLines(int line, int removed, int added, int rowsEach)
    {
        line = std::clamp(line, 0, int(rows.size()));
        removed = std::clamp(removed, 0, int(rows.size()) - line);
        rows.erase(rows.begin() + line, rows.begin() + line + removed);
        rows.insert(rows.begin() + line, size_t(std::max(added, 0)), std::max(rowsEach, 1));
    }
    void setRows(int line, int count)
    {
        if (line >= 0 && line < int(rows.size()))
            rows[size_t(line)] = std::max(count, 1);
    }

    std::vector<int> rows;
};

// Everything the index tells, against the model: each line's first row, and the line and row
// within it of every row.
void compareAll(const RowIndex& index, const Model& model)
{
    QCOMPARE(index.lineCount(), int(model.rows.size()));
    qint64 first = 0;
    for (size_t line = 0; line < model.rows.size(); ++line) {
        QCOMPARE(index.rows(int(line)), model.rows[line]);
        QCOMPARE(index.firstRow(int(line)), first);
        for (int row = 0; row < model.rows[line]; ++row)
            QCOMPARE(index.lineOfRow(first + row), std::make_pair(int(line), row));
        first += model.rows[line];
    }
    QCOMPARE(index.rowCount(), first);
    QCOMPARE(index.firstRow(index.lineCount()), first);
}

// The same for a sample of lines, and the ends.
void compareSome(const RowIndex& index, const Model& model, std::mt19937& random)
{
    const int lines = int(model.rows.size());
    std::vector<qint64> firsts(model.rows.size() + 1, 0);
    std::partial_sum(model.rows.begin(), model.rows.end(), firsts.begin() + 1,
                     [](qint64 sum, int rows) { return sum + rows; });
    QCOMPARE(index.lineCount(), lines);
    QCOMPARE(index.rowCount(), firsts.back());
    for (int n = 0; n < 30 && lines > 0; ++n) {
        const int line = n == 0 ? 0 : n == 1 ? lines - 1 : int(random() % uint(lines));
        QCOMPARE(index.firstRow(line), firsts[size_t(line)]);
        const int last = model.rows[size_t(line)] - 1;
        QCOMPARE(index.lineOfRow(firsts[size_t(line)]), std::make_pair(line, 0));
        QCOMPARE(index.lineOfRow(firsts[size_t(line)] + last), std::make_pair(line, last));
    }
}

} // namespace

void TestRowIndex::reset_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("rowsEach");
    QTest::addColumn<int>("rowsTaken");

    QTest::newRow("no lines") << 0 << 1 << 1;
    QTest::newRow("one line") << 1 << 3 << 3;
    QTest::newRow("a block less one") << 1023 << 2 << 2;
    QTest::newRow("one block") << 1024 << 1 << 1;
    QTest::newRow("a block and one") << 1025 << 4 << 4;
    QTest::newRow("below one row: one") << 2048 << 0 << 1;
    QTest::newRow("negative rows: one") << 5 << -3 << 1;
    QTest::newRow("negative lines: none") << -5 << 2 << 2;
}

// Uniform rows, and queries outside them clamped to them.
void TestRowIndex::reset()
{
    QFETCH(int, lines);
    QFETCH(int, rowsEach);
    QFETCH(int, rowsTaken);

    RowIndex index;
    index.reset(7, 5); // whatever was there before goes
    index.reset(lines, rowsEach);
    Model model;
    model.replaceLines(0, 0, lines, rowsTaken);
    compareAll(index, model);

    const int count = std::max(lines, 0);
    const qint64 total = qint64(count) * rowsTaken;
    QCOMPARE(index.rowCount(), total);
    QCOMPARE(index.firstRow(-1), 0);
    QCOMPARE(index.firstRow(count + 5), total);
    QCOMPARE(index.rows(-1), 0);
    QCOMPARE(index.rows(count), 0);
    if (count == 0) {
        QCOMPARE(index.lineOfRow(0), std::make_pair(0, 0));
        return;
    }
    QCOMPARE(index.lineOfRow(-1), std::make_pair(0, 0));
    QCOMPARE(index.lineOfRow(total), std::make_pair(count - 1, rowsTaken - 1));
    QCOMPARE(index.lineOfRow(std::numeric_limits<qint64>::max()), std::make_pair(count - 1, rowsTaken - 1));
}

void TestRowIndex::randomEdits_data()
{
    QTest::addColumn<uint>("seed");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("edits");
    // Every row is checked after each such number of edits, a sample after the others.
    QTest::addColumn<int>("checkAllEvery");

    QTest::newRow("a few lines") << 1u << 40 << 3000 << 1;
    QTest::newRow("a few lines, other seed") << 99u << 12 << 3000 << 1;
    QTest::newRow("several blocks") << 7u << 3500 << 600 << 50;
}

// Random row changes, line replacements and resets against the model, arguments sometimes out of
// range.
void TestRowIndex::randomEdits()
{
    QFETCH(uint, seed);
    QFETCH(int, maxLines);
    QFETCH(int, edits);
    QFETCH(int, checkAllEvery);

    std::mt19937 random(seed);
    const auto below = [&random](int n) {
        return int(random() % uint(n));
    };
    RowIndex index;
    Model model;
    for (int i = 0; i < edits; ++i) {
        const int lines = int(model.rows.size());
        const int kind = below(20);
        if (kind == 0) {
            const int count = below(maxLines + 1);
            const int rowsEach = below(4);
            index.reset(count, rowsEach);
            model.rows.assign(size_t(count), std::max(rowsEach, 1));
        } else if (kind < 10) {
            const int line = below(lines + 2) - 1;
            const int rows = below(6) - 1;
            index.setRows(line, rows);
            model.setRows(line, rows);
        } else {
            // Mostly a line or two, as typing changes them; now and then many, across blocks.
            const int line = below(lines + 3) - 1;
            const int span = below(8) == 0 ? maxLines / 2 : 3;
            const int removed = below(span + 1) - (below(10) == 0 ? 1 : 0);
            const int added = lines > maxLines ? below(2) : below(span + 1);
            const int rowsEach = below(4);
            index.replaceLines(line, removed, added, rowsEach);
            model.replaceLines(line, removed, added, rowsEach);
        }
        if (i % checkAllEvery == 0)
            compareAll(index, model);
        else
            compareSome(index, model, random);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("after edit %1").arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestRowIndex)
#include "tst_rowindex.moc"
