// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qsci/qsciscintillabase.h>

#include <QPoint>
#include <QString>

#include <utility>
#include <vector>

class QMenu;

// Multi-line text box for a long list of lines, typed or imported whole: a Scintilla text engine,
// which holds a million lines in a fraction of the time and memory a QTextDocument needs. It keeps
// the look and behaviour of a plain text box: word wrap, no margins, the widget's font and palette,
// Qt's own context menu, and an accessible text interface whose offsets come from Scintilla's
// UTF-16 line index, so that no query or edit costs more with a longer list.
class TListMemo : public QsciScintillaBase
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
    // Replaces the whole text in one step, lines separated by "\n". Text equal to the current text
    // leaves the memo untouched and returns false; otherwise textChanged is emitted exactly once.
    bool ReplaceText(const QString& text);

    bool isEmpty() const;
    QString toPlainText() const;
    // Replaces the text as one edit, which can be undone; line breaks of any kind become "\n".
    void setPlainText(const QString& text);
    // Adds `text` as a new line at the end.
    void appendPlainText(const QString& text);
    void selectAll();
    void clear();

    bool tabChangesFocus() const { return m_tabChangesFocus; }
    void setTabChangesFocus(bool on) { m_tabChangesFocus = on; }

    // The text as offsets in UTF-16 code units, the unit of QString and of Qt's accessibility.
    int characterCount() const;
    int offsetFromPosition(long position) const;
    long positionFromOffset(int offset) const;
    QString textRange(long start, long end) const;
    // The text between two offsets, also where one of them parts a surrogate pair.
    QString textBetween(int startOffset, int endOffset) const;
    // The text of the lines around `offset`, one before and one after, and the offset it starts at.
    QString textAround(int offset, int* start) const;
    // Start and end of the screen row that `offset` is on, the end as Qt's text boxes give it:
    // before the blank at which a wrapped row breaks.
    std::pair<int, int> screenRowOffsets(int offset) const;
    int cursorOffset() const;
    // Start and end of the selection; both the cursor offset when nothing is selected.
    std::pair<int, int> selectionOffsets() const;
    void selectOffsets(int anchor, int cursor);
    void replaceOffsets(int start, int end, const QString& text);
    void scrollToOffsets(int start, int end);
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
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QByteArray fromMimeData(const QMimeData* source, bool& rectangular) const override;

private:
    friend class EditScope;
    long send(unsigned int message, unsigned long wParam = 0, long lParam = 0) const
    {
        return SendScintilla(message, wParam, lParam);
    }
    void applyLook();
    void applyColours();
    void setWrap(bool on);
    void onModified(int position, int type, int length);
    // Runs when the outermost edit scope closes: accessibility events, then the one change signal.
    void flush();
    void noteInsertedText();
    void dropComposition();
    void selectWordAt(QPoint point);
    QString lineText(long line) const;

    bool m_tabChangesFocus = false;
    bool m_wrap = true;
    bool m_changed = false;
    bool m_quiet = false;
    bool m_flushQueued = false;
    int m_depth = 0;
    // The text an input method is composing, never part of the document, and its caret.
    QString m_preedit;
    int m_preeditCursor = 0;
    bool m_preeditCursorShown = true;

    // Changes not yet told to assistive technology, in the order they were made.
    struct Change
    {
        bool inserted;
        int offset;
        QString text;
        long position;
        long length;
    };
    std::vector<Change> m_changes;
    int m_cursorTold = -1;
    int m_anchorTold = -1;
};
