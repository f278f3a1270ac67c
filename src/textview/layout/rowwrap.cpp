// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/rowwrap.h"

#include "linebreakrules.h"
#include "textview/layout/linebreaks.h"

#include <algorithm>
#include <bit>

namespace rowwrap {
namespace {

// The first break opportunity after `position`; the end of the line is one.
inline qsizetype nextBreak(const quint64* bits, qsizetype position)
{
    ++position;
    qsizetype word = position >> 6;
    quint64 rest = bits[word] & (~quint64(0) << (position & 63));
    while (rest == 0)
        rest = bits[++word];
    return (word << 6) + std::countr_zero(rest);
}

} // namespace

AdvanceTable::AdvanceTable()
{
    clear();
}

void AdvanceTable::setAdvance(char16_t c, Fixed advance)
{
    if (!linebreaks::isCovered(c))
        return;
    // Nothing else may be stored: a width of 0 or below does not add up either.
    if (advance <= 0)
        advance = complex;
    if (c < m_ascii.size()) {
        m_ascii[c] = advance;
        return;
    }
    if (m_ideographs.empty())
        m_ideographs.assign(ideographCount, unknown);
    m_ideographs[c - firstIdeograph] = advance;
}

void AdvanceTable::clear()
{
    for (char16_t c = 0; c < m_ascii.size(); ++c)
        m_ascii[c] = linebreaks::isCovered(c) ? unknown : complex;
    m_ideographs = std::vector<Fixed>();
}

// QTextLine::layout_helper() for a line without blanks, each character one cluster of one glyph
// that adds nothing past its advance: the right-bearing terms are all zero, and a script item
// ending inside a word only carries the word on into the next item. A row takes whole words while
// they fit, the first one always; a row that is then wider than the line (its first word is) is
// laid out again breaking anywhere, taking characters while they fit, the first one always. (Qt
// also ends a word that reaches QFIXED_MAX pixels, but no line is wider than that, so such a word
// never fits beside another and is cut anywhere when it starts a row: where it ends cannot matter.)
Count RowCounter::count(QStringView line, const AdvanceTable& advances, Fixed width,
                        std::vector<int>* rowStarts)
{
    if (rowStarts)
        rowStarts->clear();
    const qsizetype size = line.size();
    if (size == 0) {
        if (rowStarts)
            rowStarts->push_back(0);
        return {1, 0};
    }

    if (m_ends.size() < size_t(size) + 1) {
        m_ends.resize(size_t(size) + 1);
        m_breaks.resize(size_t(size >> 6) + 1);
    }
    qint64* const ends = m_ends.data();
    quint64* const breaks = m_breaks.data();
    const char16_t* const chars = line.utf16();

    // The advances ride along with the break pass; whether all of them were known and simple is
    // checked once, after it.
    qint64 x = 0;
    Fixed least = 1;
    ends[0] = 0;
    const bool pairsOnly =
        linebreaks::rules::pairBreaksOnly(chars, size, breaks, [&](qsizetype i, char16_t c) {
            const Fixed advance = advances.advance(c);
            least = std::min(least, advance);
            x += advance;
            ends[i + 1] = x;
        });
    if (least <= 0) {
        for (qsizetype i = 0;; ++i) {
            const Fixed advance = advances.advance(chars[i]);
            if (advance <= 0)
                return {0, advance == AdvanceTable::unknown ? chars[i] : char16_t(0)};
        }
    }
    if (!pairsOnly)
        linebreaks::rules::breaksWithNumbers(chars, size, breaks);
    // The end of the line ends every word.
    if ((size & 63) == 0)
        breaks[size >> 6] = 0;
    breaks[size >> 6] |= quint64(1) << (size & 63);

    int rows = 0;
    qsizetype start = 0;
    while (start < size) {
        ++rows;
        if (rowStarts)
            rowStarts->push_back(int(start));
        const qint64 limit = ends[start] + width;
        qsizetype end = nextBreak(breaks, start);
        if (ends[end] > limit) {
            // The first word is wider than the row: as many characters as fit, at least one.
            end = std::upper_bound(ends + start + 2, ends + size + 1, limit) - ends - 1;
        } else {
            while (end < size) {
                const qsizetype next = nextBreak(breaks, end);
                if (ends[next] > limit)
                    break;
                end = next;
            }
        }
        start = end;
    }
    return {rows, 0};
}

} // namespace rowwrap
