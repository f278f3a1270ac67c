// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <utility>
#include <vector>

// One edit of a text: `removed` taken out at `position`, then `inserted` put in at the same place.
struct TextEdit
{
    int position = 0;
    QString removed;
    QString inserted;
};

// Undo and redo for a plain text box, step for step as QPlainTextEdit has them. The box's one edit
// verb records each edit with the call Qt's text control would make it with; the history keeps the
// commands QTextDocument would keep, joins them by QTextDocument's rules, and puts the cursor where
// QTextDocument::undo() and redo() put it. "\n" stands for Qt's block separator.
class EditHistory
{
public:
    // The QTextCursor call an edit is made with. Each takes out the edit's `removed` (the selection,
    // if any) before it puts in its `inserted`.
    enum class Action
    {
        // QTextCursor::insertText(): typed text, an input method's commit, accessibility's insertText.
        InsertText,
        // QTextCursor::insertFragment(): pasted or dropped text. Qt does nothing at all, not even take
        // out the selection, for an empty one.
        InsertFragment,
        // QTextCursor::removeSelectedText(): a selection taken out by a key, cut, a drag or
        // accessibility. `inserted` is empty.
        RemoveSelection,
        // deletePreviousChar() or deleteChar() with nothing selected: the character that Backspace or
        // Delete takes out. `inserted` is empty.
        DeleteChar,
        // Enter (QWidgetTextControl's insertParagraphSeparator): "\n" in place of the selection. On
        // an empty line Qt first resets the line's block and character formats: each is a step of
        // its own, which undo goes through without changing the text.
        InsertBlock,
        // QPlainTextEdit::appendPlainText(): at the end of the text, a break unless the text is
        // empty, then the new line, as one step begun with a cursor at the start.
        Append,
    };

    // The edits that take a step back (or make it again), in the order to make them, and where the
    // cursor stands after them.
    struct Step
    {
        std::vector<TextEdit> edits;
        int cursor = 0;
    };

    // Records an edit of the box, `action` being how Qt would make it, with the box's cursor at
    // `cursor` (the selection's moving end) as it is made; the steps to redo are dropped. An edit
    // that neither removes nor inserts is none. The history never reads the box's text, so the box
    // may record an edit before or after making it.
    void record(const TextEdit& edit, Action action, int cursor);
    // The edits recorded between beginStep() and endStep() are one step, as those between
    // QTextCursor::beginEditBlock() and endEditBlock() on a cursor at `cursor`: if the first of them
    // is elsewhere, undoing the step puts the cursor back at `cursor`. Nested pairs count as the
    // outermost one.
    void beginStep(int cursor);
    void endStep();

    bool canUndo() const;
    bool canRedo() const;
    // Preconditions: canUndo() / canRedo(), and no step begun.
    Step undo();
    Step redo();
    // Forgets every step; `text` is what the box holds from now on (QPlainTextEdit::setPlainText()).
    void clear(QStringView text = {});

private:
    // Text in QTextDocument's piece table: `length` characters that were appended to its buffer at
    // `stringPosition` on. Breaks lie inside pieces; m_breaks tells them.
    struct Piece
    {
        int length = 0;
        qint64 stringPosition = 0;
    };
    // A run of a piece that QTextDocument keeps as one fragment: characters between breaks, or a break.
    struct Fragment
    {
        qint64 stringPosition = 0;
        int length = 0;
        bool isBreak = false;
    };
    // One QTextUndoCommand, with its text at m_texts[textAt]. An undo or redo flips the command to
    // its opposite (Inserted and Removed, BlockInserted and BlockRemoved), as QTextDocument does.
    struct Command
    {
        enum Type : quint8
        {
            Inserted,
            Removed,
            BlockInserted,
            BlockRemoved,
            CursorMoved,
            BlockFormatChanged,
            CharFormatChanged,
        };

        int textLength() const { return type <= Removed ? length : type <= BlockRemoved ? 1 : 0; }

        Type type = Inserted;
        bool blockPart = false;
        bool blockEnd = false;
        int position = 0;
        // Characters for the text commands; the blocks' extent for BlockFormatChanged.
        int length = 0;
        qint64 stringPosition = 0;
        qsizetype textAt = 0;
    };

    void recordEnter(const TextEdit& edit, int cursor);
    void recordAppend(QStringView text);

    // QTextCursor's edits.
    void insertText(int position, QStringView removed, QStringView inserted);
    void insertFragment(int position, QStringView removed, QStringView inserted);
    void insertBreak(int position);

    // QTextDocumentPrivate's edits, each recording its commands.
    void insertLines(int position, qint64 stringPosition, QStringView text);
    void remove(int position, QStringView text);
    void setBlockFormat(int position, int length);
    void setCharFormat(int position, int length);
    void appendCommand(Command command, QStringView text);
    bool tryMerge(Command& last, const Command& command, QStringView text);
    void dropRedo();
    void beginBlock();
    void endBlock();
    void finishEdit();
    struct StepTrace;
    Step undoRedo(bool undo);
    void flip(Command& command, StepTrace& trace);

    // The piece table. The piece holding `position` (m_pieces.size() past the end) and where it starts.
    std::pair<size_t, int> pieceAt(int position) const;
    // The index of the piece starting at `position`, the one holding it split there.
    size_t split(int position);
    void insertPiece(int position, qint64 stringPosition, int length);
    std::vector<Piece> removePieces(int position, int length, bool unite);
    void uniteAt(int position);
    void joinAt(int position, bool unite);
    std::vector<Fragment> fragments(std::vector<Piece>::const_iterator first,
                                    std::vector<Piece>::const_iterator last) const;
    bool isBreak(qint64 stringPosition) const;
    bool breakIn(qint64 from, qint64 to) const;
    bool breakAt(int position) const;
    int lineStartAt(int position) const;
    int lineEndAt(int position) const;

    std::vector<Piece> m_pieces;
    // The piece pieceAt() found last and where it starts.
    mutable size_t m_found = 0;
    mutable int m_foundStart = 0;
    // The buffer places of every break ever put in, ascending.
    std::vector<qint64> m_breaks;
    int m_size = 0;
    // The length of QTextDocument's buffer, which only grows: an empty document holds its separator.
    qint64 m_bufferEnd = 1;

    // Commands [0, m_undoState) are done, the others undone; their texts, one after the other.
    std::vector<Command> m_commands;
    QString m_texts;
    qsizetype m_undoState = 0;
    bool m_modified = false;
    int m_editBlock = 0;
    int m_editBlockCursor = -1;
};
