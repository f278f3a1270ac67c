// SPDX-License-Identifier: GPL-3.0-or-later
// What the user does to a TListMemo: keys, mouse, input methods, the clipboard, drag and drop and
// the context menu, handled as Qt's own text control (QWidgetTextControl) handles them for
// QPlainTextEdit.
#include "textview/widget/listmemo.h"

#include "textview/model/linerules.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFocusEvent>
#include <QIcon>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLine>

#include <algorithm>
#include <memory>

namespace {

// Keys whose text goes into a text box (Qt's QInputControl rule for a multi-line box).
bool isAcceptableInput(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Formatting characters (ZWNJ, ZWJ, direction marks), which Ctrl+Shift may type on Windows.
    if (c.category() == QChar::Other_Format)
        return true;
    // Ctrl and Ctrl+Shift are commands; AltGr (Ctrl+Alt) still types.
    if (event->modifiers() == Qt::ControlModifier ||
        event->modifiers() == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    if (c.isPrint() || c.category() == QChar::Other_PrivateUse)
        return true;
    if (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate())
        return true;
    return c == u'\t';
}

// Shortcuts the box takes before the window's own, as Qt's text boxes do.
bool isCommonTextEditShortcut(const QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier || modifiers == Qt::KeypadModifier) {
        if (event->key() < Qt::Key_Escape)
            return true;
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Delete:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Tab:
            return true;
        default:
            return false;
        }
    }
    for (QKeySequence::StandardKey key :
         {QKeySequence::Copy, QKeySequence::Paste, QKeySequence::Cut, QKeySequence::Redo, QKeySequence::Undo,
          QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord, QKeySequence::MoveToStartOfDocument,
          QKeySequence::MoveToEndOfDocument, QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord,
          QKeySequence::SelectStartOfLine, QKeySequence::SelectEndOfLine, QKeySequence::SelectStartOfBlock,
          QKeySequence::SelectEndOfBlock, QKeySequence::SelectStartOfDocument,
          QKeySequence::SelectEndOfDocument, QKeySequence::SelectAll}) {
        if (event->matches(key))
            return true;
    }
    return false;
}

// A word boundary as QTextCursor finds it in a line of its own (a text box's lines never join words
// across a break), for the line's offset `position`.
struct LineCursor
{
    QTextDocument document;
    QTextCursor cursor;

    LineCursor(const QString& line, int position) : cursor(&document)
    {
        document.setPlainText(line);
        cursor.setPosition(std::clamp(position, 0, int(line.size())));
    }
};

} // namespace

bool TListMemo::event(QEvent* event)
{
    const EditScope scope(this);
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (isCommonTextEditShortcut(key))
            key->accept();
    } else if (event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard, the menu opens at the caret.
        ensureCursorVisible();
        const QPoint at = cursorRect(m_cursor).center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        menu.setAccepted(event->isAccepted());
        const bool result = QAbstractScrollArea::event(&menu);
        event->setAccepted(menu.isAccepted());
        return result;
    }
    return QAbstractScrollArea::event(event);
}

// ---- Keys

void TListMemo::keyPressEvent(QKeyEvent* e)
{
    const EditScope scope(this);
    const auto accept = [this, e] {
        setClipboardSelection();
        e->accept();
        m_cursorOn = true;
        restartBlinking();
        ensureCursorVisible();
    };
    if (e->matches(QKeySequence::SelectPreviousPage) || e->matches(QKeySequence::SelectNextPage)) {
        e->accept();
        pageUpDown(e->matches(QKeySequence::SelectNextPage), true);
        return;
    }
    if (e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::MoveToNextPage)) {
        e->accept();
        pageUpDown(e->matches(QKeySequence::MoveToNextPage), false);
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        e->accept();
        selectAll();
        setClipboardSelection();
        return;
    }
    if (e->matches(QKeySequence::Copy)) {
        e->accept();
        copy();
        return;
    }

    // Caret moves, with the anchor kept for the selecting keys.
    static const std::pair<QKeySequence::StandardKey, std::pair<Move, bool>> moves[] = {
        {QKeySequence::MoveToNextChar, {Move::Right, false}},
        {QKeySequence::MoveToPreviousChar, {Move::Left, false}},
        {QKeySequence::SelectNextChar, {Move::Right, true}},
        {QKeySequence::SelectPreviousChar, {Move::Left, true}},
        {QKeySequence::SelectNextWord, {Move::WordRight, true}},
        {QKeySequence::SelectPreviousWord, {Move::WordLeft, true}},
        {QKeySequence::SelectStartOfLine, {Move::StartOfLine, true}},
        {QKeySequence::SelectEndOfLine, {Move::EndOfLine, true}},
        {QKeySequence::SelectStartOfBlock, {Move::StartOfBlock, true}},
        {QKeySequence::SelectEndOfBlock, {Move::EndOfBlock, true}},
        {QKeySequence::SelectStartOfDocument, {Move::Start, true}},
        {QKeySequence::SelectEndOfDocument, {Move::End, true}},
        {QKeySequence::SelectPreviousLine, {Move::Up, true}},
        {QKeySequence::SelectNextLine, {Move::Down, true}},
        {QKeySequence::MoveToNextWord, {Move::WordRight, false}},
        {QKeySequence::MoveToPreviousWord, {Move::WordLeft, false}},
        {QKeySequence::MoveToEndOfBlock, {Move::EndOfBlock, false}},
        {QKeySequence::MoveToStartOfBlock, {Move::StartOfBlock, false}},
        {QKeySequence::MoveToNextLine, {Move::Down, false}},
        {QKeySequence::MoveToPreviousLine, {Move::Up, false}},
        {QKeySequence::MoveToStartOfLine, {Move::StartOfLine, false}},
        {QKeySequence::MoveToEndOfLine, {Move::EndOfLine, false}},
        {QKeySequence::MoveToStartOfDocument, {Move::Start, false}},
        {QKeySequence::MoveToEndOfDocument, {Move::End, false}},
    };
    for (const auto& [key, what] : moves) {
        if (!e->matches(key))
            continue;
        auto [op, keep] = what;
        // Selecting up from the first row, or down from the last, goes to the end of the text.
        if (key == QKeySequence::SelectPreviousLine && rowOfOffset(m_cursor) == 0)
            op = Move::Start;
        else if (key == QKeySequence::SelectNextLine && rowOfOffset(m_cursor) == m_layout.rowCount() - 1)
            op = Move::End;
        move(op, keep);
        accept();
        return;
    }

    if (e->key() == Qt::Key_Backspace && !(e->modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier))) {
        deletePreviousChar();
        accept();
        return;
    }
    // Every line break the user enters ends a line, Shift+Enter's included.
    if (e->matches(QKeySequence::InsertParagraphSeparator) || e->matches(QKeySequence::InsertLineSeparator)) {
        insertBreak();
        accept();
        return;
    }
    if (e->matches(QKeySequence::Undo)) {
        undo();
    } else if (e->matches(QKeySequence::Redo)) {
        redo();
    } else if (e->matches(QKeySequence::Cut)) {
        cut();
    } else if (e->matches(QKeySequence::Paste)) {
        QClipboard::Mode mode = QClipboard::Clipboard;
        if (QGuiApplication::clipboard()->supportsSelection() &&
            e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_Insert)
            mode = QClipboard::Selection;
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(mode));
    } else if (e->matches(QKeySequence::Delete)) {
        deleteChar();
    } else if (e->matches(QKeySequence::Backspace)) {
        deletePreviousChar();
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        if (m_cursor == m_anchor)
            move(Move::WordRight, true);
        removeSelection();
    } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
        if (m_cursor == m_anchor)
            move(Move::WordLeft, true);
        removeSelection();
    } else if (e->matches(QKeySequence::DeleteEndOfLine)) {
        // As Qt's text control: the rest of the line, never its break, so that Ctrl+K at the end
        // of a line or on an empty one (X11's binding) joins no two domains.
        if (m_cursor == m_text.lineEnd(lineOf(m_cursor)) - 1)
            move(Move::Right, true);
        else
            move(Move::EndOfBlock, true);
        removeSelection();
    } else if (isAcceptableInput(e)) {
        insertTyped(e->text(), EditHistory::Action::InsertText);
    } else {
        e->ignore();
        return;
    }
    accept();
}

void TListMemo::deletePreviousChar()
{
    if (m_cursor != m_anchor) {
        removeSelection();
        return;
    }
    if (m_cursor == 0)
        return;
    // One code point: the two halves of a surrogate pair together, a combining mark alone.
    int from = m_cursor - 1;
    if (from > 0 && QChar::isLowSurrogate(m_text.at(from)) && QChar::isHighSurrogate(m_text.at(from - 1)))
        --from;
    const int to = m_cursor;
    edit(from, to, QString(), EditHistory::Action::DeleteChar);
    setCursor(from);
}

void TListMemo::deleteChar()
{
    if (m_cursor != m_anchor) {
        removeSelection();
        return;
    }
    if (m_cursor == m_text.size())
        return;
    // One grapheme, as the caret steps over it.
    const int from = m_cursor;
    edit(from, nextCursorPosition(from, QTextLayout::SkipCharacters), QString(),
         EditHistory::Action::DeleteChar);
    setCursor(from);
}

int TListMemo::nextCursorPosition(int position, QTextLayout::CursorMode mode) const
{
    if (position >= m_text.size())
        return m_text.size();
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    if (position == m_text.lineEnd(line))
        return position + 1;
    return start + layoutOf(line).nextCursorPosition(position - start, mode);
}

int TListMemo::previousCursorPosition(int position, QTextLayout::CursorMode mode) const
{
    if (position <= 0)
        return 0;
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    if (position == start)
        return position - 1;
    return start + layoutOf(line).previousCursorPosition(position - start, mode);
}

bool TListMemo::move(Move op, bool keepAnchor)
{
    // As QTextCursor moves with logical cursor movement, the default of Qt's text boxes.
    int line = lineOf(m_cursor);
    const int start = m_text.lineStart(line);
    if (isRightToLeftAt(m_cursor)) {
        if (op == Move::WordLeft)
            op = Move::WordRight;
        else if (op == Move::WordRight)
            op = Move::WordLeft;
        else if (op == Move::Left)
            op = Move::Right;
        else if (op == Move::Right)
            op = Move::Left;
    }
    if (m_x < 0 && (op == Move::Up || op == Move::Down))
        m_x = cursorX(m_cursor);

    const QTextLayout& l = layoutOf(line);
    const QTextLine row = l.lineForTextPosition(layoutPosition(line, m_cursor));
    int position = m_cursor;
    bool adjustX = true;
    const bool selected = m_cursor != m_anchor;
    switch (op) {
    case Move::Start:
        position = 0;
        break;
    case Move::End:
        position = m_text.size();
        break;
    case Move::StartOfLine:
        position = start + (row.isValid() ? row.textStart() : 0);
        break;
    case Move::StartOfBlock:
        position = start;
        break;
    case Move::EndOfBlock:
        position = m_text.lineEnd(line);
        break;
    case Move::EndOfLine:
        if (!row.isValid() || row.textLength() == 0) {
            position = m_text.lineEnd(line);
            break;
        }
        position = std::min(start + row.textStart() + row.textLength(), m_text.lineEnd(line));
        // A row that a blank wrapped ends before the blank.
        if (row.lineNumber() < l.lineCount() - 1 && QChar::isSpace(m_text.at(position - 1)))
            --position;
        break;
    case Move::Left:
        position = !keepAnchor && selected ? std::min(m_cursor, m_anchor)
                                           : previousCursorPosition(m_cursor, QTextLayout::SkipCharacters);
        break;
    case Move::Right:
        position = !keepAnchor && selected ? std::max(m_cursor, m_anchor)
                                           : nextCursorPosition(m_cursor, QTextLayout::SkipCharacters);
        break;
    case Move::WordLeft:
        position = previousCursorPosition(m_cursor, QTextLayout::SkipWords);
        break;
    case Move::WordRight:
        position = nextCursorPosition(m_cursor, QTextLayout::SkipWords);
        break;
    case Move::Up:
    case Move::Down: {
        int i = (row.isValid() ? row.lineNumber() : 0) + (op == Move::Up ? -1 : 1);
        if (i < 0 || i >= l.lineCount()) {
            line += op == Move::Up ? -1 : 1;
            if (line < 0 || line >= m_text.lineCount())
                return false;
            i = op == Move::Up ? layoutOf(line).lineCount() - 1 : 0;
        }
        const QTextLayout& target = layoutOf(line);
        position = m_text.lineStart(line) + (target.lineCount() ? target.lineAt(i).xToCursor(m_x) : 0);
        position = std::min(position, m_text.lineEnd(line));
        adjustX = false;
        break;
    }
    }
    const qreal x = m_x;
    setCursor(position, keepAnchor);
    if (!adjustX)
        m_x = x;
    return true;
}

void TListMemo::pageUpDown(bool down, bool keepAnchor, bool moveCursor)
{
    // As QPlainTextEdit pages: the view moves by what fits in it, and the caret (unless the scroll
    // bar pages) follows to the same height in the box, keeping its x.
    if (moveCursor) {
        ensureCursorVisible();
        // Paging on keeps the height the caret had when paging began.
        if (!m_pageY)
            m_pageY = cursorRect(m_cursor).top();
    }
    const qreal pageY = m_pageY.value_or(0);
    qreal lastY = pageY;
    // At the ends of the text the caret goes to its last or first row.
    if (down ? scrollPageDown() : scrollPageUp())
        lastY = down ? viewport()->height() : 0;
    if (!moveCursor)
        return;
    const qreal x = m_x < 0 ? cursorX(m_cursor) : m_x;
    m_x = x;
    while (down ? cursorRect(m_cursor).top() < lastY : cursorRect(m_cursor).top() > lastY) {
        const int before = m_cursor;
        if (!move(down ? Move::Down : Move::Up, keepAnchor) || m_cursor == before)
            break;
    }
    m_pageY = pageY;
    m_cursorOn = true;
    restartBlinking();
}

bool TListMemo::scrollPageDown()
{
    // The first row that is not wholly in view goes to the top, unless the rest of the text is.
    const int lines = m_text.lineCount();
    const qreal height = viewport()->height();
    int line = m_layout.lineOfRow(m_topRow).first;
    qreal y = topOffset();
    while (y + blockHeight(line) <= height) {
        if (line + 1 >= lines)
            return true;
        y += blockHeight(line++);
    }
    const QTextLayout& l = layoutOf(line);
    int row = 0;
    while (row < l.lineCount() - 1 && y + l.lineAt(row).naturalTextRect().bottom() <= height)
        ++row;
    setTopRow(m_layout.firstRow(line) + row);
    return false;
}

bool TListMemo::scrollPageUp()
{
    // A box's height above the top: whole lines back from the top line until they reach it, then
    // the first row of that line at or below it goes to the top (in the top line's terms, where the
    // top row stands at its offset within it); past the first line, its first row.
    const int topLine = m_layout.lineOfRow(m_topRow).first;
    const qreal visibleTop = -topOffset() - viewport()->height();
    const bool atStart = m_topRow == 0;
    qreal h = 0;
    int line = topLine;
    while (h >= visibleTop && line > 0)
        h -= blockHeight(--line);
    const QTextLayout& l = layoutOf(line);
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
    setTopRow(m_layout.firstRow(line) + std::max(row, 0));
    return atStart;
}

// ---- The clipboard

bool TListMemo::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText() && !source->text().isEmpty();
}

void TListMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    // Pasted and dropped text: every break a real one.
    insertTyped(source->text(), EditHistory::Action::InsertFragment);
    ensureCursorVisible();
}

std::unique_ptr<QMimeData> TListMemo::selectionMimeData() const
{
    // Plain text only: the list has no formats to carry.
    const auto [start, end] = selectionOffsets();
    auto data = std::make_unique<QMimeData>();
    data->setText(m_text.mid(start, end - start));
    return data;
}

void TListMemo::copy()
{
    if (m_cursor == m_anchor)
        return;
    QGuiApplication::clipboard()->setMimeData(selectionMimeData().release());
}

void TListMemo::cut()
{
    const EditScope scope(this);
    if (m_cursor == m_anchor)
        return;
    copy();
    removeSelection();
}

void TListMemo::paste()
{
    const EditScope scope(this);
    insertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void TListMemo::setClipboardSelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_cursor == m_anchor || !clipboard->supportsSelection())
        return;
    clipboard->setMimeData(selectionMimeData().release(), QClipboard::Selection);
}

// ---- The mouse

std::pair<int, int> TListMemo::wordAt(int position) const
{
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    LineCursor at(m_text.line(line), position - start);
    at.cursor.select(QTextCursor::WordUnderCursor);
    return {start + at.cursor.selectionStart(), start + at.cursor.selectionEnd()};
}

void TListMemo::extendWordwise(int position, qreal mouseX)
{
    // As Qt's text control extends a double click's word: by whole words, to the nearer end of the
    // word under the mouse, keeping the first word selected.
    const auto [wordStart, wordEnd] = *m_wordOnDoubleClick;
    if (position >= wordStart && position <= wordEnd) {
        m_anchor = wordStart;
        setCursor(wordEnd, true);
        return;
    }
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    LineCursor at(m_text.line(line), position - start);
    if (!at.cursor.movePosition(QTextCursor::StartOfWord))
        return;
    const int startOfWord = start + at.cursor.position();
    const QTextLayout& l = layoutOf(line);
    const QTextLine row = l.lineForTextPosition(startOfWord - start);
    if (!row.isValid())
        return;
    const qreal startX = row.cursorToX(startOfWord - start);
    if (!at.cursor.movePosition(QTextCursor::EndOfWord))
        return;
    const int endOfWord = start + at.cursor.position();
    if (l.lineForTextPosition(endOfWord - start).textStart() != row.textStart() || endOfWord == startOfWord)
        return;
    const qreal endX = row.cursorToX(endOfWord - start);
    if (mouseX < startX || mouseX > endX)
        return;
    m_anchor = position < wordEnd ? wordEnd : wordStart;
    setCursor(mouseX - startX < endX - mouseX ? startOfWord : endOfWord, true);
    setClipboardSelection();
}

void TListMemo::extendLinewise(int position)
{
    // As Qt's text control extends a triple click's line: by whole lines, breaks included.
    const auto [lineStart, lineEnd] = *m_lineOnTripleClick;
    if (position >= lineStart && position <= lineEnd) {
        m_anchor = lineStart;
        setCursor(lineEnd, true);
    } else if (position < lineStart) {
        m_anchor = lineEnd;
        setCursor(m_text.lineStart(lineOf(position)), true);
    } else {
        m_anchor = lineStart;
        setCursor(std::min(m_text.lineEnd(lineOf(position)) + 1, m_text.size()), true);
    }
    setClipboardSelection();
}

void TListMemo::mousePressEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    m_pressPoint = pos.toPoint();
    m_mightStartDrag = false;
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_mousePressed = true;
    commitPreedit();
    if (m_tripleClick.isActive() &&
        (pos - m_tripleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        // The third click of three selects the whole line with its break.
        const int line = lineOf(m_cursor);
        const int end = std::min(m_text.lineEnd(line) + 1, m_text.size());
        m_anchor = m_text.lineStart(line);
        setCursor(end, true);
        m_lineOnTripleClick = std::pair(m_anchor, end);
        m_tripleClick.stop();
    } else {
        const int position = hitTest(pos);
        if (e->modifiers() == Qt::ShiftModifier) {
            if (m_lineOnTripleClick)
                extendLinewise(position);
            else if (m_wordOnDoubleClick)
                extendWordwise(position, pos.x());
            else
                setCursor(position, true);
        } else {
            const auto [start, end] = selectionOffsets();
            if (start != end && position >= start && position <= end) {
                // A press on the selection may start dragging it.
                m_mightStartDrag = true;
                return;
            }
            // A plain click forgets the word or line chosen before; Shift extends by them until then.
            m_wordOnDoubleClick.reset();
            m_lineOnTripleClick.reset();
            setCursor(position);
        }
    }
    ensureCursorVisible();
}

void TListMemo::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (m_mightStartDrag) {
        if ((pos.toPoint() - m_pressPoint).manhattanLength() > QApplication::startDragDistance())
            startDrag();
    } else {
        const int position = hitTest(pos);
        if (m_lineOnTripleClick)
            extendLinewise(position);
        else if (m_wordOnDoubleClick)
            extendWordwise(position, pos.x());
        else if (m_mousePressed)
            setCursor(position, true);
    }
    // Dragged out of the box, the selection scrolls the text along; the caret is brought into view
    // when the button goes up. As in QPlainTextEdit, a drag of the selection counts too.
    if (e->source() == Qt::MouseEventNotSynthesized) {
        if (viewport()->rect().contains(pos.toPoint()))
            m_autoScroll.stop();
        else if (!m_autoScroll.isActive())
            m_autoScroll.start(100, this);
    }
}

void TListMemo::mouseReleaseEvent(QMouseEvent* e)
{
    const QPointF pos = e->position();
    if (m_mightStartDrag && e->button() == Qt::LeftButton) {
        m_mousePressed = false;
        setCursor(hitTest(pos));
    }
    if (m_mousePressed) {
        m_mousePressed = false;
        setClipboardSelection();
    } else if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // The middle button pastes the selection of another program, as on every X11 text box.
        setCursor(hitTest(pos));
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
    }
    if (m_autoScroll.isActive()) {
        m_autoScroll.stop();
        ensureCursorVisible();
    }
}

void TListMemo::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_mightStartDrag = false;
    commitPreedit();
    setCursor(hitTest(e->position()));
    const int line = lineOf(m_cursor);
    const QTextLine row = layoutOf(line).lineForTextPosition(layoutPosition(line, m_cursor));
    if (row.isValid() && row.textLength() > 0) {
        const auto [start, end] = wordAt(m_cursor);
        m_anchor = start;
        setCursor(end, true);
        setClipboardSelection();
    }
    m_wordOnDoubleClick.reset();
    if (m_cursor != m_anchor)
        m_wordOnDoubleClick = std::pair(m_anchor, m_cursor);
    m_tripleClickPoint = e->position();
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
}

// ---- Drag and drop

void TListMemo::startDrag()
{
    m_mousePressed = false;
    auto data = selectionMimeData();
    // Qt's drags belong to their source and go when it is done with them.
    QPointer<QDrag> drag = new QDrag(viewport());
    drag->setMimeData(data.release());
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (action == Qt::MoveAction && (!drag || drag->target() != viewport()))
        removeSelection();
}

void TListMemo::dragEnterEvent(QDragEnterEvent* e)
{
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return;
    }
    m_dropCursor = -1;
    e->acceptProposedAction();
}

void TListMemo::dragMoveEvent(QDragMoveEvent* e)
{
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return;
    }
    // Where the text would go is shown by a caret of its own.
    m_dropCursor = hitTest(e->position());
    viewport()->update();
    e->acceptProposedAction();
}

void TListMemo::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropCursor = -1;
    viewport()->update();
}

void TListMemo::dropEvent(QDropEvent* e)
{
    m_dropCursor = -1;
    viewport()->update();
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return;
    }
    const EditScope scope(this);
    int at = hitTest(e->position());
    // Moving text within the box is one step: taken out, then put in where it was dropped; undone,
    // the caret goes back to where it was dropped.
    m_history.beginStep(at);
    if (e->dropAction() == Qt::MoveAction && e->source() == viewport()) {
        const auto [start, end] = selectionOffsets();
        if (at >= end)
            at -= end - start;
        else if (at > start)
            at = start;
        removeSelection();
    }
    setCursor(at);
    insertFromMimeData(e->mimeData());
    m_history.endStep();
    e->acceptProposedAction();
}

// ---- Input methods

void TListMemo::inputMethodEvent(QInputMethodEvent* e)
{
    const EditScope scope(this);
    const bool gettingInput =
        !e->commitString().isEmpty() || e->preeditString() != m_preedit || e->replacementLength() > 0;
    // What is committed goes in; what is still being composed is only shown at the caret, never
    // part of the text, until it is committed. As in Qt's text control, a selection goes first and
    // the commit replaces what the input method names around the caret, as one step.
    const bool committing = !e->commitString().isEmpty() || e->replacementLength() > 0;
    if (committing || (gettingInput && m_cursor != m_anchor)) {
        m_history.beginStep(m_cursor);
        removeSelection();
        if (committing) {
            const int from = std::clamp(m_cursor + e->replacementStart(), 0, m_text.size());
            const int to = std::clamp(from + e->replacementLength(), from, m_text.size());
            // The caret moves along with the text, as any cursor at the place of an edit does.
            edit(from, to, textview::normaliseLineBreaks(e->commitString()), EditHistory::Action::InsertText);
            m_x = -1;
            noteCursorMoved();
        }
        m_history.endStep();
    }
    const int lineStart = m_text.lineStart(lineOf(m_cursor));
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Selection) {
            m_anchor = std::clamp(lineStart + a.start, 0, m_text.size());
            setCursor(lineStart + a.start + a.length, true);
        }
    }
    m_preedit = e->preeditString();
    m_preeditCursor = int(m_preedit.size());
    m_hideCursor = false;
    m_preeditFormats.clear();
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            m_preeditCursor = std::clamp(a.start, 0, int(m_preedit.size()));
            m_hideCursor = a.length == 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            QTextLayout::FormatRange range;
            range.start = a.start;
            range.length = a.length;
            range.format = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (range.format.isValid())
                m_preeditFormats.append(range);
        }
    }
    std::sort(m_preeditFormats.begin(), m_preeditFormats.end(),
              [](const QTextLayout::FormatRange& a, const QTextLayout::FormatRange& b) {
                  return a.start < b.start;
              });
    showPreedit();
    e->accept();
    if (!e->preeditString().isEmpty() || !e->commitString().isEmpty() || !e->attributes().isEmpty())
        ensureCursorVisible();
}

void TListMemo::showPreedit()
{
    if (m_preedit.isEmpty()) {
        m_layout.clearPreedit();
    } else {
        const int line = lineOf(m_cursor);
        const int at = m_cursor - m_text.lineStart(line);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
        for (QTextLayout::FormatRange& range : formats)
            range.start += at;
        m_layout.setPreedit(line, at, m_preedit, formats);
    }
    if (m_layout.takeRowsChanged())
        refit();
    viewport()->update();
}

void TListMemo::commitPreedit()
{
    // As Qt's text boxes do: ask the input method to commit, and drop what it leaves.
    if (m_preedit.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (m_preedit.isEmpty())
        return;
    m_preedit.clear();
    m_preeditCursor = 0;
    m_preeditFormats.clear();
    showPreedit();
}

QVariant TListMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int line = lineOf(m_cursor);
    const int lineStart = m_text.lineStart(line);
    // The texts around the caret reach into the lines around it, as far as Qt's text boxes reach.
    constexpr int reach = 1024;
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImHints:
    case Qt::ImInputItemClipRectangle:
        return QAbstractScrollArea::inputMethodQuery(query);
    case Qt::ImReadOnly:
        return false;
    case Qt::ImCursorRectangle:
        return QRectF(cursorRect(m_cursor));
    case Qt::ImAnchorRectangle:
        return QRectF(cursorRect(m_anchor));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return m_cursor - lineStart;
    case Qt::ImSurroundingText:
        return m_text.line(line);
    case Qt::ImCurrentSelection: {
        const auto [start, end] = selectionOffsets();
        // A selection's breaks as QTextCursor::selectedText gives them.
        return m_text.mid(start, end - start).replace(u'\n', QChar::ParagraphSeparator);
    }
    case Qt::ImMaximumTextLength:
        return QVariant();
    case Qt::ImAnchorPosition:
        return m_anchor - lineStart;
    case Qt::ImAbsolutePosition:
        return m_cursor;
    case Qt::ImTextAfterCursor: {
        QString after = m_text.mid(m_cursor, m_text.lineEnd(line) - m_cursor);
        for (int next = line + 1; after.size() < reach && next < m_text.lineCount(); ++next)
            after += u'\n' + m_text.line(next);
        return after;
    }
    case Qt::ImTextBeforeCursor: {
        int first = line;
        qsizetype length = m_cursor - lineStart;
        while (length < reach && first > 0)
            length += m_text.lineLength(--first) + 1;
        return m_text.mid(m_text.lineStart(first), m_cursor - m_text.lineStart(first));
    }
    default:
        return QVariant();
    }
}

// ---- Focus and the context menu

void TListMemo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_cursorOn = true;
    restartBlinking();
    viewport()->update();
}

void TListMemo::focusOutEvent(QFocusEvent* event)
{
    commitPreedit();
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_cursorOn = false;
    viewport()->update();
}

bool TListMemo::focusNextPrevChild(bool next)
{
    // Tab types a tab unless the box hands the focus on with it.
    if (!m_tabChangesFocus)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

QMenu* TListMemo::createStandardContextMenu()
{
    // Qt's own text boxes' entries, in their words, so that Qt's translations name them.
    auto* menu = new QMenu(this);
    const bool selected = m_cursor != m_anchor;
    const bool shortcuts = !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus);
    const auto add = [this, menu, shortcuts](const char* text, QKeySequence::StandardKey key, bool enabled,
                                             const char* name, const char* icon, void (TListMemo::*slot)()) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        if (shortcuts && !shortcut.isEmpty())
            label += u'\t' + shortcut;
        QAction* action = menu->addAction(label, this, [this, slot] {
            const EditScope scope(this);
            (this->*slot)();
        });
        action->setEnabled(enabled);
        action->setObjectName(QString::fromLatin1(name));
        if (QIcon::hasThemeIcon(QString::fromLatin1(icon)))
            action->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    };
    add("&Undo", QKeySequence::Undo, m_history.canUndo(), "edit-undo", "edit-undo", &TListMemo::undo);
    add("&Redo", QKeySequence::Redo, m_history.canRedo(), "edit-redo", "edit-redo", &TListMemo::redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, "edit-cut", "edit-cut", &TListMemo::cut);
    add("&Copy", QKeySequence::Copy, selected, "edit-copy", "edit-copy", &TListMemo::copy);
    add("&Paste", QKeySequence::Paste, canInsertFromMimeData(QGuiApplication::clipboard()->mimeData()),
        "edit-paste", "edit-paste", &TListMemo::paste);
    add("Delete", QKeySequence::UnknownKey, selected, "edit-delete", "edit-delete",
        &TListMemo::removeSelection);
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !isEmpty(), "select-all", "edit-select-all",
        &TListMemo::selectAll);
    return menu;
}

void TListMemo::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(event->globalPos());
}
