// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/viewgeometry.h"

#include <QTextLayout>
#include <QTextLine>

#include <algorithm>

namespace textview {

qreal ViewGeometry::topOffset() const
{
    // As QPlainTextEdit offsets its top line: by the bottom of the row above it in its line (rows
    // overlap by a negative leading), or by the top margin at the start of the text.
    const auto [line, row] = m_layout.lineOfRow(m_topRow);
    if (row == 0)
        return m_topRow == 0 ? textMargin : 0;
    const QTextLayout& l = m_layout.layout(line);
    return row <= l.lineCount() ? -l.lineAt(row - 1).naturalTextRect().bottom() : 0;
}

qreal ViewGeometry::blockHeight(int line) const
{
    return m_layout.height(line) + (line == m_text.lineCount() - 1 ? textMargin : 0);
}

qreal ViewGeometry::lineTop(int line) const
{
    // The lines in view are stacked by their real heights; the rest by rows of the font's height.
    const int top = m_layout.lineOfRow(m_topRow).first;
    const qreal bottom = m_height;
    qreal y = topOffset();
    int at = top;
    while (at < line && y <= bottom)
        y += blockHeight(at++);
    return y + qreal(m_layout.firstRow(line) - m_layout.firstRow(at)) * m_layout.rowHeight();
}

int ViewGeometry::hitTest(QPointF point) const
{
    // As QPlainTextEdit finds a position: the line under the point, then its row, then the place
    // in the row nearest the point.
    int line = m_layout.lineOfRow(m_topRow).first;
    qreal y = topOffset();
    const int lines = m_text.lineCount();
    while (line + 1 < lines && y + blockHeight(line) <= point.y())
        y += blockHeight(line++);
    while (line > 0 && y > point.y())
        y -= blockHeight(--line);
    const QTextLayout& l = m_layout.layout(line);
    const QPointF at = point - QPointF(0, y);
    int position = 0;
    for (int i = 0; i < l.lineCount(); ++i) {
        const QTextLine row = l.lineAt(i);
        const QRectF r = row.naturalTextRect();
        if (r.top() > at.y()) {
            position = std::min(position, row.textStart());
        } else if (r.bottom() <= at.y()) {
            position = std::max(position, row.textStart() + row.textLength());
        } else {
            position = row.xToCursor(at.x());
            break;
        }
    }
    return m_layout.textOffset(line, position);
}

QRect ViewGeometry::cursorRect(int offset) const
{
    offset = std::clamp(offset, 0, m_text.size());
    const int line = m_text.lineAt(offset);
    const int at = m_layout.layoutPosition(line, offset);
    // Placing the line may lay out others: first, before its own rows are read.
    const qreal top = lineTop(line);
    const QTextLine row = m_layout.layout(line).lineForTextPosition(at);
    if (!row.isValid())
        return QRect(textMargin, int(top), cursorWidth, 10);
    return QRectF(row.cursorToX(at), top + row.y(), cursorWidth, row.height()).toRect();
}

int ViewGeometry::visibleRowsFromBottom() const
{
    const qreal visible = m_height - textMargin - 1;
    qreal y = 0;
    int rows = 0;
    for (int line = m_text.lineCount() - 1; line >= 0; --line) {
        const qreal h = blockHeight(line);
        y += h;
        const QTextLayout& l = m_layout.layout(line);
        if (y > visible) {
            int first = 0;
            while (first < l.lineCount() && l.lineAt(first).naturalTextRect().top() < y - visible)
                ++first;
            return rows + (l.lineCount() - first);
        }
        rows += l.lineCount();
    }
    return rows;
}

std::optional<qint64> ViewGeometry::rowToShow(int offset) const
{
    // QPlainTextEditPrivate::ensureVisible, step for step. A row whose bottom reaches the box's
    // bottom comes up: from it, whole lines above are added while they fit, then the first row of
    // the top line that fits goes to the top, or the line after it when none of its rows fits. A
    // row above the box goes to the top.
    int line = m_text.lineAt(offset);
    // Placing the line lays out the lines above it on the page, which may push its own layout out
    // of the cache: first, before its row is taken.
    const qreal top = lineTop(line);
    const QTextLine row = m_layout.layout(line).lineForTextPosition(m_layout.layoutPosition(line, offset));
    if (!row.isValid())
        return std::nullopt;
    const qreal height = m_height;
    const QRectF rowRect = row.naturalTextRect();
    if (top + rowRect.bottom() >= height) {
        qreal h = rowRect.bottom();
        int below = line;
        while (h < height && line > 0) {
            below = line;
            --line;
            h += blockHeight(line);
        }
        const QTextLayout& l = m_layout.layout(line);
        // Above the first line stands the text's top margin.
        const qreal margin = line == 0 ? textMargin : 0;
        int first = 0;
        while (first < l.lineCount() && h + margin - l.lineAt(first).naturalTextRect().top() > height)
            ++first;
        if (first >= l.lineCount()) {
            line = below;
            first = 0;
        }
        return m_layout.firstRow(line) + first;
    }
    if (top + rowRect.top() < 0)
        return m_layout.firstRow(line) + row.lineNumber();
    return std::nullopt;
}

std::optional<qint64> ViewGeometry::pageDownRow() const
{
    const int lines = m_text.lineCount();
    const qreal height = m_height;
    int line = m_layout.lineOfRow(m_topRow).first;
    qreal y = topOffset();
    while (y + blockHeight(line) <= height) {
        if (line + 1 >= lines)
            return std::nullopt;
        y += blockHeight(line++);
    }
    const QTextLayout& l = m_layout.layout(line);
    int row = 0;
    while (row < l.lineCount() - 1 && y + l.lineAt(row).naturalTextRect().bottom() <= height)
        ++row;
    return m_layout.firstRow(line) + row;
}

qint64 ViewGeometry::pageUpRow() const
{
    // Whole lines back from the top line until they reach a box's height above the top, then the
    // first row of that line at or below it (in the top line's terms, where the top row stands at
    // its offset within it); past the first line, its first row.
    const int topLine = m_layout.lineOfRow(m_topRow).first;
    const qreal visibleTop = -topOffset() - m_height;
    qreal h = 0;
    int line = topLine;
    while (h >= visibleTop && line > 0)
        h -= blockHeight(--line);
    const QTextLayout& l = m_layout.layout(line);
    const qreal diff = visibleTop - h;
    int row = 0;
    while (row < l.lineCount() && l.lineAt(row).naturalTextRect().top() < diff)
        ++row;
    if (row == l.lineCount()) {
        if (line + 1 < m_text.lineCount() && line + 1 != topLine) {
            ++line;
            row = 0;
        } else {
            --row;
        }
    }
    return m_layout.firstRow(line) + std::max(row, 0);
}

} // namespace textview
