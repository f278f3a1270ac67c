// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/model/edithistory.h"

#include <algorithm>

namespace {

// An edit of a step while it is made, its texts ranges of the commands' texts: the commands of a
// step have theirs one after the other, so an edit grows by taking in the range next to its own.
struct PendingEdit
{
    int position = 0;
    qsizetype removedAt = 0;
    qsizetype removedLength = 0;
    qsizetype insertedAt = 0;
    qsizetype insertedLength = 0;
};

// Appends a command's edit to a step's, joined with the one before where the two make one, so that
// a step of many lines reaches the box as a few edits.
void addEdit(std::vector<PendingEdit>& edits, int position, qsizetype textAt, qsizetype length, bool insert)
{
    if (!edits.empty()) {
        PendingEdit& last = edits.back();
        if (insert) {
            if (last.insertedLength == 0 && position == last.position) {
                last.insertedAt = textAt;
                last.insertedLength = length;
                return;
            }
            if (position == last.position + last.insertedLength &&
                textAt == last.insertedAt + last.insertedLength) {
                last.insertedLength += length;
                return;
            }
            if (position == last.position && textAt + length == last.insertedAt) {
                last.insertedAt = textAt;
                last.insertedLength += length;
                return;
            }
        } else if (last.insertedLength == 0) {
            if (position == last.position && textAt == last.removedAt + last.removedLength) {
                last.removedLength += length;
                return;
            }
            if (position + length == last.position && textAt + length == last.removedAt) {
                last.position = position;
                last.removedAt = textAt;
                last.removedLength += length;
                return;
            }
        }
    }
    if (insert)
        edits.push_back({position, 0, 0, textAt, length});
    else
        edits.push_back({position, textAt, length, 0, 0});
}

} // namespace

void EditHistory::record(const TextEdit& edit, Action action, int cursor)
{
    Q_ASSERT(edit.position >= 0 && edit.position + edit.removed.size() <= m_size);
    switch (action) {
    case Action::InsertText:
        insertText(edit.position, edit.removed, edit.inserted);
        break;
    case Action::InsertFragment:
        insertFragment(edit.position, edit.removed, edit.inserted);
        break;
    case Action::RemoveSelection:
        Q_ASSERT(edit.inserted.isEmpty());
        if (!edit.removed.isEmpty()) {
            beginBlock();
            remove(edit.position, edit.removed);
            endBlock();
        }
        break;
    case Action::DeleteChar:
        Q_ASSERT(edit.inserted.isEmpty());
        remove(edit.position, edit.removed);
        break;
    case Action::InsertBlock:
        recordEnter(edit, cursor);
        break;
    case Action::Append:
        Q_ASSERT(edit.position == m_size && edit.removed.isEmpty() &&
                 (m_size == 0 || edit.inserted.startsWith(u'\n')));
        recordAppend(m_size == 0 ? QStringView(edit.inserted) : QStringView(edit.inserted).sliced(1));
        break;
    }
}

void EditHistory::recordEnter(const TextEdit& edit, int cursor)
{
    const int from = edit.position;
    const int to = from + int(edit.removed.size());
    Q_ASSERT(edit.inserted == u"\n" && from >= 0 && to <= m_size && (cursor == from || cursor == to));
    const bool lineEmpty = (cursor == 0 || breakAt(cursor - 1)) && (cursor == m_size || breakAt(cursor));
    if (lineEmpty) {
        // QTextCursor::setBlockFormat() on the blocks of the selection, each as long as its line and
        // the break after it (the document's last separator after the last line).
        const int blockStart = lineStartAt(from);
        setBlockFormat(blockStart, lineEndAt(to) + 1 - blockStart);
        if (to > from)
            setCharFormat(from, to - from);
    }
    beginBlock();
    remove(from, edit.removed);
    insertBreak(from);
    endBlock();
}

void EditHistory::recordAppend(QStringView text)
{
    beginStep(0);
    if (m_size > 0) {
        beginBlock();
        insertBreak(m_size);
        endBlock();
    }
    insertText(m_size, {}, text);
    endStep();
}

void EditHistory::beginStep(int cursor)
{
    if (m_editBlock == 0)
        m_editBlockCursor = cursor;
    beginBlock();
}

void EditHistory::endStep()
{
    endBlock();
}

bool EditHistory::canUndo() const
{
    return m_undoState > 0;
}

bool EditHistory::canRedo() const
{
    return m_undoState < qsizetype(m_commands.size());
}

EditHistory::Step EditHistory::undo()
{
    Q_ASSERT(canUndo() && m_editBlock == 0);
    return undoRedo(true);
}

EditHistory::Step EditHistory::redo()
{
    Q_ASSERT(canRedo() && m_editBlock == 0);
    return undoRedo(false);
}

void EditHistory::clear(QStringView text)
{
    Q_ASSERT(m_editBlock == 0);
    m_size = int(text.size());
    m_pieces = {};
    if (m_size > 0)
        m_pieces.push_back({m_size, 1});
    // QTextDocument::setPlainText() appends the text after the empty document's separator, then a
    // separator for each of its breaks.
    m_breaks = {};
    m_breaks.reserve(size_t(text.count(u'\n')));
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        m_breaks.push_back(1 + i);
    m_bufferEnd = 1 + m_size + qint64(m_breaks.size());
    m_commands = {};
    m_texts = QString();
    m_undoState = 0;
    m_modified = false;
    m_editBlockCursor = -1;
    m_found = 0;
    m_foundStart = 0;
}

// QTextCursor::insertText(): in an edit block when it replaces a selection or holds a break.
void EditHistory::insertText(int position, QStringView removed, QStringView inserted)
{
    const bool block = !removed.isEmpty() || inserted.contains(u'\n');
    if (block)
        beginBlock();
    remove(position, removed);
    if (!inserted.isEmpty()) {
        // The text goes into the buffer whole; each of its breaks then appends a separator.
        const qint64 start = m_bufferEnd;
        m_bufferEnd += inserted.size() + inserted.count(u'\n');
        insertLines(position, start, inserted);
    }
    if (block)
        endBlock();
}

// QTextCursor::insertFragment() of a fragment from plain text: QTextCopyHelper appends it to the
// buffer a line and a separator at a time.
void EditHistory::insertFragment(int position, QStringView removed, QStringView inserted)
{
    if (inserted.isEmpty())
        return;
    beginBlock();
    remove(position, removed);
    if (position == 0 && inserted.front() != u'\n') {
        // Pasted at the start, the fragment's first block format and the document's initial
        // character format are set, which makes a command and joins the first fragment with the next.
        setBlockFormat(0, lineEndAt(0) + 1);
        uniteAt(0);
    }
    const qint64 start = m_bufferEnd;
    m_bufferEnd += inserted.size();
    insertLines(position, start, inserted);
    endBlock();
}

// QTextCursorPrivate::insertBlock() with nothing selected: a separator appended to the buffer.
void EditHistory::insertBreak(int position)
{
    insertLines(position, m_bufferEnd++, u"\n");
}

// QTextDocumentPrivate::insert() for each line of `text` and insertBlock() for each break, its
// characters at buffer places stringPosition on. One piece takes it all: QTextDocument's fragments
// for it are the same, since separators are fragments of their own and never joined.
void EditHistory::insertLines(int position, qint64 stringPosition, QStringView text)
{
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        m_breaks.push_back(stringPosition + i);
    insertPiece(position, stringPosition, int(text.size()));
    for (qsizetype lineStart = 0; lineStart < text.size();) {
        qsizetype end = text.indexOf(u'\n', lineStart);
        if (end < 0)
            end = text.size();
        if (end > lineStart) {
            Command command;
            command.type = Command::Inserted;
            command.position = position + int(lineStart);
            command.length = int(end - lineStart);
            command.stringPosition = stringPosition + lineStart;
            appendCommand(command, text.sliced(lineStart, end - lineStart));
            finishEdit();
        }
        if (end < text.size()) {
            Command command;
            command.type = Command::BlockInserted;
            command.position = position + int(end);
            command.length = 1;
            command.stringPosition = stringPosition + end;
            beginBlock();
            appendCommand(command, u"\n");
            endBlock();
        }
        lineStart = end + 1;
    }
}

// QTextDocumentPrivate::remove(): a Removed or BlockRemoved command for each fragment, in order, all
// at `position`; then the fragments that meet there are joined if they can be.
void EditHistory::remove(int position, QStringView text)
{
    if (text.isEmpty())
        return;
    const std::vector<Piece> taken = removePieces(position, int(text.size()), true);
    qsizetype offset = 0;
    for (const Fragment& fragment : fragments(taken.begin(), taken.end())) {
        Command command;
        command.type = fragment.isBreak ? Command::BlockRemoved : Command::Removed;
        command.position = position;
        command.length = fragment.length;
        command.stringPosition = fragment.stringPosition;
        const QStringView removed = text.sliced(offset, fragment.length);
        Q_ASSERT(fragment.isBreak ? removed == u"\n" : !removed.contains(u'\n'));
        appendCommand(command, removed);
        offset += fragment.length;
    }
    finishEdit();
}

// QTextDocumentPrivate::setBlockFormat() on the blocks [position, position + length), which it
// marks as changed when undone or redone.
void EditHistory::setBlockFormat(int position, int length)
{
    Command command;
    command.type = Command::BlockFormatChanged;
    command.position = position;
    command.length = length;
    beginBlock();
    appendCommand(command, {});
    endBlock();
}

// QTextDocumentPrivate::setCharFormat(): a command for each fragment of the range, which it splits at
// both ends and then joins where it can.
void EditHistory::setCharFormat(int position, int length)
{
    beginBlock();
    const size_t first = split(position);
    const size_t last = split(position + length);
    int at = position;
    for (const Fragment& fragment : fragments(m_pieces.begin() + first, m_pieces.begin() + last)) {
        Command command;
        command.type = Command::CharFormatChanged;
        command.position = at;
        command.length = fragment.length;
        appendCommand(command, {});
        at += fragment.length;
    }
    uniteAt(position - 1);
    uniteAt(position + length);
    joinAt(position, false);
    joinAt(position + length, false);
    endBlock();
}

// QTextDocumentPrivate::appendUndoItem().
void EditHistory::appendCommand(Command command, QStringView text)
{
    dropRedo();
    // A QTextCursor edit block whose first command is away from the cursor that began it starts with
    // the cursor's place, so that undo goes back there.
    if (m_editBlock > 0 && m_editBlockCursor >= 0 && command.position != m_editBlockCursor) {
        Command moved;
        moved.type = Command::CursorMoved;
        moved.blockPart = true;
        moved.position = m_editBlockCursor;
        moved.textAt = m_texts.size();
        m_commands.push_back(moved);
        ++m_undoState;
        m_editBlockCursor = -1;
    }
    command.blockPart = m_editBlock > 0;
    if (!m_commands.empty() && m_modified) {
        Command& last = m_commands[size_t(m_undoState - 1)];
        // In the same edit block, both outside one, or insertion right after an edit block's.
        if ((last.blockPart && command.blockPart && !last.blockEnd) ||
            (!command.blockPart && !last.blockPart) ||
            (command.type == Command::Inserted && last.type == Command::Inserted && last.blockPart &&
             !command.blockPart)) {
            if (tryMerge(last, command, text))
                return;
        }
    }
    command.textAt = m_texts.size();
    m_texts += text;
    m_commands.push_back(command);
    ++m_undoState;
}

// QTextUndoCommand::tryMerge(): text put in right after the last, or taken out by Delete or Backspace
// next to it, where the buffer places run on too. `last` is the final command.
bool EditHistory::tryMerge(Command& last, const Command& command, QStringView text)
{
    if (last.type != command.type)
        return false;
    if (command.type == Command::Inserted && last.position + last.length == command.position &&
        last.stringPosition + last.length == command.stringPosition) {
        last.length += command.length;
        m_texts += text;
        return true;
    }
    if (command.type != Command::Removed)
        return false;
    if (last.position == command.position && last.stringPosition + last.length == command.stringPosition) {
        last.length += command.length;
        m_texts += text;
        return true;
    }
    if (command.position + command.length == last.position &&
        command.stringPosition + command.length == last.stringPosition) {
        const qsizetype textAt = last.textAt;
        const int length = last.length;
        last = command;
        last.length += length;
        last.textAt = textAt;
        m_texts.insert(textAt, text);
        return true;
    }
    return false;
}

void EditHistory::dropRedo()
{
    if (m_undoState == qsizetype(m_commands.size()))
        return;
    m_commands.resize(size_t(m_undoState));
    m_texts.truncate(m_commands.empty() ? 0 : m_commands.back().textAt + m_commands.back().textLength());
}

void EditHistory::beginBlock()
{
    ++m_editBlock;
}

// QTextDocumentPrivate::endEditBlock(): the outermost end closes the block's last command.
void EditHistory::endBlock()
{
    Q_ASSERT(m_editBlock > 0);
    if (--m_editBlock > 0)
        return;
    if (m_undoState > 0 && m_commands[size_t(m_undoState - 1)].blockPart)
        m_commands[size_t(m_undoState - 1)].blockEnd = true;
    m_editBlockCursor = -1;
    finishEdit();
}

// QTextDocument tells whether the text is modified after each whole edit: whether a step is done,
// since QPlainTextEdit counts the text it was set to as unmodified. Only then may a command join.
void EditHistory::finishEdit()
{
    if (m_editBlock == 0)
        m_modified = m_undoState > 0;
}

// What taking back (or making again) the commands of a step has done so far: the edits for the
// box, and what decides where the cursor goes.
struct EditHistory::StepTrace
{
    std::vector<PendingEdit> edits;
    // Where the last block whose format was set back ends: QTextDocument marks it changed, and puts
    // the cursor past the change when the last command had no place of its own. The text it took out
    // in the same step marks nothing past it.
    int formatEnd = -1;
    int editPosition = -1;
    int editLength = -1;
};

// QTextDocumentPrivate::undoRedo(): the commands of one step, last first for undo, and the cursor at
// the end of the text put in (or at the place taken out) where the last one went.
EditHistory::Step EditHistory::undoRedo(bool undo)
{
    StepTrace trace;
    for (;;) {
        if (undo)
            --m_undoState;
        flip(m_commands[size_t(m_undoState)], trace);
        if (!undo)
            ++m_undoState;
        const bool inBlock = m_undoState > 0 && m_undoState < qsizetype(m_commands.size()) &&
                             m_commands[size_t(m_undoState)].blockPart &&
                             m_commands[size_t(m_undoState - 1)].blockPart &&
                             !m_commands[size_t(m_undoState - 1)].blockEnd;
        if (!inBlock)
            break;
    }
    Step step;
    step.edits.reserve(trace.edits.size());
    for (const PendingEdit& edit : trace.edits)
        step.edits.push_back({edit.position, m_texts.sliced(edit.removedAt, edit.removedLength),
                              m_texts.sliced(edit.insertedAt, edit.insertedLength)});
    Q_ASSERT(trace.editPosition >= 0 || trace.formatEnd >= 0);
    step.cursor =
        trace.editPosition >= 0 ? trace.editPosition + trace.editLength : std::min(trace.formatEnd, m_size);
    m_modified = m_undoState > 0;
    return step;
}

// One command taken back or made again: the piece table as it undoes it, the command turned into
// its opposite, and its edit and cursor place added to the step's.
void EditHistory::flip(Command& command, StepTrace& trace)
{
    switch (command.type) {
    case Command::Inserted:
        removePieces(command.position, command.length, true);
        command.type = Command::Removed;
        trace.editPosition = command.position;
        trace.editLength = 0;
        addEdit(trace.edits, command.position, command.textAt, command.textLength(), false);
        break;
    case Command::Removed:
        insertPiece(command.position, command.stringPosition, command.length);
        command.type = Command::Inserted;
        if (trace.editPosition != command.position)
            trace.editLength = 0;
        trace.editPosition = command.position;
        trace.editLength += command.length;
        addEdit(trace.edits, command.position, command.textAt, command.textLength(), true);
        break;
    case Command::BlockInserted:
        removePieces(command.position, 1, false);
        command.type = Command::BlockRemoved;
        trace.editPosition = command.position;
        trace.editLength = 0;
        addEdit(trace.edits, command.position, command.textAt, command.textLength(), false);
        break;
    case Command::BlockRemoved:
        insertPiece(command.position, command.stringPosition, 1);
        command.type = Command::BlockInserted;
        if (trace.editPosition != command.position)
            trace.editLength = 0;
        trace.editPosition = command.position;
        trace.editLength += 1;
        addEdit(trace.edits, command.position, command.textAt, command.textLength(), true);
        break;
    case Command::CharFormatChanged:
        split(command.position);
        split(command.position + command.length);
        uniteAt(command.position - 1);
        uniteAt(command.position + command.length);
        joinAt(command.position, false);
        joinAt(command.position + command.length, false);
        if (trace.editPosition != command.position)
            trace.editLength = 0;
        trace.editPosition = command.position;
        trace.editLength += command.length;
        break;
    case Command::BlockFormatChanged:
        trace.formatEnd = std::max(trace.formatEnd, command.position + command.length);
        trace.editPosition = -1;
        break;
    case Command::CursorMoved:
        trace.editPosition = command.position;
        trace.editLength = 0;
        break;
    }
}

std::pair<size_t, int> EditHistory::pieceAt(int position) const
{
    // Edits come near each other: the search starts at the piece found last.
    size_t i = m_found;
    int start = m_foundStart;
    while (i > 0 && position < start) {
        --i;
        start -= m_pieces[i].length;
    }
    while (i < m_pieces.size() && position >= start + m_pieces[i].length) {
        start += m_pieces[i].length;
        ++i;
    }
    m_found = i;
    m_foundStart = start;
    return {i, start};
}

size_t EditHistory::split(int position)
{
    const auto [i, start] = pieceAt(position);
    if (i == m_pieces.size() || start == position)
        return i;
    const int left = position - start;
    const Piece right{m_pieces[i].length - left, m_pieces[i].stringPosition + left};
    m_pieces[i].length = left;
    m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i) + 1, right);
    return i + 1;
}

// QTextDocumentPrivate::insert_string() or insert_block(). The first joins the new fragment with the
// one before unless either is a separator; and pieces that meet at a break are joined freely: so the
// new piece joins the one before wherever the buffer places run on, and the one after where they run
// on across a break. Done in place, as a long undo puts in piece after piece there.
void EditHistory::insertPiece(int position, qint64 stringPosition, int length)
{
    const size_t i = split(position);
    const bool joinsPrevious =
        i > 0 && m_pieces[i - 1].stringPosition + m_pieces[i - 1].length == stringPosition;
    const bool joinsNext = i < m_pieces.size() && stringPosition + length == m_pieces[i].stringPosition &&
                           (isBreak(stringPosition + length - 1) || isBreak(stringPosition + length));
    m_size += length;
    if (joinsPrevious) {
        Piece& previous = m_pieces[i - 1];
        m_foundStart = position - previous.length;
        m_found = i - 1;
        previous.length += length;
        if (joinsNext) {
            previous.length += m_pieces[i].length;
            m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i));
        }
    } else if (joinsNext) {
        m_pieces[i].stringPosition = stringPosition;
        m_pieces[i].length += length;
    } else {
        m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i), Piece{length, stringPosition});
    }
}

// The pieces of [position, position + length), taken out; QTextDocumentPrivate::remove() then joins
// the fragments that meet (`unite`), remove_block() does not. Within one piece, done in place.
std::vector<EditHistory::Piece> EditHistory::removePieces(int position, int length, bool unite)
{
    std::vector<Piece> taken;
    const auto [i, start] = pieceAt(position);
    Piece& piece = m_pieces[i];
    const int offset = position - start;
    if (offset + length <= piece.length) {
        taken.push_back({length, piece.stringPosition + offset});
        if (offset > 0 && offset + length < piece.length) {
            const Piece rest{piece.length - offset - length, piece.stringPosition + offset + length};
            piece.length = offset;
            m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(i) + 1, rest);
        } else if (offset > 0) {
            piece.length = offset;
        } else if (length < piece.length) {
            piece.stringPosition += length;
            piece.length -= length;
        } else {
            m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i));
        }
    } else {
        const size_t first = split(position);
        const size_t last = split(position + length);
        taken.assign(m_pieces.begin() + std::ptrdiff_t(first), m_pieces.begin() + std::ptrdiff_t(last));
        m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(first), m_pieces.begin() + std::ptrdiff_t(last));
        m_found = first;
        m_foundStart = position;
    }
    m_size -= length;
    joinAt(position, unite);
    return taken;
}

// QTextDocumentPrivate::unite() of the fragment holding `position` with the next one: they become one
// where their buffer places run on, unless either is a separator.
void EditHistory::uniteAt(int position)
{
    if (position < 0 || position >= m_size)
        return;
    const auto [i, start] = pieceAt(position);
    if (i + 1 >= m_pieces.size())
        return;
    Piece& piece = m_pieces[i];
    const Piece& next = m_pieces[i + 1];
    const qint64 end = piece.stringPosition + piece.length;
    if (end != next.stringPosition || breakIn(piece.stringPosition + position - start, end) ||
        isBreak(next.stringPosition))
        return;
    piece.length += next.length;
    m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i) + 1);
}

// Joins the pieces that meet at `position` where the buffer places run on: as QTextDocument unites
// the fragments there (`unite`), or freely where a break is on either side, since QTextDocument's
// fragments stay the same and the table stays short.
void EditHistory::joinAt(int position, bool unite)
{
    if (position <= 0 || position >= m_size)
        return;
    const auto [i, start] = pieceAt(position);
    if (start != position)
        return;
    Piece& previous = m_pieces[i - 1];
    const qint64 end = previous.stringPosition + previous.length;
    if (end != m_pieces[i].stringPosition || !(unite || isBreak(end - 1) || isBreak(end)))
        return;
    m_found = i - 1;
    m_foundStart = start - previous.length;
    previous.length += m_pieces[i].length;
    m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(i));
}

std::vector<EditHistory::Fragment> EditHistory::fragments(std::vector<Piece>::const_iterator first,
                                                          std::vector<Piece>::const_iterator last) const
{
    std::vector<Fragment> result;
    for (auto piece = first; piece != last; ++piece) {
        const qint64 end = piece->stringPosition + piece->length;
        for (qint64 at = piece->stringPosition; at < end;) {
            const auto found = std::lower_bound(m_breaks.begin(), m_breaks.end(), at);
            const qint64 nextBreak = found != m_breaks.end() && *found < end ? *found : end;
            if (nextBreak > at) {
                result.push_back({at, int(nextBreak - at), false});
                at = nextBreak;
            }
            if (at < end) {
                result.push_back({at, 1, true});
                ++at;
            }
        }
    }
    return result;
}

bool EditHistory::isBreak(qint64 stringPosition) const
{
    return std::binary_search(m_breaks.begin(), m_breaks.end(), stringPosition);
}

// Whether a break lies at buffer places [from, to).
bool EditHistory::breakIn(qint64 from, qint64 to) const
{
    const auto found = std::lower_bound(m_breaks.begin(), m_breaks.end(), from);
    return found != m_breaks.end() && *found < to;
}

// Whether the text holds a break at `position`.
bool EditHistory::breakAt(int position) const
{
    const auto [i, start] = pieceAt(position);
    return i < m_pieces.size() && isBreak(m_pieces[i].stringPosition + position - start);
}

// Where the line holding `position` starts: past the last break before it.
int EditHistory::lineStartAt(int position) const
{
    int lineStart = 0;
    int start = 0;
    for (const Piece& piece : m_pieces) {
        if (start >= position)
            break;
        const qint64 end = piece.stringPosition + std::min(piece.length, position - start);
        const auto found = std::lower_bound(m_breaks.begin(), m_breaks.end(), end);
        if (found != m_breaks.begin() && *(found - 1) >= piece.stringPosition)
            lineStart = start + int(*(found - 1) - piece.stringPosition) + 1;
        start += piece.length;
    }
    return lineStart;
}

// The break that ends the line holding `position`, or the end of the text.
int EditHistory::lineEndAt(int position) const
{
    int start = 0;
    for (const Piece& piece : m_pieces) {
        const int end = start + piece.length;
        if (end > position) {
            const qint64 from = piece.stringPosition + std::max(0, position - start);
            const auto found = std::lower_bound(m_breaks.begin(), m_breaks.end(), from);
            if (found != m_breaks.end() && *found < piece.stringPosition + piece.length)
                return start + int(*found - piece.stringPosition);
        }
        start = end;
    }
    return m_size;
}
