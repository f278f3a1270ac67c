// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>
#include <QtGlobal>

#include <array>
#include <vector>

// Counting the screen rows of a line the way Qt's text layout wraps it (QTextLayout with
// WrapAtWordBoundaryOrAnywhere, as QPlainTextEdit lays out its lines), without shaping it: for lines
// of characters whose widths simply add up, the break opportunities of linebreaks.h and each
// character's advance are all that decides where a row ends.
namespace rowwrap {

// Widths in Qt's fixed point (QFixed): 1/64 of a pixel.
using Fixed = qint32;

// The advance of each character in one font, for the characters linebreaks.h covers.
class AdvanceTable
{
public:
    static constexpr Fixed unknown = -1; // not measured yet
    static constexpr Fixed complex = -2; // its row breaks are left to Qt's layout

    AdvanceTable();
    // `complex` for every character linebreaks::isCovered() does not cover.
    Fixed advance(char16_t c) const;
    // `advance` > 0, or `complex` for a covered character that does not simply add up in this font
    // (it kerns, joins a ligature or draws past its advance).
    void setAdvance(char16_t c, Fixed advance);
    void clear();

private:
    static constexpr char16_t firstIdeograph = 0x4E00;
    static constexpr char16_t lastIdeograph = 0x9FFF;
    static constexpr size_t ideographCount = lastIdeograph - firstIdeograph + 1;

    // Indexed by the character; `complex` but for the covered ones.
    std::array<Fixed, 128> m_ascii{};
    // U+4E00..U+9FFF, allocated when the first ideograph is set.
    std::vector<Fixed> m_ideographs;
};

// Inline: counting rows looks up every character.
inline Fixed AdvanceTable::advance(char16_t c) const
{
    if (c < m_ascii.size())
        return m_ascii[c];
    if (c >= firstIdeograph && c <= lastIdeograph)
        return m_ideographs.empty() ? unknown : m_ideographs[c - firstIdeograph];
    return complex;
}

struct Count
{
    // The rows of the line (at least 1; an empty line is one row), or 0 when it could not be counted.
    int rows = 0;
    // When rows is 0: a character to measure first (its advance is unknown), then count again;
    // 0 when the line holds a complex character.
    char16_t unmeasured = 0;
};

// Counts the rows of line after line, keeping its buffers between them, so that counting a long
// list allocates nothing after its longest line.
class RowCounter
{
public:
    // The rows `line` takes at layout width `width`. When `rowStarts` is given and the line is
    // counted, it receives the offset at which each row starts (the first is 0).
    Count count(QStringView line, const AdvanceTable& advances, Fixed width,
                std::vector<int>* rowStarts = nullptr);

private:
    // m_ends[i]: the width of the line's first i characters; m_breaks: its break opportunities as bits.
    std::vector<qint64> m_ends;
    std::vector<quint64> m_breaks;
};

} // namespace rowwrap
