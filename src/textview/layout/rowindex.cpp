// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/rowindex.h"

#include <algorithm>
#include <numeric>

namespace {

// In groups of 4, which GCC vectorises at -O2 as well.
qint64 sum(const quint32* begin, const quint32* end)
{
    // The sums are 64 bits wide so that adding 32-bit counts does not overflow. The last lines, up
    // to three, are added one by one below.
    qint64 sums[4] = {};
    for (; end - begin >= 4; begin += 4) {
        for (int i = 0; i < 4; ++i)
            sums[i] += begin[i];
    }
    return std::accumulate(begin, end, sums[0] + sums[1] + sums[2] + sums[3]);
}

} // namespace

// Builds the block sums without adding up lines. With a blockSize of 256, say, 600 lines make 3
// blocks, the last one corrected to its 88 lines.
void RowIndex::reset(int lines, int rowsEach)
{
    lines = std::max(lines, 0);
    rowsEach = std::max(rowsEach, 1);
    m_rows.assign(size_t(lines), quint32(rowsEach));
    m_blockRows.assign(size_t((lines + blockSize - 1) >> blockShift), qint64(blockSize) * rowsEach);
    // With no lines the remainder is 0, so back() is not called on an empty vector.
    if (lines % blockSize != 0)
        m_blockRows.back() = qint64(lines % blockSize) * rowsEach;
    m_total = qint64(lines) * rowsEach;
}

int RowIndex::lineCount() const
{
    return int(m_rows.size());
}

qint64 RowIndex::rowCount() const
{
    return m_total;
}

int RowIndex::rows(int line) const
{
    // 0 cannot be mistaken for a real count, as stored counts are at least 1.
    if (line < 0 || line >= lineCount())
        return 0;
    return int(m_rows[size_t(line)]);
}

void RowIndex::setRows(int line, int rows)
{
    if (line < 0 || line >= lineCount())
        return;
    quint32& slot = m_rows[size_t(line)];
    // Signed, so that a line going from 3 rows to 1 adds -2 to its block and to the total. All
    // three must change together, or firstRow() and lineOfRow() would disagree.
    const qint64 change = qint64(std::max(rows, 1)) - slot;
    slot = quint32(std::max(rows, 1));
    m_blockRows[size_t(line >> blockShift)] += change;
    m_total += change;
}

// Adds whole blocks before the line's own, then the lines before it in that block. A line at or
// past the end gives the total, one past the last row.
qint64 RowIndex::firstRow(int line) const
{
    line = std::clamp(line, 0, lineCount());
    if (line == lineCount())
        return m_total;
    const size_t block = size_t(line >> blockShift);
    const qint64 before =
        std::accumulate(m_blockRows.begin(), m_blockRows.begin() + qsizetype(block), qint64(0));
    return before + sum(m_rows.data() + block * blockSize, m_rows.data() + line);
}

std::pair<int, int> RowIndex::lineOfRow(qint64 row) const
{
    if (m_total == 0)
        return {0, 0};
    // The clamp is also what stops both loops below: a row under the total always lies within some
    // block and line.
    row = std::clamp<qint64>(row, 0, m_total - 1);
    size_t block = 0;
    qint64 first = 0;
    while (first + m_blockRows[block] <= row)
        first += m_blockRows[block++];
    size_t line = block * blockSize;
    while (first + m_rows[line] <= row)
        first += m_rows[line++];
    return {int(line), int(row - first)};
}

void RowIndex::replaceLines(int line, int removed, int added, int rowsEach)
{
    line = std::clamp(line, 0, lineCount());
    removed = std::clamp(removed, 0, lineCount() - line);
    added = std::max(added, 0);
    rowsEach = std::max(rowsEach, 1);
    if (added == removed) {
        // No line moves: only the blocks of the lines replaced change.
        for (int i = line; i < line + added; ++i)
            setRows(i, rowsEach);
        return;
    }
    // Room for the block sums first, so that a failure leaves the index as it was.
    m_blockRows.reserve((m_rows.size() - size_t(removed) + size_t(added) + blockSize - 1) >> blockShift);
    const auto at = m_rows.begin() + line;
    if (added > removed) {
        // Lines common to both counts are overwritten in place; the difference alone is inserted
        // or erased, so the tail moves once.
        std::fill_n(at, removed, quint32(rowsEach));
        m_rows.insert(at + removed, size_t(added - removed), quint32(rowsEach));
    } else {
        std::fill_n(at, added, quint32(rowsEach));
        m_rows.erase(at + added, at + removed);
    }
    sumFrom(line);
}

// Blocks before the line's own must already be right, as they are kept. Later ones are summed
// anew, since a changed line count shifts lines across their borders.
void RowIndex::sumFrom(int line)
{
    const size_t firstBlock = size_t(line >> blockShift);
    m_blockRows.resize((m_rows.size() + blockSize - 1) >> blockShift);
    for (size_t block = firstBlock; block < m_blockRows.size(); ++block) {
        const size_t begin = block * blockSize;
        const size_t end = std::min(begin + blockSize, m_rows.size());
        m_blockRows[block] = sum(m_rows.data() + begin, m_rows.data() + end);
    }
    m_total = std::accumulate(m_blockRows.begin(), m_blockRows.end(), qint64(0));
}
