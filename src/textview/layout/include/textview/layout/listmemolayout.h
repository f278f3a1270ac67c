// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "textview/layout/rowindex.h"
#include "textview/layout/wrapmetrics.h"
#include "textview/model/textbuffer.h"

#include <QFont>
#include <QList>
#include <QTextLayout>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The screen rows of a TListMemo's text. Every line's row count is known without laying out the
// lines a long list never shows: counted from character advances where the characters allow it
// (WrapMetrics), else estimated at once and counted by a real layout a slice at a time. The lines
// that are shown, or that the caret moves through, are laid out as QPlainTextEdit lays out a block,
// and kept for a while.
class ListMemoLayout
{
public:
    // Lines stand `left` pixels in from the box's edge, as a document's margin places them; tab
    // stops count from that edge.
    ListMemoLayout(const TextBuffer& text, qreal left, const QFont& font);
    ~ListMemoLayout();
    ListMemoLayout(const ListMemoLayout&) = delete;
    ListMemoLayout& operator=(const ListMemoLayout&) = delete;

    // The font and the width the lines wrap at; changing either counts every line again.
    void setFont(const QFont& font);
    const QFont& font() const { return m_font; }
    void setWidth(qreal width);
    qreal width() const { return m_width; }
    // The height of a row of the font alone, for placing rows that are not laid out.
    qreal rowHeight() const { return m_rowHeight; }

    // The text was replaced whole.
    void textReset();
    // The text was edited.
    void textChanged(const TextBuffer::Change& change);

    qint64 rowCount() const { return m_rows.rowCount(); }
    int rows(int line) const { return m_rows.rows(line); }
    qint64 firstRow(int line) const { return m_rows.firstRow(line); }
    // The line holding `row`, and the row's index within it.
    std::pair<int, int> lineOfRow(qint64 row) const { return m_rows.lineOfRow(row); }

    // Line `line` laid out (rows one below the other from y = 0, at x = left); its row count is
    // exact from then on. Valid until the next call that changes the text, the font or the width,
    // or lays out many other lines.
    QTextLayout& layout(int line);
    // The height of line `line` as laid out.
    qreal height(int line);

    // Text being composed by an input method, shown in line `line` at `position` but not part of it,
    // with its own caret `cursor` units into it.
    void setPreedit(int line, int position, const QString& text, int cursor,
                    const QList<QTextLayout::FormatRange>& formats);
    void clearPreedit();
    // The line and position of the text being composed, if any.
    std::optional<std::pair<int, int>> preeditAt() const;
    // Where offset `offset` of the text, in line `line`, stands in the line's layout: past the text
    // being composed when after it, at its caret when at it.
    int layoutPosition(int line, int offset) const;
    // The offset of the text that place `position` of line `line`'s layout stands for: a place
    // inside the text being composed stands for where it is shown.
    int textOffset(int line, int position) const;

    // Counts the rows of lines whose count is a guess, for up to `budget`; false once none is left.
    bool countSome(std::chrono::nanoseconds budget);
    bool hasGuesses() const { return m_guesses > 0; }
    // Whether some row count changed since the last call (a guess made exact by a layout, say).
    bool takeRowsChanged() { return std::exchange(m_rowsChanged, false); }

    // The text of line `line` as drawn: the same units, but a line or paragraph separator, which
    // the layout would break at, shown as a mark of its own.
    static QString shownText(QStringView line);

private:
    struct Cached
    {
        int line = 0;
        std::unique_ptr<QTextLayout> layout;
        quint64 used = 0;
    };

    void countAll();
    int countRows(int line, QString& scratch, bool exact);
    int guessRows(QStringView line) const;
    void layOut(QTextLayout& layout) const;
    void forgetLines(int first, int last);
    void setRows(int line, int rows);

    const TextBuffer& m_text;
    const qreal m_left;
    QFont m_font;
    qreal m_width = 0;
    std::optional<WrapMetrics> m_metrics;
    qreal m_averageAdvance = 1;
    qreal m_rowHeight = 1;
    RowIndex m_rows;
    // 1 where a line's count is a guess that a layout has yet to make exact.
    std::vector<quint8> m_guessed;
    int m_guesses = 0;
    int m_nextGuess = 0;
    bool m_rowsChanged = false;

    std::vector<Cached> m_cache;
    quint64 m_uses = 0;

    int m_preeditLine = -1;
    int m_preeditPosition = 0;
    int m_preeditCursor = 0;
    QString m_preeditText;
    QList<QTextLayout::FormatRange> m_preeditFormats;
};
