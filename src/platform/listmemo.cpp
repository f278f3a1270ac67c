// SPDX-License-Identifier: GPL-3.0-or-later
#include "listmemo.h"

#include "listmemoaccessible.h"

#include "logic/textimport.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {
constexpr unsigned long utf16Index = QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16;
} // namespace

// Edits made while one is open belong together; when the outermost one closes, the memo tells
// assistive technology and raises its change signal once.
class EditScope
{
public:
    explicit EditScope(TListMemo* memo) : m_memo(memo) { ++memo->m_depth; }
    ~EditScope()
    {
        if (m_memo && --m_memo->m_depth == 0)
            m_memo->flush();
    }
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

private:
    QPointer<TListMemo> m_memo;
};

TListMemo::TListMemo(QWidget* parent) : QsciScintillaBase(parent)
{
    installListMemoAccessible();
    // A document without style bytes: the list is never coloured, and a long list saves its size again.
    const long doc = send(SCI_CREATEDOCUMENT, 0, SC_DOCUMENTOPTION_STYLES_NONE);
    send(SCI_SETDOCPOINTER, 0, doc);
    send(SCI_RELEASEDOCUMENT, 0, doc);
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    send(SCI_SETEOLMODE, SC_EOL_LF);
    send(SCI_SETPASTECONVERTENDINGS, 1);
    send(SCI_ALLOCATELINECHARACTERINDEX, utf16Index);
    // Only the notices before a change reach the widget: those after it make QScintilla count the
    // characters from the document start on every edit.
    send(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char*, int length, int, int, int, int, int, int) {
                onModified(position, type, length);
            });

    // A plain text box: no margins beside the text's own padding, no horizontal scroll bar, no
    // editor menu or commands beyond a text box's.
    for (unsigned long margin = 0; margin < 5; ++margin)
        send(SCI_SETMARGINWIDTHN, margin, 0);
    send(SCI_SETMARGINLEFT, 0, 4);
    send(SCI_SETMARGINRIGHT, 0, 4);
    send(SCI_SETHSCROLLBAR, 0);
    send(SCI_USEPOPUP, SC_POPUP_NEVER);
    send(SCI_SETCARETWIDTH, 1);
    // Scintilla's editor keys that a text box lacks: duplicating, cutting, deleting, copying and
    // swapping lines, case changes, paragraph and word-part moves, undo by Alt+Backspace (undo and
    // redo go by the platform's keys instead, see keyPressEvent), overtype, deleting to the line's
    // ends, column selection. (Its zoom keys on the keypad never arrive: QScintilla hands a keypad
    // key on as the character it types, which keyPressEvent puts in as Qt's text boxes do.)
    const unsigned long ctrl = SCMOD_CTRL << 16;
    const unsigned long shift = SCMOD_SHIFT << 16;
    const unsigned long alt = SCMOD_ALT << 16;
    for (unsigned long key : {ctrl | 'D',
                              ctrl | 'L',
                              ctrl | shift | 'L',
                              ctrl | 'T',
                              ctrl | shift | 'T',
                              ctrl | 'U',
                              ctrl | shift | 'U',
                              ctrl | '[',
                              ctrl | ']',
                              ctrl | shift | '[',
                              ctrl | shift | ']',
                              ctrl | '/',
                              ctrl | '\\',
                              ctrl | shift | '/',
                              ctrl | shift | '\\',
                              alt | SCK_BACK,
                              alt | shift | SCK_BACK,
                              0UL | SCK_INSERT,
                              ctrl | shift | SCK_BACK,
                              ctrl | shift | SCK_DELETE,
                              alt | shift | SCK_UP,
                              alt | shift | SCK_DOWN,
                              alt | shift | SCK_LEFT,
                              alt | shift | SCK_RIGHT,
                              alt | shift | SCK_HOME,
                              alt | shift | SCK_END,
                              alt | shift | SCK_PRIOR,
                              alt | shift | SCK_NEXT})
        send(SCI_CLEARCMDKEY, key);
    // Home and End go to column 0 and to the end of the screen row, not to the first non-blank
    // character or the ends of a wrapped line; Ctrl+Home and Ctrl+End stay the ends of the text.
    send(SCI_ASSIGNCMDKEY, SCK_HOME, SCI_HOMEDISPLAY);
    send(SCI_ASSIGNCMDKEY, shift | SCK_HOME, SCI_HOMEDISPLAYEXTEND);
    send(SCI_ASSIGNCMDKEY, SCK_END, SCI_LINEENDDISPLAY);
    send(SCI_ASSIGNCMDKEY, shift | SCK_END, SCI_LINEENDDISPLAYEXTEND);
    setWrap(true);
    applyLook();
}

TListMemo::~TListMemo() = default;

void TListMemo::setWrap(bool on)
{
    // Scintilla sets both scroll bar policies again whenever wrapping changes; the box keeps its own.
    const Qt::ScrollBarPolicy vertical = verticalScrollBarPolicy();
    const Qt::ScrollBarPolicy horizontal = horizontalScrollBarPolicy();
    // The mode itself, not QsciScintilla's: that one also keeps a layout of every line, ~300 bytes each.
    send(SCI_SETWRAPMODE, on ? SC_WRAP_WORD : SC_WRAP_NONE);
    setVerticalScrollBarPolicy(vertical);
    setHorizontalScrollBarPolicy(horizontal);
}

void TListMemo::applyLook()
{
    const QFont f = font();
    // Scintilla takes one family name: the one Qt resolved from the widget's list of families,
    // not the first of them, which may not be installed.
    const QByteArray family = QFontInfo(f).family().toUtf8();
    SendScintilla(SCI_STYLESETFONT, uintptr_t(STYLE_DEFAULT), family.constData());
    // Scintilla takes points; a font set in pixels is converted at the widget's resolution.
    const double points = f.pointSizeF() > 0 ? f.pointSizeF() : f.pixelSize() * 72.0 / logicalDpiY();
    send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT, std::lround(points * 100));
    send(SCI_STYLESETWEIGHT, STYLE_DEFAULT, f.weight());
    send(SCI_STYLESETITALIC, STYLE_DEFAULT, f.italic());
    // Smoothed or not as the widget's font asks (the window's small Song sizes are not).
    send(SCI_SETFONTQUALITY,
         (f.styleStrategy() & QFont::NoAntialias) ? SC_EFF_QUALITY_NON_ANTIALIASED : SC_EFF_QUALITY_DEFAULT);
    applyColours();
    // Rows as high as Qt's text boxes lay out a line of this font. Scintilla rounds the ascent and
    // the descent up each on its own, which can make a row a pixel higher.
    send(SCI_SETEXTRAASCENT, 0);
    send(SCI_SETEXTRADESCENT, 0);
    QTextLayout layout(QStringLiteral("x"), f);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    send(SCI_SETEXTRADESCENT, std::lround(std::ceil(line.height())) - send(SCI_TEXTHEIGHT, 0));
}

void TListMemo::applyColours()
{
    // The colours of the palette's group in force, as Qt's text boxes take them: inactive while the
    // window is not the active one, disabled while the box is; the selection's are the active ones
    // only while the box has the focus in the active window.
    const QPalette& p = palette();
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette::ColorGroup selection =
        group == QPalette::Active && hasFocus() ? QPalette::Active : QPalette::Inactive;
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, p.color(group, QPalette::Text));
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, p.color(group, QPalette::Base));
    send(SCI_STYLECLEARALL);
    SendScintilla(SCI_SETSELFORE, 1, p.color(selection, QPalette::HighlightedText));
    SendScintilla(SCI_SETSELBACK, 1, p.color(selection, QPalette::Highlight));
    SendScintilla(SCI_SETCARETFORE, p.color(group, QPalette::Text));
}

void TListMemo::changeEvent(QEvent* event)
{
    QsciScintillaBase::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:

        applyLook();
        break;
    case QEvent::ActivationChange:
    case QEvent::EnabledChange:
        applyColours();
        break;
    default:
        break;
    }
}

int TListMemo::LinesCount() const
{
    const long lines = send(SCI_GETLINECOUNT);
    // Scintilla always has a last line; it is not counted when it is empty.
    const bool lastEmpty = send(SCI_POSITIONFROMLINE, lines - 1) == send(SCI_GETLENGTH);
    return int(lastEmpty ? lines - 1 : lines);
}

QString TListMemo::lineText(long line) const
{
    return textRange(send(SCI_POSITIONFROMLINE, line), send(SCI_GETLINEENDPOSITION, line));
}

QString TListMemo::Line(int index) const
{
    if (index < 0 || index >= send(SCI_GETLINECOUNT))
        return {};
    return lineText(index);
}

QString TListMemo::textRange(long start, long end) const
{
    if (end <= start)
        return {};
    QByteArray bytes(end - start + 1, Qt::Uninitialized);
    SendScintilla(SCI_GETTEXTRANGE, start, end, bytes.data());
    return QString::fromUtf8(bytes.constData(), end - start);
}

bool TListMemo::isEmpty() const
{
    return send(SCI_GETLENGTH) == 0;
}

QString TListMemo::toPlainText() const
{
    const long length = send(SCI_GETLENGTH);
    const auto* text = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
    return QString::fromUtf8(text, length);
}

bool TListMemo::ReplaceText(const QString& text)
{
    // Shares the caller's text when it holds no other breaks than "\n", as an import's does.
    const QString plain = textimport::normaliseLineBreaks(text);
    const QByteArray bytes = plain.toUtf8();
    {
        const long length = send(SCI_GETLENGTH);
        const auto* held = static_cast<const char*>(SendScintillaPtrResult(SCI_GETCHARACTERPOINTER));
        if (length == bytes.size() && std::equal(bytes.begin(), bytes.end(), held))
            return false;
    }
    const bool told = QAccessible::isActive();
    const QString before = told ? toPlainText() : QString();

    {
        // The replacement is one change, told once below; laying out the wrap of every line while
        // the text goes in would take seconds, so wrapping starts afterwards, in the idle time.
        struct Quiet
        {
            TListMemo* memo;
            explicit Quiet(TListMemo* m) : memo(m)
            {
                memo->m_quiet = true;
                memo->setUpdatesEnabled(false);
                memo->setWrap(false);
                memo->send(SCI_SETUNDOCOLLECTION, 0);
            }
            ~Quiet()
            {
                memo->send(SCI_EMPTYUNDOBUFFER);
                memo->send(SCI_SETUNDOCOLLECTION, 1);
                memo->setWrap(true);
                memo->setUpdatesEnabled(true);
                memo->m_quiet = false;
            }
        } quiet(this);
        send(SCI_SETSTATUS, SC_STATUS_OK);
        SendScintilla(SCI_SETTEXT, bytes.constData());
        if (send(SCI_GETSTATUS) == SC_STATUS_BADALLOC)
            throw std::bad_alloc();
    }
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
    const QByteArray bytes = textimport::normaliseLineBreaks(text).toUtf8();
    SendScintilla(SCI_SETTEXT, bytes.constData());
    send(SCI_EMPTYUNDOBUFFER);
    m_changed = true;
}

void TListMemo::appendPlainText(const QString& text)
{
    const EditScope scope(this);
    const QByteArray bytes =
        (isEmpty() ? QString() : u"\n"_qs).toUtf8() + textimport::normaliseLineBreaks(text).toUtf8();
    SendScintilla(SCI_APPENDTEXT, uintptr_t(bytes.size()), bytes.constData());
}

void TListMemo::selectAll()
{
    const EditScope scope(this);
    send(SCI_SELECTALL);
}

void TListMemo::clear()
{
    const EditScope scope(this);
    send(SCI_CLEARALL);
}

int TListMemo::offsetFromPosition(long position) const
{
    const long line = send(SCI_LINEFROMPOSITION, position);
    return int(send(SCI_INDEXPOSITIONFROMLINE, line, utf16Index) +
               send(SCI_COUNTCODEUNITS, send(SCI_POSITIONFROMLINE, line), position));
}

long TListMemo::positionFromOffset(int offset) const
{
    offset = std::clamp(offset, 0, characterCount());
    const long line = send(SCI_LINEFROMINDEXPOSITION, offset, utf16Index);
    const long lineOffset = send(SCI_INDEXPOSITIONFROMLINE, line, utf16Index);
    const long position =
        send(SCI_POSITIONRELATIVECODEUNITS, send(SCI_POSITIONFROMLINE, line), offset - lineOffset);
    // An offset between the two halves of a surrogate pair names no position: take the pair's start.
    if (position < 0 || offsetFromPosition(position) != offset)
        return positionFromOffset(offset - 1);
    return position;
}

QString TListMemo::textBetween(int startOffset, int endOffset) const
{
    const int count = characterCount();
    startOffset = std::clamp(startOffset, 0, count);
    endOffset = std::clamp(endOffset, startOffset, count);
    // Scintilla addresses whole characters: widen to them, then cut to the units asked for.
    long start = positionFromOffset(startOffset);
    while (start > 0 && offsetFromPosition(start) > startOffset)
        start = send(SCI_POSITIONBEFORE, start);
    long end = positionFromOffset(endOffset);
    while (end < send(SCI_GETLENGTH) && offsetFromPosition(end) < endOffset)
        end = send(SCI_POSITIONAFTER, end);
    return textRange(start, end).mid(startOffset - offsetFromPosition(start), endOffset - startOffset);
}

int TListMemo::characterCount() const
{
    return offsetFromPosition(send(SCI_GETLENGTH));
}

QString TListMemo::textAround(int offset, int* start) const
{
    const long line = send(SCI_LINEFROMPOSITION, positionFromOffset(offset));
    const long first = std::max(0L, line - 1);
    const long last = std::min(send(SCI_GETLINECOUNT) - 1, line + 1);
    const long from = send(SCI_POSITIONFROMLINE, first);
    *start = offsetFromPosition(from);
    return textRange(from, send(SCI_GETLINEENDPOSITION, last));
}

std::pair<int, int> TListMemo::screenRowOffsets(int offset) const
{
    // The row is found by where its positions are drawn: a wrapped line's rows stand one below the
    // other, so the drawn height rises with the position and a search within the line finds the
    // row's ends. Scintilla lays the line out for it, shown or not.
    const long position = positionFromOffset(offset);
    const long line = send(SCI_LINEFROMPOSITION, position);
    const long lineEnd = send(SCI_GETLINEENDPOSITION, line);
    const auto rowY = [this](int at) {
        return send(SCI_POINTYFROMPOSITION, 0, positionFromOffset(at));
    };
    const long y = send(SCI_POINTYFROMPOSITION, 0, position);
    int low = offsetFromPosition(send(SCI_POSITIONFROMLINE, line));
    int high = offsetFromPosition(position);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (rowY(middle) < y)
            low = middle + 1;
        else
            high = middle;
    }
    const int start = low;
    const int lineEndOffset = offsetFromPosition(lineEnd);
    if (send(SCI_POINTYFROMPOSITION, 0, lineEnd) == y)
        return {start, lineEndOffset};
    low = offsetFromPosition(position);
    high = lineEndOffset;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (rowY(middle) > y)
            high = middle;
        else
            low = middle + 1;
    }
    // As Qt's text boxes end a row that a blank wrapped: before the blank.
    const int end = low;
    return {start, end > start && textBetween(end - 1, end).at(0).isSpace() ? end - 1 : end};
}

int TListMemo::cursorOffset() const
{
    return offsetFromPosition(send(SCI_GETCURRENTPOS));
}

std::pair<int, int> TListMemo::selectionOffsets() const
{
    return {offsetFromPosition(send(SCI_GETSELECTIONSTART)), offsetFromPosition(send(SCI_GETSELECTIONEND))};
}

void TListMemo::selectOffsets(int anchor, int cursor)
{
    const EditScope scope(this);
    send(SCI_SETSEL, positionFromOffset(anchor), positionFromOffset(cursor));
}

void TListMemo::replaceOffsets(int start, int end, const QString& text)
{
    const EditScope scope(this);
    const QByteArray bytes = textimport::normaliseLineBreaks(text).toUtf8();
    send(SCI_SETTARGETRANGE, positionFromOffset(start), positionFromOffset(end));
    SendScintilla(SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.constData());
}

void TListMemo::scrollToOffsets(int start, int end)
{
    send(SCI_SCROLLRANGE, positionFromOffset(end), positionFromOffset(start));
}

void TListMemo::onModified(int position, int type, int length)
{
    if (m_quiet)
        return;
    // A change made outside any event or function of the memo (a message sent to Scintilla
    // directly) still ends somewhere: the next turn of the event loop closes it.
    if (m_depth == 0 && !m_flushQueued) {
        m_flushQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_flushQueued = false;
                if (m_depth == 0)
                    flush();
            },
            Qt::QueuedConnection);
    }
    m_changed = true;
    if (!QAccessible::isActive())
        return;
    noteInsertedText();
    if (type & SC_MOD_BEFOREINSERT)
        m_changes.push_back({true, offsetFromPosition(position), QString(), position, length});
    else if (type & SC_MOD_BEFOREDELETE)
        m_changes.push_back(
            {false, offsetFromPosition(position), textRange(position, position + length), position, length});
}

void TListMemo::noteInsertedText()
{
    // Inserted text is known once it is in: right after, before anything else changes.
    if (!m_changes.empty() && m_changes.back().inserted && m_changes.back().length > 0) {
        Change& last = m_changes.back();
        last.text = textRange(last.position, last.position + last.length);
        last.length = 0;
    }
}

void TListMemo::flush()
{
    if (QAccessible::isActive()) {
        noteInsertedText();
        for (const Change& change : std::exchange(m_changes, {})) {
            if (change.inserted) {
                QAccessibleTextInsertEvent inserted(this, change.offset, change.text);
                QAccessible::updateAccessibility(&inserted);
            } else {
                QAccessibleTextRemoveEvent removed(this, change.offset, change.text);
                QAccessible::updateAccessibility(&removed);
            }
        }
        // The same notices as Qt's text boxes, in their order: the cursor whenever it moves, then
        // the selection, anchor to cursor, while there is one or when it goes.
        const int cursor = cursorOffset();
        const int anchor = offsetFromPosition(send(SCI_GETANCHOR));
        if (cursor != m_cursorTold) {
            QAccessibleTextCursorEvent moved(this, cursor);
            QAccessible::updateAccessibility(&moved);
        }
        if ((anchor != cursor || m_anchorTold != m_cursorTold) &&
            (anchor != m_anchorTold || cursor != m_cursorTold)) {
            QAccessibleTextSelectionEvent selection(this, anchor, cursor);
            selection.setCursorPosition(cursor);
            QAccessible::updateAccessibility(&selection);
        }
        m_cursorTold = cursor;
        m_anchorTold = anchor;
    } else {
        m_changes.clear();
    }
    if (std::exchange(m_changed, false))
        emit textChanged();
}

bool TListMemo::event(QEvent* event)
{
    const EditScope scope(this);
    return QsciScintillaBase::event(event);
}

bool TListMemo::viewportEvent(QEvent* event)
{
    const EditScope scope(this);
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
                       type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!mouse)
        return QsciScintillaBase::viewportEvent(event);
    auto* m = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
        dropComposition();
    // Scintilla makes a column block of a drag with Ctrl or Alt held, and a second selection of a
    // click with Ctrl; in a text box they are plain drags and clicks. Shift still extends.
    m->setModifiers(m->modifiers() & ~(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool handled = QsciScintillaBase::viewportEvent(event);
    if (type == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton)
        selectWordAt(m->position().toPoint());
    return handled;
}

void TListMemo::selectWordAt(QPoint point)
{
    // The word Qt's text boxes select on a double click: Scintilla's words are runs of its word
    // characters, of blanks or of punctuation, and it does not split a run of ideographs.
    const long position = send(SCI_POSITIONFROMPOINT, point.x(), point.y());
    const long line = send(SCI_LINEFROMPOSITION, position);
    const long lineStart = send(SCI_POSITIONFROMLINE, line);
    const QString text = lineText(line);
    if (text.isEmpty())
        return;
    QTextDocument document;
    document.setPlainText(text);
    QTextCursor cursor(&document);
    cursor.setPosition(int(send(SCI_COUNTCODEUNITS, lineStart, position)));
    cursor.select(QTextCursor::WordUnderCursor);
    const int base = offsetFromPosition(lineStart);
    selectOffsets(base + cursor.selectionStart(), base + cursor.selectionEnd());
}

void TListMemo::keyPressEvent(QKeyEvent* event)
{
    // Every line break the user enters ends a line, Shift+Enter's included.
    if (event->matches(QKeySequence::InsertLineSeparator) ||
        event->matches(QKeySequence::InsertParagraphSeparator)) {
        if (!send(SCI_GETREADONLY)) {
            // A step of its own for undo, as in Qt's text boxes: typing on either side of a line
            // break is undone apart.
            send(SCI_BEGINUNDOACTION);
            send(SCI_NEWLINE);
            send(SCI_ENDUNDOACTION);
        }
        event->accept();
        return;
    }
    // Undo and redo by the platform's keys for them, as Qt's text boxes take them (Alt+Backspace
    // among them where the platform has it).
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        if (!send(SCI_GETREADONLY))
            send(event->matches(QKeySequence::Undo) ? SCI_UNDO : SCI_REDO);
        event->accept();
        return;
    }
    // Text goes in by Qt's rule for text boxes: not with Ctrl or Ctrl+Shift held (Scintilla would
    // put Ctrl+1's "1" in), but with Ctrl on the keypad (Scintilla would take Ctrl+keypad / for a
    // command of its own).
    const QString text = event->text();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool typed =
        !text.isEmpty() && text.at(0).isPrint() && text.at(0).category() != QChar::Other_Format;
    if (typed &&
        (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        QKeyEvent command(event->type(), event->key(), modifiers, QString(), event->isAutoRepeat(),
                          event->count());
        QsciScintillaBase::keyPressEvent(&command);
        event->setAccepted(command.isAccepted());
        return;
    }
    if (typed && (modifiers & Qt::KeypadModifier) && (modifiers & Qt::ControlModifier)) {
        QKeyEvent plain(event->type(), Qt::Key_unknown, Qt::NoModifier, text, event->isAutoRepeat(),
                        event->count());
        QsciScintillaBase::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QsciScintillaBase::keyPressEvent(event);
}

bool TListMemo::focusNextPrevChild(bool next)
{
    if (m_tabChangesFocus)
        return QWidget::focusNextPrevChild(next);
    return QsciScintillaBase::focusNextPrevChild(next);
}

void TListMemo::inputMethodEvent(QInputMethodEvent* event)
{
    // Scintilla would put the text being composed into the document, where it would count and be
    // read. Here only what is committed goes in; the composition is drawn over the text at the
    // caret, as a plain text box's composition window shows it, until it is committed or dropped.
    if (send(SCI_GETREADONLY)) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    if (!commit.isEmpty() || event->replacementLength() != 0) {
        send(SCI_BEGINUNDOACTION);
        if (event->replacementLength() != 0) {
            const int caret = cursorOffset();
            const int start = std::max(0, caret + event->replacementStart());
            selectOffsets(start,
                          std::max(start, caret + event->replacementStart() + event->replacementLength()));
        }
        const QByteArray text = textimport::normaliseLineBreaks(commit).toUtf8();
        SendScintilla(SCI_REPLACESEL, uintptr_t(0), text.constData());
        send(SCI_ENDUNDOACTION);
    }
    const QString preedit = event->preeditString();
    int preeditCursor = int(preedit.size());
    bool cursorShown = true;
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            preeditCursor = std::clamp(a.start, 0, int(preedit.size()));
            cursorShown = a.length != 0;
        }
    }
    if (preedit != m_preedit || preeditCursor != m_preeditCursor || cursorShown != m_preeditCursorShown) {
        m_preedit = preedit;
        m_preeditCursor = preeditCursor;
        m_preeditCursorShown = cursorShown;
        viewport()->update();
    }
    event->accept();
}

bool TListMemo::isComposing() const
{
    return !m_preedit.isEmpty();
}

void TListMemo::dropComposition()
{
    // As Qt's text boxes do: ask the input method to commit, and drop what it leaves.
    if (m_preedit.isEmpty())
        return;
    QGuiApplication::inputMethod()->commit();
    if (m_preedit.isEmpty())
        return;
    m_preedit.clear();
    viewport()->update();
}

void TListMemo::paintEvent(QPaintEvent* event)
{
    QsciScintillaBase::paintEvent(event);
    if (m_preedit.isEmpty())
        return;
    const long caret = send(SCI_GETCURRENTPOS);
    const int x = int(send(SCI_POINTXFROMPOSITION, 0, caret));
    const int y = int(send(SCI_POINTYFROMPOSITION, 0, caret));
    const int height = int(send(SCI_TEXTHEIGHT, send(SCI_LINEFROMPOSITION, caret)));
    QPainter painter(viewport());
    const QFont f = font();
    painter.setFont(f);
    const QFontMetrics metrics(f);
    const QRect box(x, y, metrics.horizontalAdvance(m_preedit) + 1, height);
    const QPalette& p = palette();
    painter.fillRect(box, p.color(QPalette::Base));
    painter.setPen(p.color(QPalette::Text));
    const int baseline = y + (height - metrics.height()) / 2 + metrics.ascent();
    painter.drawText(QPoint(x, baseline), m_preedit);
    // Underlined, as a composition is shown, with its own caret.
    painter.drawLine(x, baseline + 1, box.right() - 1, baseline + 1);
    if (m_preeditCursorShown) {
        const int cx = x + metrics.horizontalAdvance(m_preedit.left(m_preeditCursor));
        painter.drawLine(cx, y, cx, y + height - 1);
    }
}

void TListMemo::focusInEvent(QFocusEvent* event)
{
    QsciScintillaBase::focusInEvent(event);
    applyColours();
}

void TListMemo::focusOutEvent(QFocusEvent* event)
{
    dropComposition();
    QsciScintillaBase::focusOutEvent(event);
    applyColours();
}

QVariant TListMemo::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // Positions in UTF-16 units within the caret's line: QScintilla's own answers are bytes, and
    // its surrounding text is the run of lines up to the next empty one, the whole of a long list.
    const long caret = send(SCI_GETCURRENTPOS);
    const long line = send(SCI_LINEFROMPOSITION, caret);
    const long lineStart = send(SCI_POSITIONFROMLINE, line);
    const long lineEnd = send(SCI_GETLINEENDPOSITION, line);
    switch (query) {
    case Qt::ImCursorPosition:
        return int(send(SCI_COUNTCODEUNITS, lineStart, caret));
    case Qt::ImAnchorPosition:
        return int(send(SCI_COUNTCODEUNITS, lineStart, std::clamp(send(SCI_GETANCHOR), lineStart, lineEnd)));
    case Qt::ImSurroundingText:
        return textRange(lineStart, lineEnd);
    case Qt::ImTextBeforeCursor:
        return textRange(lineStart, caret);
    case Qt::ImTextAfterCursor:
        return textRange(caret, lineEnd);
    case Qt::ImCurrentSelection:
        return textRange(send(SCI_GETSELECTIONSTART), send(SCI_GETSELECTIONEND));
    case Qt::ImAbsolutePosition:
        return offsetFromPosition(caret);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QsciScintillaBase::inputMethodQuery(query);
    }
}

QByteArray TListMemo::fromMimeData(const QMimeData* source, bool& rectangular) const
{
    // Pasted and dropped text: every break a real one, and never a column block.
    rectangular = false;
    return textimport::normaliseLineBreaks(source->text()).toUtf8();
}

QMenu* TListMemo::createStandardContextMenu()
{
    // Qt's own text boxes' entries, in their words, so that Qt's translations name them.
    auto* menu = new QMenu(this);
    const bool readOnly = send(SCI_GETREADONLY) != 0;
    const bool selected = send(SCI_GETSELECTIONSTART) != send(SCI_GETSELECTIONEND);
    const auto add = [this, menu](const char* text, QKeySequence::StandardKey key, bool enabled,
                                  unsigned int message) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!shortcut.isEmpty())
            label += u'\t' + shortcut;
        QAction* action = menu->addAction(label, this, [this, message] {
            const EditScope scope(this);
            send(message);
        });
        action->setEnabled(enabled);
    };
    if (!readOnly) {
        add("&Undo", QKeySequence::Undo, send(SCI_CANUNDO) != 0, SCI_UNDO);
        add("&Redo", QKeySequence::Redo, send(SCI_CANREDO) != 0, SCI_REDO);
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, selected, SCI_CUT);
    }
    add("&Copy", QKeySequence::Copy, selected, SCI_COPY);
    if (!readOnly) {
        // Scintilla can always paste; a text box only when the clipboard holds text.
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        add("&Paste", QKeySequence::Paste, clip && clip->hasText() && !clip->text().isEmpty(), SCI_PASTE);
        add("Delete", QKeySequence::UnknownKey, selected, SCI_CLEAR);
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, !isEmpty(), SCI_SELECTALL);
    return menu;
}

void TListMemo::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->exec(event->globalPos());
}
