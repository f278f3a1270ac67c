// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/control/textcontrol.h"

#include "textview/model/linerules.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLine>

#include <algorithm>
#include <iterator>

namespace textview {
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

TextControl::TextControl(const QFont& font, QObject* dragSource)
    : m_layout(m_text, textMargin, font), m_dragSource(dragSource)
{
}

TextControl::~TextControl() = default;

void TextControl::setFont(const QFont& font)
{
    m_layout.setFont(font);
}

void TextControl::setWrapWidth(qreal width)
{
    m_layout.setWidth(width);
}

// ---- The text

QString TextControl::textBetween(int startOffset, int endOffset) const
{
    startOffset = std::clamp(startOffset, 0, m_text.size());
    endOffset = std::clamp(endOffset, startOffset, m_text.size());
    return m_text.mid(startOffset, endOffset - startOffset);
}

bool TextControl::isRightToLeftAt(int offset) const
{
    // As QTextBlock::textDirection: the direction of the line's first strong character, inside an
    // isolate or not; left to right without one.
    QString scratch;
    const QStringView line = m_text.lineView(lineOf(std::clamp(offset, 0, m_text.size())), scratch);
    for (qsizetype i = 0; i < line.size(); ++i) {
        char32_t c = line[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < line.size() && line[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), line[++i].unicode());
        switch (QChar::direction(c)) {
        case QChar::DirL:
            return false;
        case QChar::DirR:
        case QChar::DirAL:
            return true;
        default:
            break;
        }
    }
    return false;
}

QString TextControl::textAround(int offset, int* start) const
{
    const int line = lineOf(offset);
    const int first = std::max(0, line - 1);
    const int last = std::min(m_text.lineCount() - 1, line + 1);
    *start = m_text.lineStart(first);
    return m_text.mid(*start, m_text.lineEnd(last) - *start);
}

std::pair<int, int> TextControl::lineOffsets(int offset) const
{
    const int line = lineOf(std::clamp(offset, 0, m_text.size()));
    return {m_text.lineStart(line), m_text.lineEnd(line)};
}

std::pair<int, int> TextControl::screenRowOffsets(int offset) const
{
    offset = std::clamp(offset, 0, m_text.size());
    const int line = lineOf(offset);
    const int start = m_text.lineStart(line);
    const QTextLine row = layoutOf(line).lineForTextPosition(offset - start);
    if (!row.isValid())
        return {offset, offset};
    const int rowStart = start + row.textStart();
    int rowEnd = rowStart + row.textLength();
    // As Qt's text boxes end a row that a blank wrapped: before the blank.
    if (rowEnd < m_text.lineEnd(line) && rowEnd > rowStart && QChar::isSpace(m_text.at(rowEnd - 1)))
        --rowEnd;
    return {rowStart, rowEnd};
}

qint64 TextControl::rowOfOffset(int offset) const
{
    const int line = lineOf(offset);
    const QTextLine row = layoutOf(line).lineForTextPosition(layoutPosition(line, offset));
    return m_layout.firstRow(line) + (row.isValid() ? row.lineNumber() : 0);
}

// ---- Editing

void TextControl::edit(int from, int to, const QString& text, EditHistory::Action action)
{
    const EditScope scope(this);
    // An edit that changes nothing is none; appending an empty line to an empty text still tells
    // of a change, as QPlainTextEdit does.
    if (from == to && text.isEmpty() && action != EditHistory::Action::Append)
        return;
    const int cursor = m_cursor;
    const TextEdit change{from, m_text.mid(from, to - from), text};
    apply(change);
    // Only once the text took it, which may fail.
    m_history.record(change, action, cursor);
}

void TextControl::apply(const TextEdit& change)
{
    const int from = change.position;
    const int to = from + int(change.removed.size());
    const TextBuffer::Change lines = m_text.replace(from, to - from, change.inserted);
    m_layout.textChanged(lines);
    // Other positions move with the text around them, as QTextCursor's do: one in the replaced text
    // or at its ends goes after what was put in.
    const int inserted = int(change.inserted.size());
    const auto follow = [from, to, inserted](int& p) {
        if (p > to)
            p += inserted - (to - from);
        else if (p >= from)
            p = from + inserted;
    };
    follow(m_cursor);
    follow(m_anchor);
    // So do the word and line a double or triple click chose.
    for (auto* chosen : {&m_wordOnDoubleClick, &m_lineOnTripleClick}) {
        if (!*chosen)
            continue;
        follow((*chosen)->first);
        follow((*chosen)->second);
        if ((*chosen)->first == (*chosen)->second)
            chosen->reset();
    }
    if (QAccessible::isActive())
        m_changes.push_back(change);
    m_changed = true;
    if (!m_preedit.isEmpty())
        showPreedit();
    emit updateRequest();
}

void TextControl::replay(bool back)
{
    const EditScope scope(this);
    if (back ? !m_history.canUndo() : !m_history.canRedo())
        return;
    const EditHistory::Step step = back ? m_history.undo() : m_history.redo();
    for (const TextEdit& change : step.edits)
        apply(change);
    setCursor(step.cursor);
    emit visibilityRequest();
}

void TextControl::resetText(QString text)
{
    // The history learns the text only once it is in (which may fail); both share its storage.
    m_text.setText(text);
    m_history.clear(text);
    m_preedit.clear();
    m_preeditFormats.clear();
    m_hideCursor = false;
    m_cursor = m_anchor = 0;
    m_x = -1;
    m_wordOnDoubleClick.reset();
    m_lineOnTripleClick.reset();
    m_layout.textReset();
    emit textReset();
}

bool TextControl::replaceText(const QString& text)
{
    // Shares the caller's text when it holds no other breaks than "\n", as an import's does.
    const QString plain = normaliseLineBreaks(text);
    if (m_text.equals(plain))
        return false;
    const bool told = QAccessible::isActive();
    const QString before = told ? m_text.toString() : QString();
    // The replacement is one change, told once below; it cannot be undone into the old list.
    resetText(plain);
    m_changes.clear();
    m_cursorTold = m_anchorTold = 0;
    if (told)
        emit textReplaced(before, plain);
    emit textChanged();
    return true;
}

void TextControl::setPlainText(const QString& text)
{
    const EditScope scope(this);
    const QString plain = normaliseLineBreaks(text);
    if (QAccessible::isActive())
        m_changes.push_back({0, m_text.toString(), plain});
    resetText(plain);
    m_changed = true;
}

void TextControl::appendPlainText(const QString& text)
{
    const QString line = normaliseLineBreaks(text);
    const int end = m_text.size();
    edit(end, end, isEmpty() ? line : u'\n' + line, EditHistory::Action::Append);
}

void TextControl::insertTyped(const QString& text, EditHistory::Action action)
{
    const QString plain = normaliseLineBreaks(text);
    const auto [start, end] = selection();
    // Pasting or dropping nothing leaves even the selection alone, as in Qt's text boxes.
    if (plain.isEmpty() && (start == end || action == EditHistory::Action::InsertFragment))
        return;
    edit(start, end, plain, action);
    setCursor(start + int(plain.size()));
}

void TextControl::insertBreak()
{
    const EditScope scope(this);
    const auto [start, end] = selection();
    edit(start, end, QStringLiteral("\n"), EditHistory::Action::InsertBlock);
    setCursor(start + 1);
}

void TextControl::removeSelection()
{
    const auto [start, end] = selection();
    if (start == end)
        return;
    edit(start, end, QString(), EditHistory::Action::RemoveSelection);
    setCursor(start);
}

void TextControl::replaceRange(int start, int end, const QString& text)
{
    const EditScope scope(this);
    start = std::clamp(start, 0, m_text.size());
    end = std::clamp(end, start, m_text.size());
    edit(start, end, QString(), EditHistory::Action::RemoveSelection);
    edit(start, start, normaliseLineBreaks(text), EditHistory::Action::InsertText);
}

void TextControl::deletePreviousChar()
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

void TextControl::deleteChar()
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

void TextControl::undo()
{
    replay(true);
}

void TextControl::redo()
{
    replay(false);
}

// ---- Notices

void TextControl::noteCursorMoved()
{
    emit cursorMoved();
    if (m_depth == 0)
        flush();
}

void TextControl::flush()
{
    if (m_layout.takeRowsChanged())
        emit rowsChanged();
    if (QAccessible::isActive()) {
        for (const TextEdit& change : std::exchange(m_changes, {})) {
            if (!change.removed.isEmpty())
                emit textRemoved(change.position, change.removed);
            if (!change.inserted.isEmpty())
                emit textInserted(change.position, change.inserted);
        }
        // The same notices as Qt's text boxes, in their order: the cursor whenever it moves, then
        // the selection, anchor to cursor, while there is one or when it goes.
        if (m_cursor != m_cursorTold)
            emit cursorNotice(m_cursor);
        if ((m_anchor != m_cursor || m_anchorTold != m_cursorTold) &&
            (m_anchor != m_anchorTold || m_cursor != m_cursorTold))
            emit selectionNotice(m_anchor, m_cursor);
    } else {
        m_changes.clear();
    }
    m_cursorTold = m_cursor;
    m_anchorTold = m_anchor;
    if (std::exchange(m_changed, false))
        emit textChanged();
}

// ---- The caret and the selection

void TextControl::setCursor(int position, bool keepAnchor)
{
    position = std::clamp(position, 0, m_text.size());
    // Never between the halves of a surrogate pair.
    if (position > 0 && position < m_text.size() && QChar::isLowSurrogate(m_text.at(position)) &&
        QChar::isHighSurrogate(m_text.at(position - 1)))
        --position;
    m_cursor = position;
    m_pageY.reset();
    if (!keepAnchor)
        m_anchor = position;
    m_x = -1;
    noteCursorMoved();
}

void TextControl::select(int anchor, int cursor)
{
    const EditScope scope(this);
    m_anchor = std::clamp(anchor, 0, m_text.size());
    setCursor(cursor, true);
}

void TextControl::selectAll()
{
    const EditScope scope(this);
    m_anchor = 0;
    setCursor(m_text.size(), true);
}

qreal TextControl::cursorX(int position) const
{
    const int line = lineOf(position);
    const int at = layoutPosition(line, position);
    const QTextLine row = layoutOf(line).lineForTextPosition(at);
    return row.isValid() ? row.cursorToX(at) : 0;
}

void TextControl::keepCursorX()
{
    if (m_x < 0)
        m_x = cursorX(m_cursor);
}

int TextControl::nextCursorPosition(int position, QTextLayout::CursorMode mode) const
{
    if (position >= m_text.size())
        return m_text.size();
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    if (position == m_text.lineEnd(line))
        return position + 1;
    return start + layoutOf(line).nextCursorPosition(position - start, mode);
}

int TextControl::previousCursorPosition(int position, QTextLayout::CursorMode mode) const
{
    if (position <= 0)
        return 0;
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    if (position == start)
        return position - 1;
    return start + layoutOf(line).previousCursorPosition(position - start, mode);
}

bool TextControl::moveCursor(CursorMove op, bool keepAnchor)
{
    // As QTextCursor moves with logical cursor movement, the default of Qt's text boxes: in a line
    // that reads right to left, left and right swap.
    if (isRightToLeftAt(m_cursor))
        op = mirrored(op);
    const bool vertical = op == CursorMove::Up || op == CursorMove::Down;
    if (m_x < 0 && vertical)
        m_x = cursorX(m_cursor);
    const int line = lineOf(m_cursor);
    const QTextLine row = layoutOf(line).lineForTextPosition(layoutPosition(line, m_cursor));
    const std::optional<int> position = vertical ? positionOnNextRow(line, row, op == CursorMove::Up)
                                                 : positionAlong(op, keepAnchor, line, row);
    if (!position)
        return false;
    // A move up or down keeps the x it set out from.
    const qreal x = m_x;
    setCursor(*position, keepAnchor);
    if (vertical)
        m_x = x;
    return true;
}

TextControl::CursorMove TextControl::mirrored(CursorMove op)
{
    switch (op) {
    case CursorMove::WordLeft:
        return CursorMove::WordRight;
    case CursorMove::WordRight:
        return CursorMove::WordLeft;
    case CursorMove::Left:
        return CursorMove::Right;
    case CursorMove::Right:
        return CursorMove::Left;
    default:
        return op;
    }
}

int TextControl::positionAlong(CursorMove op, bool keepAnchor, int line, const QTextLine& row) const
{
    const int start = m_text.lineStart(line);
    const bool selected = m_cursor != m_anchor;
    switch (op) {
    case CursorMove::Start:
        return 0;
    case CursorMove::End:
        return m_text.size();
    case CursorMove::StartOfLine:
        return start + (row.isValid() ? row.textStart() : 0);
    case CursorMove::StartOfBlock:
        return start;
    case CursorMove::EndOfBlock:
        return m_text.lineEnd(line);
    case CursorMove::EndOfLine: {
        if (!row.isValid() || row.textLength() == 0)
            return m_text.lineEnd(line);
        const int end = std::min(start + row.textStart() + row.textLength(), m_text.lineEnd(line));
        // A row that a blank wrapped ends before the blank.
        const bool wrapped = row.lineNumber() < layoutOf(line).lineCount() - 1;
        return wrapped && QChar::isSpace(m_text.at(end - 1)) ? end - 1 : end;
    }
    case CursorMove::Left:
        return !keepAnchor && selected ? std::min(m_cursor, m_anchor)
                                       : previousCursorPosition(m_cursor, QTextLayout::SkipCharacters);
    case CursorMove::Right:
        return !keepAnchor && selected ? std::max(m_cursor, m_anchor)
                                       : nextCursorPosition(m_cursor, QTextLayout::SkipCharacters);
    case CursorMove::WordLeft:
        return previousCursorPosition(m_cursor, QTextLayout::SkipWords);
    case CursorMove::WordRight:
        return nextCursorPosition(m_cursor, QTextLayout::SkipWords);
    case CursorMove::Up:
    case CursorMove::Down:
        break;
    }
    return m_cursor;
}

std::optional<int> TextControl::positionOnNextRow(int line, const QTextLine& row, bool up) const
{
    // The row above or below in the same line, else the last or first row of the line beyond, at
    // the x the caret keeps.
    int i = (row.isValid() ? row.lineNumber() : 0) + (up ? -1 : 1);
    if (i < 0 || i >= layoutOf(line).lineCount()) {
        line += up ? -1 : 1;
        if (line < 0 || line >= m_text.lineCount())
            return std::nullopt;
        i = up ? layoutOf(line).lineCount() - 1 : 0;
    }
    const QTextLayout& target = layoutOf(line);
    const int position = m_text.lineStart(line) + (target.lineCount() ? target.lineAt(i).xToCursor(m_x) : 0);
    return std::min(position, m_text.lineEnd(line));
}

// ---- Keys

bool TextControl::takesShortcut(const QKeyEvent* event)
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

// What a key does: the first entry whose keys the event matches, in the order Qt's text control
// tries them. Most end as every key of Qt's text control ends: the selection goes to the X11
// selection, the caret shows at once and comes into view. The others are taken first and do only
// what they say.
struct TextControl::KeyAction
{
    // A standard key, or UnknownKey and a test of the event.
    QKeySequence::StandardKey key;
    bool (*matches)(const QKeyEvent*);
    void (*run)(TextControl&, QKeyEvent*);
    bool followCaret = true;
};

namespace {

template <TextControl::CursorMove op, bool keepAnchor> void moveBy(TextControl& control, QKeyEvent*)
{
    control.moveCursor(op, keepAnchor);
}

// Backspace, alone or with Shift, whatever the platform binds: Qt's text control takes it before
// its standard keys.
bool isPlainBackspace(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Backspace &&
           !(e->modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier));
}

} // namespace

namespace {
using K = QKeySequence;
using M = TextControl::CursorMove;
} // namespace

const TextControl::KeyAction TextControl::keyActions[] = {
    // The view pages, and the caret with it.
    {K::SelectPreviousPage, nullptr, [](TextControl& c, QKeyEvent*) { emit c.pageRequest(false, true); }, false},
    {K::SelectNextPage, nullptr, [](TextControl& c, QKeyEvent*) { emit c.pageRequest(true, true); }, false},
    {K::MoveToPreviousPage, nullptr, [](TextControl& c, QKeyEvent*) { emit c.pageRequest(false, false); }, false},
    {K::MoveToNextPage, nullptr, [](TextControl& c, QKeyEvent*) { emit c.pageRequest(true, false); }, false},
    {K::SelectAll, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.selectAll();
         c.setClipboardSelection();
     },
     false},
    {K::Copy, nullptr, [](TextControl& c, QKeyEvent*) { c.copy(); }, false},

    // Caret moves, with the anchor kept for the selecting keys.
    {K::MoveToNextChar, nullptr, moveBy<M::Right, false>},
    {K::MoveToPreviousChar, nullptr, moveBy<M::Left, false>},
    {K::SelectNextChar, nullptr, moveBy<M::Right, true>},
    {K::SelectPreviousChar, nullptr, moveBy<M::Left, true>},
    {K::SelectNextWord, nullptr, moveBy<M::WordRight, true>},
    {K::SelectPreviousWord, nullptr, moveBy<M::WordLeft, true>},
    {K::SelectStartOfLine, nullptr, moveBy<M::StartOfLine, true>},
    {K::SelectEndOfLine, nullptr, moveBy<M::EndOfLine, true>},
    {K::SelectStartOfBlock, nullptr, moveBy<M::StartOfBlock, true>},
    {K::SelectEndOfBlock, nullptr, moveBy<M::EndOfBlock, true>},
    {K::SelectStartOfDocument, nullptr, moveBy<M::Start, true>},
    {K::SelectEndOfDocument, nullptr, moveBy<M::End, true>},
    // Selecting up from the first row, or down from the last, goes to the end of the text.
    {K::SelectPreviousLine, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.moveCursor(c.rowOfOffset(c.m_cursor) == 0 ? M::Start : M::Up, true);
     }},
    {K::SelectNextLine, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.moveCursor(c.rowOfOffset(c.m_cursor) == c.m_layout.rowCount() - 1 ? M::End : M::Down, true);
     }},
    {K::MoveToNextWord, nullptr, moveBy<M::WordRight, false>},
    {K::MoveToPreviousWord, nullptr, moveBy<M::WordLeft, false>},
    {K::MoveToEndOfBlock, nullptr, moveBy<M::EndOfBlock, false>},
    {K::MoveToStartOfBlock, nullptr, moveBy<M::StartOfBlock, false>},
    {K::MoveToNextLine, nullptr, moveBy<M::Down, false>},
    {K::MoveToPreviousLine, nullptr, moveBy<M::Up, false>},
    {K::MoveToStartOfLine, nullptr, moveBy<M::StartOfLine, false>},
    {K::MoveToEndOfLine, nullptr, moveBy<M::EndOfLine, false>},
    {K::MoveToStartOfDocument, nullptr, moveBy<M::Start, false>},
    {K::MoveToEndOfDocument, nullptr, moveBy<M::End, false>},

    // Editing.
    {K::UnknownKey, isPlainBackspace,
     [](TextControl& c, QKeyEvent*) {
         c.deletePreviousChar();
     }},
    // Every line break the user enters ends a line, Shift+Enter's included.
    {K::InsertParagraphSeparator, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.insertBreak();
     }},
    {K::InsertLineSeparator, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.insertBreak();
     }},
    {K::Undo, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.undo();
     }},
    {K::Redo, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.redo();
     }},
    {K::Cut, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.cut();
     }},
    {K::Paste, nullptr,
     [](TextControl& c, QKeyEvent* e) {
         // Ctrl+Shift+Insert pastes X11's selection where there is one.
         QClipboard::Mode mode = QClipboard::Clipboard;
         if (QGuiApplication::clipboard()->supportsSelection() &&
             e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && e->key() == Qt::Key_Insert)
             mode = QClipboard::Selection;
         c.insertFromMimeData(QGuiApplication::clipboard()->mimeData(mode));
     }},
    {K::Delete, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.deleteChar();
     }},
    {K::Backspace, nullptr,
     [](TextControl& c, QKeyEvent*) {
         c.deletePreviousChar();
     }},
    {K::DeleteEndOfWord, nullptr,
     [](TextControl& c, QKeyEvent*) {
         if (!c.hasSelection())
             c.moveCursor(M::WordRight, true);
         c.removeSelection();
     }},
    {K::DeleteStartOfWord, nullptr,
     [](TextControl& c, QKeyEvent*) {
         if (!c.hasSelection())
             c.moveCursor(M::WordLeft, true);
         c.removeSelection();
     }},
    // As Qt's text control: the rest of the line, never its break, so that Ctrl+K at the end of
    // a line or on an empty one (X11's binding) joins no two domains.
    {K::DeleteEndOfLine, nullptr,
     [](TextControl& c, QKeyEvent*) {
         const bool beforeEnd = c.m_cursor == c.m_text.lineEnd(c.lineOf(c.m_cursor)) - 1;
         c.moveCursor(beforeEnd ? M::Right : M::EndOfBlock, true);
         c.removeSelection();
     }},
    {K::UnknownKey, isAcceptableInput,
     [](TextControl& c, QKeyEvent* e) {
         c.insertTyped(e->text(), EditHistory::Action::InsertText);
     }},
};

void TextControl::keyPress(QKeyEvent* e)
{
    const EditScope scope(this);
    const auto matches = [e](const KeyAction& action) {
        return action.key != QKeySequence::UnknownKey ? e->matches(action.key) : action.matches(e);
    };
    const auto action = std::find_if(std::begin(keyActions), std::end(keyActions), matches);
    if (action == std::end(keyActions)) {
        e->ignore();
        return;
    }
    if (!action->followCaret) {
        e->accept();
        action->run(*this, e);
        return;
    }
    action->run(*this, e);
    setClipboardSelection();
    e->accept();
    emit caretShown();
    emit visibilityRequest();
}

// ---- The clipboard

bool TextControl::canInsertFromMimeData(const QMimeData* source) const
{
    return source && source->hasText() && !source->text().isEmpty();
}

void TextControl::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    // Pasted and dropped text: every break a real one.
    insertTyped(source->text(), EditHistory::Action::InsertFragment);
    emit visibilityRequest();
}

std::unique_ptr<QMimeData> TextControl::selectionMimeData() const
{
    // Plain text only: the list has no formats to carry.
    const auto [start, end] = selection();
    auto data = std::make_unique<QMimeData>();
    data->setText(m_text.mid(start, end - start));
    return data;
}

void TextControl::copy()
{
    if (m_cursor == m_anchor)
        return;
    QGuiApplication::clipboard()->setMimeData(selectionMimeData().release());
}

void TextControl::cut()
{
    const EditScope scope(this);
    if (m_cursor == m_anchor)
        return;
    copy();
    removeSelection();
}

void TextControl::paste()
{
    const EditScope scope(this);
    insertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void TextControl::setClipboardSelection() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_cursor == m_anchor || !clipboard->supportsSelection())
        return;
    clipboard->setMimeData(selectionMimeData().release(), QClipboard::Selection);
}

// ---- The mouse

std::pair<int, int> TextControl::wordAt(int position) const
{
    const int line = lineOf(position);
    const int start = m_text.lineStart(line);
    LineCursor at(m_text.line(line), position - start);
    at.cursor.select(QTextCursor::WordUnderCursor);
    return {start + at.cursor.selectionStart(), start + at.cursor.selectionEnd()};
}

void TextControl::extendWordwise(int position, qreal mouseX)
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

void TextControl::extendLinewise(int position)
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

void TextControl::mousePress(QMouseEvent* e, const ViewGeometry& view)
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
        const int position = view.hitTest(pos);
        if (e->modifiers() == Qt::ShiftModifier) {
            if (m_lineOnTripleClick)
                extendLinewise(position);
            else if (m_wordOnDoubleClick)
                extendWordwise(position, pos.x());
            else
                setCursor(position, true);
        } else {
            const auto [start, end] = selection();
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
    emit visibilityRequest();
}

void TextControl::mouseMove(QMouseEvent* e, const ViewGeometry& view)
{
    const QPointF pos = e->position();
    if (m_mightStartDrag) {
        if ((pos.toPoint() - m_pressPoint).manhattanLength() > QApplication::startDragDistance())
            startDrag();
    } else {
        const int position = view.hitTest(pos);
        if (m_lineOnTripleClick)
            extendLinewise(position);
        else if (m_wordOnDoubleClick)
            extendWordwise(position, pos.x());
        else if (m_mousePressed)
            setCursor(position, true);
    }
}

void TextControl::mouseRelease(QMouseEvent* e, const ViewGeometry& view)
{
    const QPointF pos = e->position();
    if (m_mightStartDrag && e->button() == Qt::LeftButton) {
        m_mousePressed = false;
        setCursor(view.hitTest(pos));
    }
    if (m_mousePressed) {
        m_mousePressed = false;
        setClipboardSelection();
    } else if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // The middle button pastes the selection of another program, as on every X11 text box.
        setCursor(view.hitTest(pos));
        insertFromMimeData(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
    }
}

void TextControl::mouseDoubleClick(QMouseEvent* e, const ViewGeometry& view)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_mightStartDrag = false;
    commitPreedit();
    setCursor(view.hitTest(e->position()));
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

void TextControl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_tripleClick.timerId())
        m_tripleClick.stop();
    else
        QObject::timerEvent(event);
}

// ---- Drag and drop

void TextControl::startDrag()
{
    m_mousePressed = false;
    auto data = selectionMimeData();
    // Qt's drags belong to their source and go when it is done with them.
    QPointer<QDrag> drag = new QDrag(m_dragSource);
    drag->setMimeData(data.release());
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (action == Qt::MoveAction && (!drag || drag->target() != m_dragSource))
        removeSelection();
}

void TextControl::dragEnter(QDragEnterEvent* e)
{
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return;
    }
    m_dropCursor = -1;
    e->acceptProposedAction();
}

void TextControl::dragMove(QDragMoveEvent* e, const ViewGeometry& view)
{
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return;
    }
    // Where the text would go is shown by a caret of its own.
    m_dropCursor = view.hitTest(e->position());
    emit updateRequest();
    e->acceptProposedAction();
}

void TextControl::dragLeave()
{
    m_dropCursor = -1;
    emit updateRequest();
}

void TextControl::drop(QDropEvent* e, const ViewGeometry& view)
{
    m_dropCursor = -1;
    emit updateRequest();
    if (!canInsertFromMimeData(e->mimeData())) {
        e->ignore();
        return;
    }
    const EditScope scope(this);
    int at = view.hitTest(e->position());
    // Moving text within the box is one step: taken out, then put in where it was dropped; undone,
    // the caret goes back to where it was dropped.
    m_history.beginStep(at);
    if (e->dropAction() == Qt::MoveAction && e->source() == m_dragSource) {
        const auto [start, end] = selection();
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

void TextControl::inputMethod(QInputMethodEvent* e)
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
            edit(from, to, normaliseLineBreaks(e->commitString()), EditHistory::Action::InsertText);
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
        emit visibilityRequest();
}

void TextControl::showPreedit()
{
    if (m_preedit.isEmpty()) {
        m_layout.clearPreedit();
    } else {
        const int line = lineOf(m_cursor);
        const int at = m_cursor - m_text.lineStart(line);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
        for (QTextLayout::FormatRange& range : formats)
            range.start += at;
        m_layout.setPreedit(line, at, m_preedit, m_preeditCursor, formats);
    }
    if (m_layout.takeRowsChanged())
        emit rowsChanged();
    emit updateRequest();
}

void TextControl::commitPreedit()
{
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

QVariant TextControl::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int line = lineOf(m_cursor);
    const int lineStart = m_text.lineStart(line);
    // The texts around the caret reach into the lines around it, as far as Qt's text boxes reach.
    constexpr int reach = 1024;
    switch (query) {
    case Qt::ImReadOnly:
        return false;
    case Qt::ImCursorPosition:
        return m_cursor - lineStart;
    case Qt::ImSurroundingText:
        return m_text.line(line);
    case Qt::ImCurrentSelection: {
        const auto [start, end] = selection();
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

// ---- The context menu

QMenu* TextControl::createStandardContextMenu(QWidget* parent)
{
    // Qt's own text boxes' entries, in their words, so that Qt's translations name them.
    auto* menu = new QMenu(parent);
    const bool selected = m_cursor != m_anchor;
    const bool shortcuts = !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus);
    const auto add = [this, menu, shortcuts](const char* text, QKeySequence::StandardKey key, bool enabled,
                                             const char* name, const char* icon,
                                             void (TextControl::*slot)()) {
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
    add("&Undo", QKeySequence::Undo, m_history.canUndo(), "edit-undo", "edit-undo", &TextControl::undo);
    add("&Redo", QKeySequence::Redo, m_history.canRedo(), "edit-redo", "edit-redo", &TextControl::redo);
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, "edit-cut", "edit-cut", &TextControl::cut);
    add("&Copy", QKeySequence::Copy, selected, "edit-copy", "edit-copy", &TextControl::copy);
    add("&Paste", QKeySequence::Paste, canInsertFromMimeData(QGuiApplication::clipboard()->mimeData()),
        "edit-paste", "edit-paste", &TextControl::paste);
    add("Delete", QKeySequence::UnknownKey, selected, "edit-delete", "edit-delete",
        &TextControl::removeSelection);
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !isEmpty(), "select-all", "edit-select-all",
        &TextControl::selectAll);
    return menu;
}

} // namespace textview
