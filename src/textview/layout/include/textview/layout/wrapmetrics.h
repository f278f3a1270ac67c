// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "textview/layout/rowwrap.h"

#include <QFont>
#include <QStringView>

// Counts the screen rows of a line in one font as QTextLayout would lay it out, from character
// advances that Qt's own layout measured, so that a long list's rows are known without laying out
// each line. A character that does not simply add up in this font (it kerns or forms a ligature
// with another, or draws past its advance) is left to the layout.
class WrapMetrics
{
public:
    explicit WrapMetrics(const QFont& font);

    const QFont& font() const { return m_font; }
    // The rows of `line` at layout width `width` (pixels, as given to QTextLine::setLineWidth), or 0
    // when the line must be laid out to know. Measures an ideograph the first time it is met.
    int rows(QStringView line, qreal width);

private:
    // The test compares the row starts counted over these advances with Qt's lines.
    friend class TestWrapMetrics;

    void measureAscii();
    void findCombiningPairs();
    void measureIdeograph(char16_t c);
    bool ideographAddsUp(char16_t ideograph) const;

    QFont m_font;
    rowwrap::AdvanceTable m_advances;
    rowwrap::RowCounter m_counter;
    // Whether ASCII punctuation and digits next to ideographs (shaped with them as one Han script
    // item) keep their advances; checked with the first ideograph met.
    bool m_hanContextChecked = false;
    bool m_hanContextAddsUp = true;
};
