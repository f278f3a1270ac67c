// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <utility>

class QMenu;

namespace textview {
class TextControl;
class ViewGeometry;
} // namespace textview

// Multi-line text box for a long list of lines, typed or imported whole. It looks and behaves as
// Qt's plain text box (QPlainTextEdit: keys, mouse, input method, clipboard, drag and drop, undo,
// context menu, accessibility), but holds its text in one buffer with a line index and counts
// every line's wrapped rows without laying out lines it does not show, so that a list of a
// million lines goes in and scrolls in a fraction of the time and memory a QTextDocument needs.
// Only CR, LF and CR LF end a line, whatever brings the text in; word wrap never splits a line.
// As QPlainTextEdit is to its text control, the box paints, scrolls and hands the user's input on
// to a textview::TextControl, which holds the text and decides what each input does.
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

    bool isEmpty() const;
    QString toPlainText() const;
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
    int characterCount() const;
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
    int cursorOffset() const;
    int anchorOffset() const;
    // Start and end of the selection; both the cursor offset when nothing is selected.
    std::pair<int, int> selectionOffsets() const;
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
    bool isComposing() const;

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
    textview::ViewGeometry view() const;
    void refit();
    void setTopRow(qint64 row);
    void ensureCursorVisible();
    void ensureVisible(int offset);
    void updateWidth();
    void pageUpDown(bool down, bool keepAnchor, bool moveCursor = true);
    // The view a page down or up, as QPlainTextEdit pages it; true at the end (or start) of the text.
    bool scrollPageDown();
    bool scrollPageUp();
    void textReset();
    void restartBlinking();
    // Follows what the control tells.
    void connectNotices();

    // What the text is, and what is done with it; the widget shows it and hands it the user's input.
    std::unique_ptr<textview::TextControl> m_control;
    // The row at the top of the view.
    qint64 m_topRow = 0;
    bool m_tabChangesFocus = false;

    // The caret blinks while the box has the focus.
    QBasicTimer m_blink;
    bool m_cursorOn = false;
    // The text scrolls while a selection is dragged out of the box.
    QBasicTimer m_autoScroll;
    // The background counting of rows that had to be guessed.
    QBasicTimer m_counting;
};
