// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/widget/listmemo.h"

#include "textview/control/textcontrol.h"
#include "textview/layout/viewgeometry.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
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

using textview::cursorWidth;
using textview::TextControl;
using textview::textMargin;
using textview::ViewGeometry;

namespace {
// The slice of the event loop given at a time to counting rows that had to be guessed.
constexpr std::chrono::milliseconds countingSlice(8);
} // namespace

// The control holds the text, the layout, the caret and the selection; the widget adds the view:
// which screen row is on top, the scroll bars, blinking, painting and Qt's events. The control is
// built with the viewport in the initializer list, so it exists before connectNotices() hooks up
// its signals.
TListMemo::TListMemo(QWidget* parent)
    : QAbstractScrollArea(parent), m_control(std::make_unique<TextControl>(font(), viewport()))
{
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    // The vertical bar counts screen rows, not pixels, so one step is one row and the bar's value
    // is the same number as m_topRow.
    verticalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setSingleStep(20);
    // A click in the scroll bar's track pages as the Page keys do, the caret staying where it is.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Qt emits actionTriggered after moving the slider's position but before its value
        // follows. A row set by pageUpDown() here therefore replaces the bar's own page step, and
        // the bar settles on that row.
        if (action == QAbstractSlider::SliderPageStepAdd || action == QAbstractSlider::SliderPageStepSub)
            pageUpDown(action == QAbstractSlider::SliderPageStepAdd, false, false);
    });
    connectNotices();
}

TListMemo::~TListMemo() = default;

// The control reports back through signals alone, and these connections turn them into repaints,
// scrolling, a new scroll range, blinking and accessibility events. An edit made by key, by menu
// or by assistive technology so reaches the view by one route.
void TListMemo::connectNotices()
{
    TextControl* c = m_control.get();
    connect(c, &TextControl::updateRequest, this, [this] { viewport()->update(); });
    connect(c, &TextControl::rowsChanged, this, &TListMemo::refit);
    connect(c, &TextControl::textReset, this, &TListMemo::textReset);
    connect(c, &TextControl::visibilityRequest, this, &TListMemo::ensureCursorVisible);
    connect(c, &TextControl::pageRequest, this,
            [this](bool down, bool keepAnchor) { pageUpDown(down, keepAnchor); });
    connect(c, &TextControl::cursorMoved, this, [this] {
        // Lighting the caret and starting the blink period afresh keeps it visible while it moves;
        // otherwise a move made in the dark half of a blink would not show until the next tick.
        m_cursorOn = hasFocus();
        restartBlinking();
        viewport()->update();
    });
    connect(c, &TextControl::caretShown, this, [this] {
        m_cursorOn = true;
        restartBlinking();
    });
    connect(c, &TextControl::textRemoved, this, [this](int position, const QString& text) {
        QAccessibleTextRemoveEvent removed(this, position, text);
        QAccessible::updateAccessibility(&removed);
    });
    connect(c, &TextControl::textInserted, this, [this](int position, const QString& text) {
        QAccessibleTextInsertEvent inserted(this, position, text);
        QAccessible::updateAccessibility(&inserted);
    });
    connect(c, &TextControl::cursorNotice, this, [this](int cursor) {
        QAccessibleTextCursorEvent moved(this, cursor);
        QAccessible::updateAccessibility(&moved);
    });
    connect(c, &TextControl::selectionNotice, this, [this](int anchor, int cursor) {
        QAccessibleTextSelectionEvent selection(this, anchor, cursor);
        // The event's constructor takes its first offset as the caret's position. Here that offset
        // is the anchor, so the caret has to be set explicitly, or a reader would be told of the
        // wrong end of the selection.
        selection.setCursorPosition(cursor);
        QAccessible::updateAccessibility(&selection);
    });
    connect(c, &TextControl::textReplaced, this, [this](const QString& before, const QString& after) {
        QAccessibleTextUpdateEvent update(this, 0, before, after);
        QAccessible::updateAccessibility(&update);
    });
    connect(c, &TextControl::textChanged, this, &TListMemo::textChanged);
}

// ---- The text

int TListMemo::LinesCount() const
{
    const TextBuffer& text = m_control->text();
    const int lines = text.lineCount();
    // The text always has a last line; it is not counted when it is empty.
    return text.lineLength(lines - 1) == 0 ? lines - 1 : lines;
}

QString TListMemo::Line(int index) const
{
    return m_control->text().line(index);
}

bool TListMemo::ReplaceText(const QString& text)
{
    return m_control->replaceText(text);
}

bool TListMemo::isEmpty() const
{
    return m_control->isEmpty();
}

QString TListMemo::toPlainText() const
{
    return m_control->text().toString();
}

void TListMemo::setPlainText(const QString& text)
{
    m_control->setPlainText(text);
}

void TListMemo::appendPlainText(const QString& text)
{
    m_control->appendPlainText(text);
}

void TListMemo::clear()
{
    m_control->setPlainText(QString());
}

void TListMemo::selectAll()
{
    m_control->selectAll();
}

void TListMemo::undo()
{
    m_control->undo();
}

void TListMemo::redo()
{
    m_control->redo();
}

void TListMemo::cut()
{
    m_control->cut();
}

void TListMemo::copy()
{
    m_control->copy();
}

void TListMemo::paste()
{
    m_control->paste();
}

int TListMemo::characterCount() const
{
    return m_control->text().size();
}

QString TListMemo::textBetween(int startOffset, int endOffset) const
{
    return m_control->textBetween(startOffset, endOffset);
}

bool TListMemo::isRightToLeftAt(int offset) const
{
    return m_control->isRightToLeftAt(offset);
}

QString TListMemo::textAround(int offset, int* start) const
{
    return m_control->textAround(offset, start);
}

std::pair<int, int> TListMemo::screenRowOffsets(int offset) const
{
    return m_control->screenRowOffsets(offset);
}

std::pair<int, int> TListMemo::lineOffsets(int offset) const
{
    return m_control->lineOffsets(offset);
}

int TListMemo::cursorOffset() const
{
    return m_control->cursor();
}

int TListMemo::anchorOffset() const
{
    return m_control->anchor();
}

std::pair<int, int> TListMemo::selectionOffsets() const
{
    return m_control->selection();
}

// Assistive technology gets here without passing through event() or viewportEvent(), so the edit
// scope those two open for input is opened here as well. The view follows the caret even when the
// selection stays as it was.
void TListMemo::selectOffsets(int anchor, int cursor)
{
    const TextControl::EditScope scope(m_control.get());
    m_control->select(anchor, cursor);
    ensureCursorVisible();
}

void TListMemo::replaceOffsets(int start, int end, const QString& text)
{
    m_control->replaceRange(start, end, text);
}

bool TListMemo::isComposing() const
{
    return m_control->isComposing();
}

QMenu* TListMemo::createStandardContextMenu()
{
    return m_control->createStandardContextMenu(this);
}

void TListMemo::textReset()
{
    // The old top row means nothing in a new text, so it is dropped before refit() works out the
    // range. With the row already 0, setTopRow() sees no change and asks for no repaint, which is
    // why one is requested below.
    m_topRow = 0;
    refit();
    viewport()->update();
    if (m_control->layout().hasGuesses())
        m_counting.start(0, this);
}

// ---- Where things are

ViewGeometry TListMemo::view() const
{
    return ViewGeometry(m_control->text(), m_control->layout(), m_topRow, viewport()->height());
}

QRect TListMemo::cursorRect(int offset) const
{
    return view().cursorRect(offset);
}

// The rectangle is in viewport coordinates. It is null when the offset lies outside the text, the
// end position included, or when the layout has no row for it.
QRect TListMemo::characterRect(int offset) const
{
    // As Qt's accessible text boxes measure a character: its advance, as high as the font, on the
    // row it is drawn in.
    const TextBuffer& text = m_control->text();
    if (offset < 0 || offset >= text.size())
        return {};
    ListMemoLayout& layout = m_control->layout();
    const int line = text.lineAt(offset);
    const int at = layout.layoutPosition(line, offset);
    const qreal top = view().lineTop(line);
    const QTextLine row = layout.layout(line).lineForTextPosition(at);
    if (!row.isValid())
        return {};
    // A character outside the basic plane takes two UTF-16 units, which must be measured together:
    // with a high surrogate at offset 5, the width is that of units 5 and 6.
    int length = 1;
    if (QChar::isHighSurrogate(text.at(offset)) && offset + 1 < text.size())
        length = 2;
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(text.mid(offset, length));
    const int h = fm.height();
    // The box hangs from the row's baseline, not from its top. With the line at 40, a row ascent
    // of 12, a font descent of 3 and a height of 15 it starts at 40; if a taller fallback font
    // raises the row ascent to 16, it starts at 44.
    return QRect(int(row.cursorToX(at)), int(top + row.y() + row.ascent() + fm.descent() - h), w, h);
}

// Returns -1 when the point is on no character, as to the right of a short row. Example: a point
// in the right half of character 7 hits caret position 8; the box of 8 does not contain it, so 7
// is tried and returned. Line breaks are passed over.
int TListMemo::characterAt(QPoint point) const
{
    const TextBuffer& text = m_control->text();
    const int offset = view().hitTest(point);
    // The caret position nearest the point names the character after it, or before it when the
    // point is in the second half of that one.
    for (const int candidate : {offset, offset - 1}) {
        if (candidate < 0 || candidate >= text.size() || text.at(candidate) == u'\n')
            continue;
        if (characterRect(candidate).contains(point))
            return candidate;
    }
    return -1;
}

// ---- Scrolling

void TListMemo::refit()
{
    const ListMemoLayout& layout = m_control->layout();
    QScrollBar* bar = verticalScrollBar();
    qint64 last;
    int page;
    if (isVisible()) {
        // The last lines are laid out for the page first, so that the rows counted include theirs.
        page = view().visibleRowsFromBottom();
        last = std::max<qint64>(0, layout.rowCount() - page);
    } else {
        // A hidden box gets an estimate that lays out no lines for the page: the range lets the
        // last row reach the top, and the page is the height divided by the row height.
        // showEvent() replaces it with the exact figures.
        last = std::max<qint64>(0, layout.rowCount() - 1);
        page = int(viewport()->height() / layout.rowHeight());
    }
    // Rows are counted in 64 bits but the scroll bar takes an int, so the range is capped before
    // the casts here and in setTopRow().
    last = std::min<qint64>(last, INT_MAX);
    // Not silently: the scroll area shows or hides an as-needed scroll bar when told of a new range.
    bar->setPageStep(page);
    bar->setRange(0, int(last));
    // Showing or hiding the bar may resize the viewport and re-enter this method through
    // resizeEvent(). setTopRow() clamps to the bar's maximum at that moment, so a row worked out
    // from the older range still ends up inside the new one.
    setTopRow(std::min(m_topRow, last));
    // While guessed rows remain, a zero timer counts them between other events. A running timer is
    // left alone, since the timer's own handler calls this method too.
    if (layout.hasGuesses() && !m_counting.isActive())
        m_counting.start(0, this);
}

// Keeps m_topRow and the scroll bar in step. The row is clamped to the bar's maximum, so the range
// must be up to date first. Code that assigns m_topRow directly has to call refit() afterwards,
// which ends here.
void TListMemo::setTopRow(qint64 row)
{
    row = std::clamp<qint64>(row, 0, verticalScrollBar()->maximum());
    if (row != m_topRow) {
        m_topRow = row;
        viewport()->update();
        // The caret has moved on the screen though not in the text, so an input method has to be
        // told, or its candidate window would stay at the old place.
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImAnchorRectangle);
    }
    // Without the blocker, setValue() would come back through scrollContentsBy(). The bar still
    // redraws itself, because that does not depend on its signals.
    const QSignalBlocker blocker(verticalScrollBar());
    verticalScrollBar()->setValue(int(row));
}

// The deltas are ignored: the bar's value is already the row wanted, and setTopRow() repaints the
// viewport instead of shifting its pixels. A horizontal move leaves the row unchanged and so does
// nothing here.
void TListMemo::scrollContentsBy(int, int)
{
    setTopRow(verticalScrollBar()->value());
}

void TListMemo::ensureVisible(int offset)
{
    // Rows the edit that moved the caret added count before the view follows it: the scroll range
    // is refitted first, as QPlainTextEdit's is as soon as its document grows.
    if (m_control->layout().takeRowsChanged())
        refit();
    // An empty answer means that no scrolling is needed, and the top row stays.
    if (const std::optional<qint64> row = view().rowToShow(offset))
        setTopRow(*row);
}

void TListMemo::ensureCursorVisible()
{
    // As QPlainTextEdit: only when the caret is not wholly in view.
    const QRect visible = viewport()->rect();
    const QRect caret = cursorRect(m_control->cursor());
    if (caret.top() < visible.top() || caret.bottom() > visible.bottom())
        ensureVisible(m_control->cursor());
}

void TListMemo::scrollToOffsets(int start, int end)
{
    const int size = m_control->text().size();
    // The end is shown first and the start second, so when the two do not fit in the box together,
    // the start is the one left in view. Offsets outside the text are clamped to its ends.
    ensureVisible(std::clamp(end, 0, size));
    ensureVisible(std::clamp(start, 0, size));
}

// Example with a box 300 high and the caret at 120: the view scrolls a page, which leaves the
// caret above the box, and it then steps down row by row until its top is at 120 or lower. If the
// view was already at the end, the target is 300 and the caret runs on to the last row.
void TListMemo::pageUpDown(bool down, bool keepAnchor, bool moveCursor)
{
    // As QPlainTextEdit pages: the view moves by what fits in it, and the caret (unless the scroll
    // bar pages) follows to the same height in the box, keeping its x.
    TextControl& control = *m_control;
    if (moveCursor) {
        ensureCursorVisible();
        // Paging on keeps the height the caret had when paging began.
        if (!control.pagingHeight())
            control.setPagingHeight(cursorRect(control.cursor()).top());
    }
    const qreal pageY = control.pagingHeight().value_or(0);
    qreal lastY = pageY;
    // At the ends of the text the caret goes to its last or first row.
    if (down ? scrollPageDown() : scrollPageUp())
        lastY = down ? viewport()->height() : 0;
    if (!moveCursor)
        return;
    // The x is fixed before the steps, so that passing through short rows does not pull the caret
    // to the left.
    control.keepCursorX();
    const auto caretTop = [this, &control] {
        return cursorRect(control.cursor()).top();
    };
    while (down ? caretTop() < lastY : caretTop() > lastY) {
        // A step that fails or leaves the caret in place ends the loop; at the first or last row
        // the target height may be out of reach, and the loop would otherwise not finish.
        const int before = control.cursor();
        if (!control.moveCursor(down ? TextControl::CursorMove::Down : TextControl::CursorMove::Up,
                                keepAnchor) ||
            control.cursor() == before)
            break;
    }
    // Stored again after the steps, so the next page aims at the height paging began with and not
    // at the one where the caret happened to land.
    control.setPagingHeight(pageY);
    m_cursorOn = true;
    restartBlinking();
}

// Returns true when there is no further page and the view stayed put, which tells pageUpDown() to
// send the caret to the last row.
bool TListMemo::scrollPageDown()
{
    const std::optional<qint64> row = view().pageDownRow();
    if (!row)
        return true;
    setTopRow(*row);
    return false;
}

bool TListMemo::scrollPageUp()
{
    // Read before scrolling. Paging up from row 3 reaches row 0 but returns false, so the caret
    // keeps its height; the next page up finds the view at the start and sends the caret to the
    // first row.
    const bool atStart = m_topRow == 0;
    setTopRow(view().pageUpRow());
    return atStart;
}

void TListMemo::updateWidth()
{
    // Lines wrap at the box's width less its margins; the top line stays at the top.
    const ListMemoLayout& layout = m_control->layout();
    const auto [line, row] = layout.lineOfRow(m_topRow);
    m_control->setWrapWidth(viewport()->width() - 2 * textMargin);
    m_topRow = layout.firstRow(line) + std::min(row, layout.rows(line) - 1);
}

void TListMemo::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A change of height alone leaves the wrapping as it is, so the costly rewrap is skipped and
    // just the range and page are worked out again.
    if (viewport()->width() - 2 * textMargin != m_control->layout().width())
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
        const ListMemoLayout& layout = m_control->layout();
        // A new font rewraps the text as a new width does, so the top line is remembered and
        // restored in the same way as in updateWidth().
        const auto [line, row] = layout.lineOfRow(m_topRow);
        m_control->setFont(font());
        m_topRow = layout.firstRow(line) + std::min(row, layout.rows(line) - 1);
        refit();
        viewport()->update();
        break;
    }
    case QEvent::ActivationChange:
        // Once the window is inactive the button's release may go elsewhere, and the timer would
        // keep scrolling.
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
        // Some styles hide the caret while text is selected; for those the flag is forced off on
        // each tick.
        if (m_control->hasSelection())
            m_cursorOn &= style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected) != 0;
        viewport()->update(cursorRect(m_control->cursor()).adjusted(-1, -1, 1, 1));
    } else if (event->timerId() == m_counting.timerId()) {
        ListMemoLayout& layout = m_control->layout();
        // False means the counting is done. The timer is stopped before refit() runs, so refit()
        // can start it again if guesses are still left.
        if (!layout.countSome(countingSlice))
            m_counting.stop();
        if (layout.takeRowsChanged())
            refit();
    } else if (event->timerId() == m_autoScroll.timerId()) {
        // As QPlainTextEdit scrolls while a selection is dragged out of the box: faster the
        // farther out the mouse is.
        const QRect visible = viewport()->rect();
        const QPoint globalPos = QCursor::pos();
        const QPoint pos = viewport()->mapFromGlobal(globalPos);
        // The mouse may rest outside the box and send no moves, so one is made up from its present
        // position. That extends the selection over the text just scrolled in, and stops the timer
        // if the pointer is back inside.
        QMouseEvent move(QEvent::MouseMove, pos, viewport()->mapTo(viewport()->topLevelWidget(), pos),
                         globalPos, Qt::LeftButton, Qt::LeftButton, QGuiApplication::keyboardModifiers());
        mouseMoveEvent(&move);
        // The distance beyond the top or bottom edge, negative between them. In a box 300 high, y
        // = 320 gives max(320, -21) - 300 = 20.
        const int deltaY = std::max(pos.y() - visible.top(), visible.bottom() - pos.y()) - visible.height();
        if (deltaY >= 0) {
            const int delta = std::max(deltaY, 7);
            // The interval falls with the square of the distance: up to 7 pixels out gives 100 ms,
            // 20 gives 12 ms, and beyond 70 the division yields 0, a step on each pass of the
            // event loop.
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
    // The flash time covers one whole cycle, lit and dark, so the timer runs at half of it: 1000
    // ms means a toggle every 500 ms. Below 2 no timer is started and the caret stays steadily
    // lit.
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
    const auto [selStart, selEnd] = m_control->selection();

    // The caret: blinking while the box has the focus, and where a drag would drop.
    int caret = -1;
    if (m_cursorOn && isEnabled() && hasFocus() && !m_control->hidesCursor())
        caret = m_control->cursor();
    // The drop position comes second so that it wins over the text caret while something is
    // dragged over the box.
    if (m_control->dropCursor() >= 0)
        caret = m_control->dropCursor();

    const TextBuffer& text = m_control->text();
    ListMemoLayout& layout = m_control->layout();
    const ViewGeometry geometry = view();
    const int lines = text.lineCount();
    // Drawing goes by whole lines, not rows, so it starts with the line that holds the top row, at
    // the offset the geometry gives for it. Lines outside the clip are not drawn, but their height
    // still moves y on.
    int line = layout.lineOfRow(m_topRow).first;
    qreal y = geometry.topOffset();
    const qreal bottom = viewport()->height();
    for (; line < lines && y <= bottom; ++line) {
        QTextLayout& l = layout.layout(line);
        const qreal h = geometry.blockHeight(line);
        if (y + h >= clip.top() && y <= clip.bottom()) {
            QList<QTextLayout::FormatRange> selections;
            const int start = text.lineStart(line);
            // A selection that takes in the line's break reaches past its last character.
            const int length = text.lineLength(line) + 1;
            // Example: a line starting at 10 with five characters has length 6, its break
            // included. A selection from 12 to 20 gives from = 2 and, as it passes the break, to =
            // 5 + 1 = 6, so four positions are marked. Text being composed lengthens the layout
            // and is added in.
            if (selStart - start < length && selEnd - start > 0 && selEnd > selStart) {
                const int from = std::max(0, layout.layoutPosition(line, std::max(selStart, start)));
                const int to = selEnd - start >= length
                                   ? l.text().size() + int(l.preeditAreaText().size()) + 1
                                   : layout.layoutPosition(line, selEnd);
                selection.start = from;
                selection.length = to - from;
                selections.append(selection);
            }
            const QPointF origin(0, y);
            l.draw(&painter, origin, selections, clip);
            // The position before the break belongs to this line and the one after it to the next:
            // with the same line, a caret at 15 is drawn here and one at 16 a line lower.
            if (caret >= start && caret < start + length)
                l.drawCursor(&painter, origin, layout.layoutPosition(line, caret), cursorWidth);
        }
        y += h;
    }
    // Laying out lines for drawing can turn guessed row counts into real ones. The refit is queued
    // because it may change the scroll bars and resize the viewport, which must not happen in the
    // middle of painting.
    if (layout.takeRowsChanged())
        QMetaObject::invokeMethod(this, &TListMemo::refit, Qt::QueuedConnection);
}

// ---- Events, handed to the control

bool TListMemo::event(QEvent* event)
{
    const TextControl::EditScope scope(m_control.get());
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override makes Qt deliver the key as an ordinary key press instead of
        // triggering a shortcut of the window.
        if (TextControl::takesShortcut(key))
            key->accept();
    } else if (event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // From the keyboard, the menu opens at the caret.
        ensureCursorVisible();
        const QPoint at = cursorRect(m_control->cursor()).center();
        // The event is rebuilt because its position cannot be changed. The accepted flag is copied
        // in and back out, so the sender sees the result as if its own event had been handled.
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
        menu.setAccepted(event->isAccepted());
        const bool result = QAbstractScrollArea::event(&menu);
        event->setAccepted(menu.isAccepted());
        return result;
    }
    return QAbstractScrollArea::event(event);
}

// Mouse, drag and paint events go to the viewport and arrive here rather than in event(), so the
// scope is opened in both places.
bool TListMemo::viewportEvent(QEvent* event)
{
    const TextControl::EditScope scope(m_control.get());
    return QAbstractScrollArea::viewportEvent(event);
}

void TListMemo::keyPressEvent(QKeyEvent* event)
{
    m_control->keyPress(event);
}

void TListMemo::inputMethodEvent(QInputMethodEvent* event)
{
    m_control->inputMethod(event);
}

// What depends on the scrolled view or on the widget's own settings is answered here; questions
// about the text go to the control, which does not know the scroll position.
QVariant TListMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImHints:
    case Qt::ImInputItemClipRectangle:
        return QAbstractScrollArea::inputMethodQuery(query);
    case Qt::ImCursorRectangle:
        return QRectF(cursorRect(m_control->cursor()));
    case Qt::ImAnchorRectangle:
        return QRectF(cursorRect(m_control->anchor()));
    case Qt::ImFont:
        return font();
    default:
        return m_control->inputMethodQuery(query);
    }
}

void TListMemo::mousePressEvent(QMouseEvent* event)
{
    m_control->mousePress(event, view());
}

void TListMemo::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_control->mouseMove(event, view());
    // Dragged out of the box, the selection scrolls the text along; the caret is brought into view
    // when the button goes up. As in QPlainTextEdit, a drag of the selection counts too.
    if (event->source() == Qt::MouseEventNotSynthesized) {
        if (viewport()->rect().contains(event->position().toPoint()))
            m_autoScroll.stop();
        else if (!m_autoScroll.isActive())
            m_autoScroll.start(100, this);
    }
}

void TListMemo::mouseReleaseEvent(QMouseEvent* event)
{
    // The control finishes the selection first, so the caret brought into view below is the final
    // one.
    m_control->mouseRelease(event, view());
    if (m_autoScroll.isActive()) {
        m_autoScroll.stop();
        ensureCursorVisible();
    }
}

void TListMemo::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_control->mouseDoubleClick(event, view());
}

void TListMemo::dragEnterEvent(QDragEnterEvent* event)
{
    m_control->dragEnter(event);
}

void TListMemo::dragMoveEvent(QDragMoveEvent* event)
{
    m_control->dragMove(event, view());
}

void TListMemo::dragLeaveEvent(QDragLeaveEvent*)
{
    m_control->dragLeave();
}

void TListMemo::dropEvent(QDropEvent* event)
{
    m_control->drop(event, view());
}

void TListMemo::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_cursorOn = true;
    restartBlinking();
    viewport()->update();
}

void TListMemo::focusOutEvent(QFocusEvent* event)
{
    // Text still being composed is committed before the base class handles the loss of focus, so
    // it becomes part of the text instead of being left pending.
    m_control->commitPreedit();
    QAbstractScrollArea::focusOutEvent(event);
    m_blink.stop();
    m_cursorOn = false;
    viewport()->update();
}

// On false, Qt goes on to deliver Tab to keyPressEvent(), and so to the control.
bool TListMemo::focusNextPrevChild(bool next)
{
    // Tab types a tab unless the box hands the focus on with it.
    if (!m_tabChangesFocus)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TListMemo::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu belongs to this call: exec() blocks until it closes, and the pointer then deletes
    // it.
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(event->globalPos());
}
