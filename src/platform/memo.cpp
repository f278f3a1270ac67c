// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QPlainTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

int TMemo::LinesCount() const
{
    const QTextDocument* doc = document();
    // length() counts the block separator: 1 means the last block holds no text.
    return doc->lastBlock().length() <= 1 ? doc->blockCount() - 1 : doc->blockCount();
}

QString TMemo::Line(int index) const
{
    if (index < 0)
        return {};
    const QTextBlock block = document()->findBlockByNumber(index);
    return block.isValid() ? block.text() : QString();
}

void TMemo::AppendLine(const QString& line)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One edit, so the new line is laid out once rather than once per step.
    cursor.beginEditBlock();
    // A memo whose text ends with a break (or is empty) already stands on a fresh line.
    if (cursor.block().length() > 1)
        cursor.insertBlock();
    cursor.insertText(line);
    cursor.endEditBlock();
    emit LineAppended();
    // Scrolling costs as much as the append itself, so lines added in one go scroll once, afterwards.
    if (!m_scrollPending) {
        m_scrollPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_scrollPending = false;
                verticalScrollBar()->setValue(verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    }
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
    clear();
}

namespace {
// Holds off redrawing for a scope, also when the scope is left by an exception.
class UpdatesHeld
{
public:
    explicit UpdatesHeld(QWidget* widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~UpdatesHeld() { m_widget->setUpdatesEnabled(true); }
    UpdatesHeld(const UpdatesHeld&) = delete;
    UpdatesHeld& operator=(const UpdatesHeld&) = delete;

private:
    QWidget* m_widget;
};
} // namespace

bool TMemo::holdsText(const QString& text) const
{
    const QTextDocument* doc = document();
    // characterCount() includes the final block's separator; a length mismatch settles most imports.
    if (doc->characterCount() != text.size() + 1)
        return false;
    // Raw text keeps every character as stored; blocks are separated by U+2029.
    const QString raw = doc->toRawText();
    const QChar* a = raw.constData();
    const QChar* b = text.constData();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        if (a[i] != b[i] && !(a[i] == QChar::ParagraphSeparator && b[i] == u'\n'))
            return false;
    }
    return true;
}

bool TMemo::ReplaceText(const QString& text)
{
    if (holdsText(text))
        return false;

    QTextDocument* const old = document();
    // Owned by the memo from here on, so that swapping it out does not delete it: a fill that fails
    // puts it back.
    old->setParent(this);

    // A fresh document with the old one's settings, put in place while empty and filled afterwards:
    // the edit re-lays out the whole document on a swap, which for a full one would build a layout
    // for every block; and the old blocks need not be removed one by one.
    auto* fresh = new QTextDocument(this);
    auto* layout = new QPlainTextDocumentLayout(fresh);
    layout->setCursorWidth(qobject_cast<QPlainTextDocumentLayout*>(old->documentLayout())->cursorWidth());
    fresh->setDocumentLayout(layout);
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setDefaultCursorMoveStyle(old->defaultCursorMoveStyle());
    fresh->setMaximumBlockCount(old->maximumBlockCount());
    fresh->setUndoRedoEnabled(old->isUndoRedoEnabled());

    {
        // Swapping and filling signal on their own; the one change event is raised below.
        const QSignalBlocker blocker(this);
        const UpdatesHeld held(this);
        setDocument(fresh);
        try {
            fresh->setPlainText(text);
        } catch (...) {
            setDocument(old);
            delete fresh;
            throw;
        }
    }
    delete old;
    emit textChanged();
    return true;
}
