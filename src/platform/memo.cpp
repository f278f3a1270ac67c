// SPDX-License-Identifier: GPL-3.0-or-later
#include "memo.h"

#include "application.h"
#include "uisync.h"
#include <QKeyEvent>
#include <QMimeData>

#include <QPlainTextDocumentLayout>
#include <QPointer>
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
        const_cast<TMemo*>(this)->insertAddedLines();
    const QTextBlock block = document()->findBlockByNumber(index);
    return block.isValid() ? block.text() : QString();
}

void TMemo::AppendLine(const QString& line)
{
    m_added.append(line);
    if (!line.isEmpty())
        ++m_addedCount;
    // The line counts from here on, though it reaches the document when the round ends.
    emit LineAppended();
    if (m_added.size() > 1)
        return;
    Application* const app = Application::instance();
    if (!app) {
        insertAddedLines();
        return;
    }
    app->uiSync()->atRoundEnd(this, [memo = QPointer<TMemo>(this)] {
        if (memo)
            memo->insertAddedLines();
    });
}

void TMemo::insertAddedLines()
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
    // Telling the size change lays out the lines at the end, and scrolling costs as much as the append
    // itself: a shown memo does both just before the window paints, once a frame for all the rounds
    // served in between; a hidden one once its caller is done.
    if (m_sizePending)
        return;
    m_sizePending = true;
    if (isVisible()) {
        QWidget* const top = window();
        if (m_frameWatched != top) {
            if (m_frameWatched)
                m_frameWatched->removeEventFilter(this);
            top->installEventFilter(this);
            m_frameWatched = top;
        }
        viewport()->update();
        return;
    }
    QMetaObject::invokeMethod(
        this, [this] { showAddedLines(); }, Qt::QueuedConnection);
}

void TMemo::showAddedLines()
{
    if (!m_sizePending)
        return;
    m_sizePending = false;
    QAbstractTextDocumentLayout* const layout = document()->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    viewport()->update();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

bool TMemo::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_frameWatched && event->type() == QEvent::UpdateRequest)
        showAddedLines();
    return QPlainTextEdit::eventFilter(watched, event);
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
    insertAddedLines();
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
