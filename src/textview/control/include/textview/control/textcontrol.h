// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "textview/layout/listmemolayout.h"
#include "textview/layout/viewgeometry.h"
#include "textview/model/edithistory.h"
#include "textview/model/textbuffer.h"

#include <QBasicTimer>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QTextLayout>
#include <QTextLine>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QInputMethodEvent;
class QKeyEvent;
class QMenu;
class QMimeData;
class QMouseEvent;
class QWidget;

namespace textview {

// What a plain text box does with its text, as Qt's text control (QWidgetTextControl) does it for
// QPlainTextEdit: it holds the text, its undo history and its line layouts, owns the caret, the
// selection and the text an input method is composing, and decides what keys, the mouse, input
// methods, drag and drop, the clipboard and the context menu do. It knows no widget: whoever shows
// it hands it their events (with the view, where a place on screen matters) and follows its
// signals.
class TextControl : public QObject
{
    Q_OBJECT

public:
    // How the caret moves, as QTextCursor's move operations.
    enum class CursorMove
    {
        Start,
        End,
        StartOfLine,
        EndOfLine,
        StartOfBlock,
        EndOfBlock,
        Left,
        Right,
        WordLeft,
        WordRight,
        Up,
        Down,
    };

    // Edits made while one is open belong together; when the outermost one closes, the control
    // gives its notices, and its change signal once.
    class EditScope
    {
    public:
        explicit EditScope(TextControl* control) : m_control(control) { ++control->m_depth; }
        ~EditScope()
        {
            if (m_control && --m_control->m_depth == 0)
                m_control->flush();
        }
        EditScope(const EditScope&) = delete;
        EditScope& operator=(const EditScope&) = delete;

    private:
        QPointer<TextControl> m_control;
    };

    // Lines are laid out in `font`. Drags of the selection start from `dragSource`, and a drop
    // that comes from it moves the text.
    TextControl(const QFont& font, QObject* dragSource);
    ~TextControl() override;

    // ---- The text
    const TextBuffer& text() const { return m_text; }
    // The lines laid out; laying out lines changes only what is cached.
    ListMemoLayout& layout() const { return m_layout; }
    void setFont(const QFont& font);
    void setWrapWidth(qreal width);
    bool isEmpty() const { return m_text.isEmpty(); }
    QString textBetween(int startOffset, int endOffset) const;
    // Whether the line at `offset` reads right to left, as Qt's text cursor takes it when it moves.
    bool isRightToLeftAt(int offset) const;
    // The text of the lines around `offset`, one before and one after, and the offset it starts at.
    QString textAround(int offset, int* start) const;
    // Start and end of the screen row that `offset` is on, the end as Qt's text boxes give it:
    // before the blank at which a wrapped row breaks.
    std::pair<int, int> screenRowOffsets(int offset) const;
    // Start and end (before its break) of the line that `offset` is on.
    std::pair<int, int> lineOffsets(int offset) const;
    // The screen row that `offset` is on, counted from the first row of the text.
    qint64 rowOfOffset(int offset) const;

    // ---- Editing. Every edit but a step of the history and a whole new text goes through edit(),
    // which records it.
    // Replaces the whole text in one step, which cannot be undone. Text equal to the current text
    // changes nothing and returns false; otherwise textChanged is emitted exactly once.
    bool replaceText(const QString& text);
    // Replaces the text and forgets the undo history, as QPlainTextEdit::setPlainText.
    void setPlainText(const QString& text);
    // Adds `text` as a new line at the end, as QPlainTextEdit::appendPlainText.
    void appendPlainText(const QString& text);
    // As Qt's accessible text boxes edit: what is replaced is taken out, then the text is put in,
    // two edits to undo.
    void replaceRange(int start, int end, const QString& text);
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();
    void removeSelection();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }

    // ---- The caret and the selection
    int cursor() const { return m_cursor; }
    int anchor() const { return m_anchor; }
    bool hasSelection() const { return m_cursor != m_anchor; }
    // Start and end of the selection; both the cursor offset when nothing is selected.
    std::pair<int, int> selection() const { return std::minmax(m_anchor, m_cursor); }
    void select(int anchor, int cursor);
    void selectAll();
    // Moves the caret (and, unless `keepAnchor`, the anchor with it); false when it cannot go
    // further up or down.
    bool moveCursor(CursorMove op, bool keepAnchor);
    // Vertical moves from here on keep the caret's present x, as QTextCursor keeps it.
    void keepCursorX();
    // The caret's height in the box when paging began, kept while it pages on and forgotten when
    // the caret goes elsewhere.
    std::optional<qreal> pagingHeight() const { return m_pageY; }
    void setPagingHeight(qreal y) { m_pageY = y; }
    // Where a drag would drop the text, or -1.
    int dropCursor() const { return m_dropCursor; }

    // ---- Input methods
    // Whether an input method is composing text, shown at the caret but not yet in the text.
    bool isComposing() const { return !m_preedit.isEmpty(); }
    // Whether the input method asked to hide the caret while it composes.
    bool hidesCursor() const { return m_hideCursor; }
    // As Qt's text boxes do: asks the input method to commit, and drops what it leaves.
    void commitPreedit();

    // ---- What the user does, handed on by the widget that shows the text.
    // Shortcuts the box takes before the window's own, as Qt's text boxes do.
    static bool takesShortcut(const QKeyEvent* event);
    void keyPress(QKeyEvent* event);
    void inputMethod(QInputMethodEvent* event);
    // The answers that need no view; the others are the widget's.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    void mousePress(QMouseEvent* event, const ViewGeometry& view);
    // Moves while the left button is held; the others do nothing in a text box.
    void mouseMove(QMouseEvent* event, const ViewGeometry& view);
    void mouseRelease(QMouseEvent* event, const ViewGeometry& view);
    void mouseDoubleClick(QMouseEvent* event, const ViewGeometry& view);
    void dragEnter(QDragEnterEvent* event);
    void dragMove(QDragMoveEvent* event, const ViewGeometry& view);
    void dragLeave();
    void drop(QDropEvent* event, const ViewGeometry& view);
    // The texts of Qt's own text boxes, in the application's language.
    QMenu* createStandardContextMenu(QWidget* parent);

signals:
    // What is shown changed: the view is to be drawn again.
    void updateRequest();
    // Some line's row count changed: the scroll range is to be fitted again.
    void rowsChanged();
    // The text was replaced whole: the view goes back to its top.
    void textReset();
    // The caret is to be brought into view.
    void visibilityRequest();
    // The view is to page down or up, and the caret (keeping the anchor or not) with it.
    void pageRequest(bool down, bool keepAnchor);
    // The caret moved: it shows, while the view has the focus, and blinks anew.
    void cursorMoved();
    // A key was handled: the caret shows at once and blinks anew.
    void caretShown();
    // For assistive technology, when an edit scope closes and only while accessibility is active:
    // each edit in the order it was made, then the caret and the selection, as Qt's text boxes
    // tell them.
    void textRemoved(int position, const QString& text);
    void textInserted(int position, const QString& text);
    void cursorNotice(int cursor);
    void selectionNotice(int anchor, int cursor);
    // A whole new text that cannot be undone (replaceText), told as one update.
    void textReplaced(const QString& before, const QString& after);
    // Once for each edit, whatever it was made by (keys, input method, paste, drop, undo, the
    // functions above), and once for each replaceText that changes the text.
    void textChanged();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    // The keys the control takes and what each does.
    struct KeyAction;
    static const KeyAction keyActions[];

    // The one verb that edits the text with undo: units [from, to) replaced by `text`, made and
    // recorded in the history as `action`, the QTextCursor call Qt's text control makes it with.
    void edit(int from, int to, const QString& text, EditHistory::Action action);
    // The two changes that are not recorded, as undo demands: a step of the history made again or
    // taken back, and a whole new text, which starts a new history.
    void replay(bool back);
    void resetText(QString text);
    // What every change of the text does to the layout, the positions and the notices.
    void apply(const TextEdit& change);

    void insertTyped(const QString& text, EditHistory::Action action);
    void insertBreak();
    void deletePreviousChar();
    void deleteChar();
    void insertFromMimeData(const QMimeData* source);
    bool canInsertFromMimeData(const QMimeData* source) const;
    std::unique_ptr<QMimeData> selectionMimeData() const;
    void setClipboardSelection() const;

    // The caret.
    void setCursor(int position, bool keepAnchor = false);
    int lineOf(int offset) const { return m_text.lineAt(offset); }
    QTextLayout& layoutOf(int line) const { return m_layout.layout(line); }
    int layoutPosition(int line, int offset) const { return m_layout.layoutPosition(line, offset); }
    static CursorMove mirrored(CursorMove op);
    // Where a move other than up or down takes the caret, from its row `row` of line `line`.
    int positionAlong(CursorMove op, bool keepAnchor, int line, const QTextLine& row) const;
    // Where a move up or down takes it; none past the first or last line.
    std::optional<int> positionOnNextRow(int line, const QTextLine& row, bool up) const;
    int nextCursorPosition(int position, QTextLayout::CursorMode mode) const;
    int previousCursorPosition(int position, QTextLayout::CursorMode mode) const;
    qreal cursorX(int position) const;
    std::pair<int, int> wordAt(int position) const;
    void extendWordwise(int position, qreal mouseX);
    void extendLinewise(int position);
    void startDrag();

    void showPreedit();
    void noteCursorMoved();
    // Runs when the outermost edit scope closes: the layout's rows, accessibility's notices, then
    // the one change signal.
    void flush();

    TextBuffer m_text;
    EditHistory m_history;
    mutable ListMemoLayout m_layout;
    QPointer<QObject> m_dragSource;

    int m_cursor = 0;
    int m_anchor = 0;
    // The caret's x, kept while it moves up and down as QTextCursor keeps it; -1 when unset.
    qreal m_x = -1;
    std::optional<qreal> m_pageY;

    // Mouse selection, as Qt's text control tracks it.
    bool m_mousePressed = false;
    bool m_mightStartDrag = false;
    QPoint m_pressPoint;
    std::optional<std::pair<int, int>> m_wordOnDoubleClick;
    std::optional<std::pair<int, int>> m_lineOnTripleClick;
    QBasicTimer m_tripleClick;
    QPointF m_tripleClickPoint;
    int m_dropCursor = -1;

    // The text an input method is composing, never part of the text, and its caret.
    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_hideCursor = false;
    // The input method's formats for it, from its start.
    QList<QTextLayout::FormatRange> m_preeditFormats;

    // Batched notices: the depth of open edit scopes, whether the text changed in them, and the
    // changes not yet told to assistive technology, in the order they were made.
    int m_depth = 0;
    bool m_changed = false;
    std::vector<TextEdit> m_changes;
    int m_cursorTold = 0;
    int m_anchorTold = 0;
};

} // namespace textview
