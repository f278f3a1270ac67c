// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/widget/listmemo.h"

#include "textview/model/linerules.h"

#include <QAccessible>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextLayout>
#include <QTextLine>

#include <algorithm>
#include <climits>

namespace {
// The slice of the event loop given at a time to counting rows that had to be guessed.
constexpr std::chrono::milliseconds countingSlice(8);
} // namespace

TListMemo::TListMemo(QWidget* parent) : QAbstractScrollArea(parent), m_layout(m_text, textMargin, font())
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    // A click in the scroll bar's track pages as the Page keys do, the caret staying where it is.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
            pageUpDown(action == QAbstractSlider::SliderPageStepAdd, false, false);
    });
}

TListMemo::~TListMemo() = default;

// ---- The text

int TListMemo::LinesCount() const
{
    const int lines = m_text.lineCount();
    // The text always has a last line; it is not counted when it is empty.
    return m_text.lineLength(lines - 1) == 0 ? lines - 1 : lines;
}

QString TListMemo::Line(int index) const
{
    return m_text.line(index);
}

void TListMemo::takeWholeText(QString text)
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
    m_topRow = 0;
    m_layout.textReset();
    refit();
    viewport()->update();
    if (m_layout.hasGuesses())
        m_counting.start(0, this);
}

bool TListMemo::ReplaceText(const QString& text)
{
    // Shares the caller's text when it holds no other breaks than "\n", as an import's does.
    const QString plain = textview::normaliseLineBreaks(text);
    if (m_text.equals(plain))
        return false;
    const bool told = QAccessible::isActive();
    const QString before = told ? m_text.toString() : QString();
    // The replacement is one change, told once below; it cannot be undone into the old list.
    takeWholeText(plain);
    m_changes.clear();
    m_cursorTold = m_anchorTold = 0;
    if (told) {
        QAccessibleTextUpdateEvent update(this, 0, before, plain);
        QAccessible::updateAccessibility(&update);
    }
    emit textChanged();
    return true;
}

void TListMemo::setPlainText(const QString& text)
{
    const EditScope scope(this);
    const QString plain = textview::normaliseLineBreaks(text);
    if (QAccessible::isActive())
        m_changes.push_back({0, m_text.toString(), plain});
    takeWholeText(plain);
    m_changed = true;
}

void TListMemo::appendPlainText(const QString& text)
{
    const EditScope scope(this);
    const QString line = textview::normaliseLineBreaks(text);
    const int end = m_text.size();
    change(end, end, isEmpty() ? line : u'\n' + line);
    m_history.recordAppend(line);
}

void TListMemo::clear()
{
    setPlainText(QString());
}

void TListMemo::selectAll()
{
    const EditScope scope(this);
    m_anchor = 0;
    setCursor(m_text.size(), true);
}

QString TListMemo::textBetween(int startOffset, int endOffset) const
{
    startOffset = std::clamp(startOffset, 0, m_text.size());
    endOffset = std::clamp(endOffset, startOffset, m_text.size());
    return m_text.mid(startOffset, endOffset - startOffset);
}

bool TListMemo::isRightToLeftAt(int offset) const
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

QString TListMemo::textAround(int offset, int* start) const
{
    const int line = lineOf(offset);
    const int first = std::max(0, line - 1);
    const int last = std::min(m_text.lineCount() - 1, line + 1);
    *start = m_text.lineStart(first);
    return m_text.mid(*start, m_text.lineEnd(last) - *start);
}

// ---- Editing

void TListMemo::applyEdit(const TextEdit& change)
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
    viewport()->update();
}

TextEdit TListMemo::change(int from, int to, const QString& text)
{
    TextEdit change{from, m_text.mid(from, to - from), text};
    applyEdit(change);
    return change;
}

void TListMemo::edit(int from, int to, const QString& text, EditHistory::Action action)
{
    const EditScope scope(this);
    if (from == to && text.isEmpty())
        return;
    m_history.record(change(from, to, text), action);
}

void TListMemo::insertTyped(const QString& text, EditHistory::Action action)
{
    const QString plain = textview::normaliseLineBreaks(text);
    const auto [start, end] = selectionOffsets();
    // Pasting or dropping nothing leaves even the selection alone, as in Qt's text boxes.
    if (plain.isEmpty() && (start == end || action == EditHistory::Action::InsertFragment))
        return;
    edit(start, end, plain, action);
    setCursor(start + int(plain.size()));
}

void TListMemo::insertBreak()
{
    const EditScope scope(this);
    const auto [start, end] = selectionOffsets();
    const int cursor = m_cursor;
    m_history.recordEnter(change(start, end, QStringLiteral("\n")), cursor);
    setCursor(start + 1);
}

void TListMemo::removeSelection()
{
    const auto [start, end] = selectionOffsets();
    if (start == end)
        return;
    edit(start, end, QString(), EditHistory::Action::RemoveSelection);
    setCursor(start);
}

void TListMemo::replaceOffsets(int start, int end, const QString& text)
{
    // As Qt's accessible text boxes edit: what is replaced is taken out, then the text is put in,
    // two edits to undo.
    const EditScope scope(this);
    start = std::clamp(start, 0, m_text.size());
    end = std::clamp(end, start, m_text.size());
    edit(start, end, QString(), EditHistory::Action::RemoveSelection);
    edit(start, start, textview::normaliseLineBreaks(text), EditHistory::Action::InsertText);
}

void TListMemo::undo()
{
    replay(true);
}

void TListMemo::redo()
{
    replay(false);
}

void TListMemo::replay(bool back)
{
    const EditScope scope(this);
    if (back ? !m_history.canUndo() : !m_history.canRedo())
        return;
    const EditHistory::Step step = back ? m_history.undo() : m_history.redo();
    for (const TextEdit& change : step.edits)
        applyEdit(change);
    setCursor(step.cursor);
    ensureCursorVisible();
}

// ---- Notices

void TListMemo::noteCursorMoved()
{
    m_cursorOn = hasFocus();
    restartBlinking();
    viewport()->update();
    if (m_depth == 0)
        flush();
}

void TListMemo::flush()
{
    if (m_layout.takeRowsChanged())
        refit();
    if (QAccessible::isActive()) {
        for (const TextEdit& change : std::exchange(m_changes, {})) {
            if (!change.removed.isEmpty()) {
                QAccessibleTextRemoveEvent removed(this, change.position, change.removed);
                QAccessible::updateAccessibility(&removed);
            }
            if (!change.inserted.isEmpty()) {
                QAccessibleTextInsertEvent inserted(this, change.position, change.inserted);
                QAccessible::updateAccessibility(&inserted);
            }
        }
        // The same notices as Qt's text boxes, in their order: the cursor whenever it moves, then
        // the selection, anchor to cursor, while there is one or when it goes.
        if (m_cursor != m_cursorTold) {
            QAccessibleTextCursorEvent moved(this, m_cursor);
            QAccessible::updateAccessibility(&moved);
        }
        if ((m_anchor != m_cursor || m_anchorTold != m_cursorTold) &&
            (m_anchor != m_anchorTold || m_cursor != m_cursorTold)) {
            QAccessibleTextSelectionEvent selection(this, m_anchor, m_cursor);
            selection.setCursorPosition(m_cursor);
            QAccessible::updateAccessibility(&selection);
        }
    } else {
        m_changes.clear();
    }
    m_cursorTold = m_cursor;
    m_anchorTold = m_anchor;
    if (std::exchange(m_changed, false))
        emit textChanged();
}

bool TListMemo::viewportEvent(QEvent* event)
{
    const EditScope scope(this);
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- The caret and the selection

void TListMemo::setCursor(int position, bool keepAnchor)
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

void TListMemo::selectOffsets(int anchor, int cursor)
{
    const EditScope scope(this);
    m_anchor = std::clamp(anchor, 0, m_text.size());
    setCursor(cursor, true);
    ensureCursorVisible();
}

int TListMemo::layoutPosition(int line, int offset) const
{
    // Positions after the text being composed stand after it in the layout.
    int position = offset - m_text.lineStart(line);
    if (const auto preedit = m_layout.preeditAt(); preedit && preedit->first == line) {
        if (position == preedit->second)
            position += m_preeditCursor;
        else if (position > preedit->second)
            position += int(m_preedit.size());
    }
    return position;
}

qreal TListMemo::cursorX(int position) const
{
    const int line = lineOf(position);
    const int at = layoutPosition(line, position);
    const QTextLine row = layoutOf(line).lineForTextPosition(at);
    return row.isValid() ? row.cursorToX(at) : 0;
}

// ---- Where things are

qreal TListMemo::topOffset() const
{
    // As QPlainTextEdit offsets its top line: by the bottom of the row above it in its line (rows
    // overlap by a negative leading), or by the top margin at the start of the text.
    const auto [line, row] = m_layout.lineOfRow(m_topRow);
    if (row == 0)
        return m_topRow == 0 ? textMargin : 0;
    const QTextLayout& l = layoutOf(line);
    return row <= l.lineCount() ? -l.lineAt(row - 1).naturalTextRect().bottom() : 0;
}

qreal TListMemo::blockHeight(int line) const
{
    // As QPlainTextEdit measures a line's block: its rows, and the bottom margin below the last.
    return m_layout.height(line) + (line == m_text.lineCount() - 1 ? textMargin : 0);
}

qreal TListMemo::lineTop(int line) const
{
    // The lines in view are stacked by their real heights; the rest by rows of the font's height.
    const int top = m_layout.lineOfRow(m_topRow).first;
    const qreal bottom = viewport()->height();
    qreal y = topOffset();
    int at = top;
    while (at < line && y <= bottom)
        y += blockHeight(at++);
    return y + qreal(m_layout.firstRow(line) - m_layout.firstRow(at)) * m_layout.rowHeight();
}

QRect TListMemo::cursorRect(int offset) const
{
    offset = std::clamp(offset, 0, m_text.size());
    const int line = lineOf(offset);
    const int at = layoutPosition(line, offset);
    // Placing the line may lay out others: first, before its own rows are read.
    const qreal top = lineTop(line);
    const QTextLine row = layoutOf(line).lineForTextPosition(at);
    if (!row.isValid())
        return QRect(textMargin, int(top), cursorWidth, 10);
    return QRectF(row.cursorToX(at), top + row.y(), cursorWidth, row.height()).toRect();
}

QRect TListMemo::characterRect(int offset) const
{
    // As Qt's accessible text boxes measure a character: its advance, as high as the font, on the
    // row it is drawn in.
    if (offset < 0 || offset >= m_text.size())
        return {};
    const int line = lineOf(offset);
    const int at = layoutPosition(line, offset);
    const qreal top = lineTop(line);
    const QTextLine row = layoutOf(line).lineForTextPosition(at);
    if (!row.isValid())
        return {};
    int length = 1;
    if (QChar::isHighSurrogate(m_text.at(offset)) && offset + 1 < m_text.size())
        length = 2;
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(m_text.mid(offset, length));
    const int h = fm.height();
    return QRect(int(row.cursorToX(at)), int(top + row.y() + row.ascent() + fm.descent() - h), w, h);
}

int TListMemo::characterAt(QPoint point) const
{
    const int offset = hitTest(point);
    // The caret position nearest the point names the character after it, or before it when the
    // point is in the second half of that one.
    for (const int candidate : {offset, offset - 1}) {
        if (candidate < 0 || candidate >= m_text.size() || m_text.at(candidate) == u'\n')
            continue;
        if (characterRect(candidate).contains(point))
            return candidate;
    }
    return -1;
}

int TListMemo::hitTest(QPointF point) const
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
    const QTextLayout& l = layoutOf(line);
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
    if (const auto preedit = m_layout.preeditAt(); preedit && preedit->first == line) {
        if (position >= preedit->second + m_preedit.size())
            position -= int(m_preedit.size());
        else if (position > preedit->second)
            position = preedit->second;
    }
    return std::min(m_text.lineStart(line) + position, m_text.lineEnd(line));
}

std::pair<int, int> TListMemo::lineOffsets(int offset) const
{
    const int line = lineOf(std::clamp(offset, 0, m_text.size()));
    return {m_text.lineStart(line), m_text.lineEnd(line)};
}

std::pair<int, int> TListMemo::screenRowOffsets(int offset) const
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

qint64 TListMemo::rowOfOffset(int offset) const
{
    const int line = lineOf(offset);
    const QTextLine row = layoutOf(line).lineForTextPosition(layoutPosition(line, offset));
    return m_layout.firstRow(line) + (row.isValid() ? row.lineNumber() : 0);
}

int TListMemo::visibleRowsFromBottom() const
{
    // The rows that fit in the box above its bottom margin, counted up from the last one, as
    // QPlainTextEdit counts them for the end of its scroll range.
    const qreal visible = viewport()->height() - textMargin - 1;
    qreal y = 0;
    int rows = 0;
    for (int line = m_text.lineCount() - 1; line >= 0; --line) {
        const qreal h = blockHeight(line);
        y += h;
        const QTextLayout& l = layoutOf(line);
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

void TListMemo::refit()
{
    QScrollBar* bar = verticalScrollBar();
    qint64 last;
    int page;
    if (isVisible()) {
        // The last lines are laid out for the page first, so that the rows counted include theirs.
        page = visibleRowsFromBottom();
        last = std::max<qint64>(0, m_layout.rowCount() - page);
    } else {
        last = std::max<qint64>(0, m_layout.rowCount() - 1);
        page = int(viewport()->height() / m_layout.rowHeight());
    }
    last = std::min<qint64>(last, INT_MAX);
    // Not silently: the scroll area shows or hides an as-needed scroll bar when told of a new range.
    bar->setPageStep(page);
    bar->setRange(0, int(last));
    setTopRow(std::min(m_topRow, last));
    if (m_layout.hasGuesses() && !m_counting.isActive())
        m_counting.start(0, this);
}

void TListMemo::setTopRow(qint64 row)
{
    row = std::clamp<qint64>(row, 0, verticalScrollBar()->maximum());
    if (row != m_topRow) {
        m_topRow = row;
        viewport()->update();
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
    }
    const QSignalBlocker blocker(verticalScrollBar());
    verticalScrollBar()->setValue(int(row));
}

void TListMemo::scrollContentsBy(int, int)
{
    setTopRow(verticalScrollBar()->value());
}

void TListMemo::ensureVisible(int offset)
{
    // Rows the edit that moved the caret added count before the view follows it: the scroll range
    // is refitted first, as QPlainTextEdit's is as soon as its document grows.
    if (m_layout.takeRowsChanged())
        refit();
    // QPlainTextEditPrivate::ensureVisible, step for step. A row whose bottom reaches the box's
    // bottom comes up: from it, whole lines above are added while they fit, then the first row of
    // the top line that fits goes to the top, or the line after it when none of its rows fits. A
    // row above the box goes to the top.
    int line = lineOf(offset);
    const QTextLine row = layoutOf(line).lineForTextPosition(layoutPosition(line, offset));
    if (!row.isValid())
        return;
    const qreal top = lineTop(line);
    const qreal height = viewport()->height();
    const QRectF rowRect = row.naturalTextRect();
    if (top + rowRect.bottom() >= height) {
        qreal h = rowRect.bottom();
        int below = line;
        while (h < height && line > 0) {
            below = line;
            --line;
            h += blockHeight(line);
        }
        const QTextLayout& l = layoutOf(line);
        // Above the first line stands the text's top margin.
        const qreal margin = line == 0 ? textMargin : 0;
        int first = 0;
        while (first < l.lineCount() && h + margin - l.lineAt(first).naturalTextRect().top() > height)
            ++first;
        if (first >= l.lineCount()) {
            line = below;
            first = 0;
        }
        setTopRow(m_layout.firstRow(line) + first);
    } else if (top + rowRect.top() < 0) {
        setTopRow(m_layout.firstRow(line) + row.lineNumber());
    }
}

void TListMemo::ensureCursorVisible()
{
    // As QPlainTextEdit: only when the caret is not wholly in view.
    const QRect visible = viewport()->rect();
    const QRect caret = cursorRect(m_cursor);
    if (caret.top() < visible.top() || caret.bottom() > visible.bottom())
        ensureVisible(m_cursor);
}

void TListMemo::scrollToOffsets(int start, int end)
{
    ensureVisible(std::clamp(end, 0, m_text.size()));
    ensureVisible(std::clamp(start, 0, m_text.size()));
}

void TListMemo::updateWidth()
{
    // Lines wrap at the box's width less its margins; the top line stays at the top.
    const auto [line, row] = m_layout.lineOfRow(m_topRow);
    m_layout.setWidth(viewport()->width() - 2 * textMargin);
    m_topRow = m_layout.firstRow(line) + std::min(row, m_layout.rows(line) - 1);
}

void TListMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (viewport()->width() - 2 * textMargin != m_layout.width())
        updateWidth();
    refit();
}

void TListMemo::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    refit();
}

void TListMemo::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange: {
        const auto [line, row] = m_layout.lineOfRow(m_topRow);
        m_layout.setFont(font());
        m_topRow = m_layout.firstRow(line) + std::min(row, m_layout.rows(line) - 1);
        refit();
        viewport()->update();
        break;
    }
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            m_autoScroll.stop();
        viewport()->update();
        break;
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void TListMemo::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_cursorOn = !m_cursorOn;
        if (m_cursor != m_anchor)
            m_cursorOn &= style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected) != 0;
        viewport()->update(cursorRect(m_cursor).adjusted(-1, -1, 1, 1));
    } else if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
    } else if (event->timerId() == m_counting.timerId()) {
        if (!m_layout.countSome(countingSlice))
            m_counting.stop();
        if (m_layout.takeRowsChanged())
            refit();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        // As QPlainTextEdit scrolls while a selection is dragged out of the box: faster the
        // farther out the mouse is.
        const QRect visible = viewport()->rect();
        const QPoint globalPos = QCursor::pos();
        const QPoint pos = viewport()->mapFromGlobal(globalPos);
        QMouseEvent move(QEvent::MouseMove, pos, viewport()->mapTo(viewport()->topLevelWidget(), pos),
                         globalPos, Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
        mouseMoveEvent(&move);
        const int deltaY = std::max(pos.y() - visible.top(), visible.bottom() - pos.y()) - visible.height();
        if (deltaY >= 0) {
            const int delta = std::max(deltaY, 7);
            m_autoScroll.start(4900 / (delta * delta), this);
            if (deltaY > 0)
                verticalScrollBar()->triggerAction(pos.y() < visible.center().y()
                                                       ? QAbstractSlider::SliderSingleStepSub
                                                       : QAbstractSlider::SliderSingleStepAdd);
        }
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

void TListMemo::restartBlinking()
{
    m_blink.stop();
    if (!hasFocus())
        return;
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    if (flashTime >= 2)
        m_blink.start(flashTime / 2, this);
}

// ---- Drawing

void TListMemo::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QRect clip = event->rect();
    // The right margin stays clear of a selection drawn to the end of a row.
    clip.setRight(std::min(clip.right(), viewport()->width() - textMargin + cursorWidth));
    painter.setClipRect(clip);
    const QPalette& p = palette();
    painter.setPen(p.text().color());

    QTextLayout::FormatRange selection;
    const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
    selection.format.setBackground(p.brush(group, QPalette::Highlight));
    selection.format.setForeground(p.brush(group, QPalette::HighlightedText));
    QStyleOption option;
    option.initFrom(this);
    if (style()->styleHint(QStyle::SH_RichText_FullWidthSelection, &option, this))
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
    const auto [selStart, selEnd] = selectionOffsets();

    // The caret: blinking while the box has the focus, and where a drag would drop.
    int caret = -1;
    if (m_cursorOn && isEnabled() && hasFocus() && !m_hideCursor)
        caret = m_cursor;
    if (m_dropCursor >= 0)
        caret = m_dropCursor;

    const int lines = m_text.lineCount();
    int line = m_layout.lineOfRow(m_topRow).first;
    qreal y = topOffset();
    const qreal bottom = viewport()->height();
    for (; line < lines && y <= bottom; ++line) {
        QTextLayout& l = layoutOf(line);
        const qreal h = blockHeight(line);
        if (y + h >= clip.top() && y <= clip.bottom()) {
            QList<QTextLayout::FormatRange> selections;
            const int start = m_text.lineStart(line);
            // A selection that takes in the line's break reaches past its last character.
            const int length = m_text.lineLength(line) + 1;
            if (selStart - start < length && selEnd - start > 0 && selEnd > selStart) {
                const int from = std::max(0, layoutPosition(line, std::max(selStart, start)));
                const int to = selEnd - start >= length
                                   ? l.text().size() + int(l.preeditAreaText().size()) + 1
                                   : layoutPosition(line, selEnd);
                selection.start = from;
                selection.length = to - from;
                selections.append(selection);
            }
            const QPointF origin(0, y);
            l.draw(&painter, origin, selections, clip);
            if (caret >= start && caret < start + length)
                l.drawCursor(&painter, origin, layoutPosition(line, caret), cursorWidth);
        }
        y += h;
    }
    if (m_layout.takeRowsChanged())
        QMetaObject::invokeMethod(this, &TListMemo::refit, Qt::QueuedConnection);
}
