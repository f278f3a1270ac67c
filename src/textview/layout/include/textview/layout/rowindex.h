// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

// How many screen rows each line of a wrapped text takes, and where a row is: the first row of a
// line, and the line that holds a row, without walking every line of a long text.
class RowIndex
{
public:
    // `lines` lines of `rowsEach` rows each. A line has at least 1 row: a count below is taken as 1.
    void reset(int lines, int rowsEach = 1);
    int lineCount() const;
    qint64 rowCount() const;
    // 0 for a line outside 0..lineCount()-1, which setRows() ignores.
    int rows(int line) const;
    void setRows(int line, int rows);
    // The row index of line `line`'s first row; rowCount() for line == lineCount(). `line` is clamped
    // to 0..lineCount().
    qint64 firstRow(int line) const;
    // The line holding `row` and the row's index within that line; `row` is clamped to the rows.
    std::pair<int, int> lineOfRow(qint64 row) const;
    // Lines [line, line + removed), clamped to the lines, are replaced by `added` lines of `rowsEach`
    // rows each.
    void replaceLines(int line, int removed, int added, int rowsEach = 1);

private:
    // Lines are summed in fixed blocks: a query walks the block sums, then one block's lines.
    static constexpr int blockShift = 10;
    static constexpr int blockSize = 1 << blockShift;

    // Recomputes the sums of the blocks from the one holding `line` on.
    void sumFrom(int line);

    std::vector<quint32> m_rows;
    std::vector<qint64> m_blockRows;
    qint64 m_total = 0;
};
