// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "textview/layout/listmemolayout.h"
#include "textview/model/edithistory.h"
#include "textview/model/textbuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QMenu;
class QMimeData;

// Multi-line text box for a long list of lines, typed or imported whole. It looks and behaves as
// Qt's plain text box (QPlainTextEdit: keys, mouse, input method, clipboard, drag and drop, undo,
// context menu, accessibility), but holds its text in one buffer with a line index and counts
// every line's wrapped rows without laying out lines it does not show, so that a list of a
// million lines goes in and scrolls in a fraction of the time and memory a QTextDocument needs.
// Only CR, LF and CR LF end a line, whatever brings the text in; word wrap never splits a line.
class TListMemo : public QAbstractScrollArea
{
    Q_OBJECT
    Q_PROPERTY(bool tabChangesFocus READ tabChangesFocus WRITE setTabChangesFocus)

public:
    explicit TListMemo(QWidget* parent = nullptr);
    ~TListMemo() override;

    // A last line that is empty is not counted: an empty memo counts 0, a lone line break 1.
    int LinesCount() const;
    // Line `index` (from 0) without its break; empty past the last line.
    QString Line(int index) const;
    // Replaces the whole text in one step, which cannot be undone. Text equal to the current text
    // leaves the memo untouched and returns false; otherwise textChanged is emitted exactly once.
    // Throws std::bad_alloc when the text is too long for the memo.
    bool ReplaceText(const QString& text);

    bool isEmpty() const { return m_text.isEmpty(); }
    QString toPlainText() const { return m_text.toString(); }
    // Replaces the text and forgets the undo history, as QPlainTextEdit::setPlainText.
    void setPlainText(const QString& text);
    // Adds `text` as a new line at the end, as QPlainTextEdit::appendPlainText.
    void appendPlainText(const QString& text);
    void clear();
    void selectAll();
    void undo();
    void redo();
    void cut();
    void copy();
    void paste();

    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool on) { m_tabChangesFocus = on; }

    // The text as offsets in UTF-16 code units, the unit of QString and of Qt's accessibility.
    int characterCount() const { return m_text.size(); }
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
    int cursorOffset() const { return m_cursor; }
    int anchorOffset() const { return m_anchor; }
    // Start and end of the selection; both the cursor offset when nothing is selected.
    std::pair<int, int> selectionOffsets() const { return std::minmax(m_anchor, m_cursor); }
    // Sets the selection (the caret alone when both are the same) and brings the caret into view,
    // as QPlainTextEdit::setTextCursor.
    void selectOffsets(int anchor, int cursor);
    void replaceOffsets(int start, int end, const QString& text);
    void scrollToOffsets(int start, int end);
    // Where the caret stands at `offset`, in viewport coordinates, as QPlainTextEdit::cursorRect.
    QRect cursorRect(int offset) const;
    // The box of the character at `offset`, in viewport coordinates.
    QRect characterRect(int offset) const;
    // The offset of the character drawn at `point` (viewport coordinates), or -1.
    int characterAt(QPoint point) const;
    // The texts of Qt's own text boxes, in the application's language.
    QMenu* createStandardContextMenu();
    // Whether an input method is composing text, shown at the caret but not yet in the text.
    bool isComposing() const { return !m_preedit.isEmpty(); }

signals:
    // Once for each edit, whatever it was made by (keys, input method, paste, drop, undo, the
    // functions above), and once for each ReplaceText that changes the text.
    void textChanged();

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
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

    // QTextDocument's default margin around the text, which QPlainTextEdit keeps.
    static constexpr int textMargin = 4;
    static constexpr int cursorWidth = 1;
    enum class Move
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

    // Editing: every change of the text goes through change(), and is recorded as the QTextCursor
    // call Qt's text control would make it with.
    TextEdit change(int from, int to, const QString& text);
    void edit(int from, int to, const QString& text, EditHistory::Action action);
    void applyEdit(const TextEdit& change);
    // Undoes (or redoes) a step of the history.
    void replay(bool back);
    void insertTyped(const QString& text, EditHistory::Action action);
    void insertBreak();
    void removeSelection();
    void deletePreviousChar();
    void deleteChar();
    void insertFromMimeData(const QMimeData* source);
    bool canInsertFromMimeData(const QMimeData* source) const;
    void takeWholeText(QString text);

    // The caret.
    void setCursor(int position, bool keepAnchor = false);
    bool move(Move op, bool keepAnchor);
    int nextCursorPosition(int position, QTextLayout::CursorMode mode) const;
    int previousCursorPosition(int position, QTextLayout::CursorMode mode) const;
    std::pair<int, int> wordAt(int position) const;
    void extendWordwise(int position, qreal mouseX);
    void extendLinewise(int position);
    qreal cursorX(int position) const;
    void pageUpDown(bool down, bool keepAnchor, bool moveCursor = true);
    // The view a page down or up, as QPlainTextEdit pages it; true at the end (or start) of the text.
    bool scrollPageDown();
    bool scrollPageUp();
    std::unique_ptr<QMimeData> selectionMimeData() const;
    void setClipboardSelection() const;

    // Where things are: lines and rows on screen.
    int lineOf(int offset) const { return m_text.lineAt(offset); }
    QTextLayout& layoutOf(int line) const { return m_layout.layout(line); }
    int layoutPosition(int line, int offset) const;
    qreal blockHeight(int line) const;
    qreal lineTop(int line) const;
    qreal topOffset() const;
    int hitTest(QPointF point) const;
    void refit();
    void setTopRow(qint64 row);
    void ensureCursorVisible();
    void ensureVisible(int offset);
    qint64 rowOfOffset(int offset) const;
    int visibleRowsFromBottom() const;
    void updateWidth();

    // Input methods, drawing and notices.
    void commitPreedit();
    void showPreedit();
    void restartBlinking();
    void startDrag();
    void noteCursorMoved();
    // Runs when the outermost edit scope closes: accessibility events, then the one change signal.
    void flush();

    TextBuffer m_text;
    EditHistory m_history;
    mutable ListMemoLayout m_layout;

    int m_cursor = 0;
    int m_anchor = 0;
    // The caret's x, kept while it moves up and down as QTextCursor keeps it; -1 when unset.
    qreal m_x = -1;
    // The caret's height in the box when paging began, kept while it pages on.
    std::optional<qreal> m_pageY;
    qint64 m_topRow = 0;
    bool m_tabChangesFocus = false;

    // The caret blinks while the box has the focus.
    QBasicTimer m_blink;
    bool m_cursorOn = false;

    // Mouse selection, as Qt's text control tracks it.
    bool m_mousePressed = false;
    bool m_mightStartDrag = false;
    QPoint m_pressPoint;
    std::optional<std::pair<int, int>> m_wordOnDoubleClick;
    std::optional<std::pair<int, int>> m_lineOnTripleClick;
    QBasicTimer m_tripleClick;
    QPointF m_tripleClickPoint;
    QBasicTimer m_autoScroll;
    // Where a drag would drop the text, or -1.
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
    // The background counting of rows that had to be guessed.
    QBasicTimer m_counting;
};
