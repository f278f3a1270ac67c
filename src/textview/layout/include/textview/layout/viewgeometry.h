// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "textview/layout/listmemolayout.h"
#include "textview/model/textbuffer.h"

#include <QPointF>
#include <QRect>
#include <QtGlobal>

#include <optional>

namespace textview {

// QTextDocument's default margin around the text, which QPlainTextEdit keeps.
inline constexpr int textMargin = 4;
inline constexpr int cursorWidth = 1;

// Where the lines of a text box stand in a box `height` pixels high whose top shows row `topRow`,
// as QPlainTextEdit places its blocks: the top line raised by its rows above the top, the lines in
// view stacked by their real heights and the others by rows of the font's height. Coordinates are
// the box's. Made for the moment it is asked: the text and the view move on under it.
class ViewGeometry
{
public:
    ViewGeometry(const TextBuffer& text, ListMemoLayout& layout, qint64 topRow, int height)
        : m_text(text), m_layout(layout), m_topRow(topRow), m_height(height)
    {
    }

    // Where the top line starts, above the box's top when some of its rows are above it.
    qreal topOffset() const;
    // The height of line `line`'s block as QPlainTextEdit measures it: its rows, and the bottom
    // margin below the last line.
    qreal blockHeight(int line) const;
    qreal lineTop(int line) const;
    // The offset whose caret position is nearest `point`.
    int hitTest(QPointF point) const;
    // Where the caret stands at `offset`, as QPlainTextEdit::cursorRect.
    QRect cursorRect(int offset) const;

    // The rows that fit in the box above its bottom margin, counted up from the last one, as
    // QPlainTextEdit counts them for the end of its scroll range.
    int visibleRowsFromBottom() const;
    // The top row that brings the row of `offset` into view, as QPlainTextEdit's ensureVisible()
    // finds it; none when the row is in view.
    std::optional<qint64> rowToShow(int offset) const;
    // The top row a page further down, as QPlainTextEdit pages: the first row not wholly in view;
    // none when the rest of the text is in view.
    std::optional<qint64> pageDownRow() const;
    // The top row a page further up: a box's height above the top.
    qint64 pageUpRow() const;

private:
    const TextBuffer& m_text;
    ListMemoLayout& m_layout;
    const qint64 m_topRow;
    const int m_height;
};

} // namespace textview
