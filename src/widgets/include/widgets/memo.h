// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPlainTextEdit>

// Multi-line text box holding a list of lines. Lines are counted and read through the document's
// block structure, so neither costs more with a longer list.
class TMemo : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);

    // A last line that is empty is not counted: an empty memo counts 0, a lone line break 1.
    int LinesCount() const;
    // Line `index` (from 0) without its break; empty past the last line.
    QString Line(int index) const;
    // Adds one line at the end, after the last line's break. It counts at once, and reading a line
    // puts it into the text; otherwise it waits there for InsertAddedLines(), so that the lines of a
    // busy run go in together rather than one edit and layout each.
    void AppendLine(const QString& line);
    // Puts the lines added so far into the text, in one edit. The scroll bar follows with
    // FitAddedLines(), so that several batches between two frames are measured once.
    void InsertAddedLines();
    // Fits the scroll bar to the lines put in since the last time and scrolls to the end.
    void FitAddedLines();
    // Empties the memo.
    void Clear();

signals:
    // One line was added by AppendLine.
    void LineAppended();

protected:
    // Every line break the user enters ends a line: Shift+Enter and a pasted or dropped line
    // separator (U+2028) become real breaks, so the blocks stay the one source of lines.
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Lines added but not yet in the text, and how many of them count (an empty one does not).
    QStringList m_added;
    int m_addedCount = 0;
    bool m_sizePending = false;
};
