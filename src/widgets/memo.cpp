// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/memo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>

#include <utility>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

int TMemo::LinesCount() const
{
    const QTextDocument* doc = document();
    // length() counts the block separator: 1 means the last block holds no text.
    const int inText = doc->lastBlock().length() <= 1 ? doc->blockCount() - 1 : doc->blockCount();
    // Each added line adds one, except an empty one, which stays the uncounted last line.
    return inText + m_addedCount;
}

QString TMemo::Line(int index) const
{
    if (index < 0)
        return {};
    if (!m_added.isEmpty())
        const_cast<TMemo*>(this)->InsertAddedLines();
    const QTextBlock block = document()->findBlockByNumber(index);
    return block.isValid() ? block.text() : QString();
}

void TMemo::AppendLine(const QString& line)
{
    m_added.append(line);
    if (!line.isEmpty())
        ++m_addedCount;
    emit LineAppended();
}

void TMemo::InsertAddedLines()
{
    if (m_added.isEmpty())
        return;
    const QStringList lines = std::exchange(m_added, {});
    m_addedCount = 0;

    QTextCursor cursor(document());
    // The size change would lay out the new lines at once, to fit the scroll bar, and again after
    // each later round, since an append clears the layout of the line before it. Held back here,
    // it is told once, with the scroll below.
    const QSignalBlocker sizeHeld(document()->documentLayout());
    // One edit for all of them, so they are laid out once; entered before moving, since a move
    // outside an edit lays out the last line to find the cursor's x.
    // A line a run adds is no edit of the user's: as with a TMemo's added line, it cannot be undone,
    // and what could be undone before it no longer can (turning undo off empties its history).
    QTextDocument* const doc = document();
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    cursor.beginEditBlock();
    cursor.movePosition(QTextCursor::End);
    // A memo whose text ends with a break (or is empty) already stands on a fresh line.
    bool onFreshLine = cursor.block().length() <= 1;
    QString text;
    for (const QString& line : lines) {
        if (!onFreshLine)
            text += QLatin1Char('\n');
        text += line;
        onFreshLine = line.isEmpty();
    }
    cursor.insertText(text);
    cursor.endEditBlock();
    doc->setUndoRedoEnabled(undo);
    // Telling the size change lays out the lines at the end, and scrolling costs as much as the append
    // itself: left to FitAddedLines(), which a shown memo's window calls once a frame.
    m_sizePending = true;
    viewport()->update();
}

void TMemo::FitAddedLines()
{
    if (!m_sizePending)
        return;
    m_sizePending = false;
    QAbstractTextDocumentLayout* const layout = document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    viewport()->update();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::InsertLineSeparator)) {
        QKeyEvent plain(event->type(), Qt::Key_Return, event->modifiers() & Qt::KeypadModifier,
                        QStringLiteral("\r"), event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::insertFromMimeData(const QMimeData* source)
{
    if (source && source->hasText() && source->text().contains(QChar::LineSeparator)) {
        QMimeData plain;
        plain.setText(QString(source->text()).replace(QChar::LineSeparator, u'\n'));
        QPlainTextEdit::insertFromMimeData(&plain);
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void TMemo::Clear()
{
    m_added.clear();
    m_addedCount = 0;
    clear();
}
