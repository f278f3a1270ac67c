// SPDX-License-Identifier: GPL-3.0-or-later
#include "edithistory.h"

namespace {

bool holdsBreak(const TextEdit& edit)
{
    return edit.removed.contains(u'\n') || edit.inserted.contains(u'\n');
}

// Where QTextDocument::undoRedo() leaves the cursor: at the last place its commands touched, past the
// text that consecutive insertions at that same place put in.
class CursorTrack
{
public:
    void removedAt(int position)
    {
        m_position = position;
        m_length = 0;
    }
    void insertedAt(int position, qsizetype length)
    {
        if (m_position != position)
            m_length = 0;
        m_position = position;
        m_length += int(length);
    }
    // Qt inserts a text with breaks as pieces, each break one, so that only its last piece meets
    // what follows.
    void insertedPieces(int position, QStringView text)
    {
        qsizetype start = 0;
        for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', start)) {
            if (i > start)
                insertedAt(position + int(start), i - start);
            insertedAt(position + int(i), 1);
            start = i + 1;
        }
        if (start < text.size())
            insertedAt(position + int(start), text.size() - start);
    }
    int cursor() const { return m_position + m_length; }

private:
    int m_position = -1;
    int m_length = 0;
};

// The step may go on being joined by an edit of the same kind.
EditHistory::Merge openAs(const TextEdit& edit, EditHistory::Merge merge)
{
    using Merge = EditHistory::Merge;
    if (holdsBreak(edit))
        return Merge::None;
    if (merge == Merge::Typing && !edit.inserted.isEmpty())
        return Merge::Typing;
    if (merge == Merge::Deleting && edit.inserted.isEmpty())
        return Merge::Deleting;
    return Merge::None;
}

} // namespace

bool EditHistory::join(const TextEdit& edit, Merge merge)
{
    if (m_steps.empty() || m_open == Merge::None || merge != m_open || holdsBreak(edit))
        return false;
    TextEdit& last = m_steps.back().back();
    if (merge == Merge::Typing) {
        // Typing over a new selection starts a step of its own.
        if (!edit.removed.isEmpty() || last.position + last.inserted.size() != edit.position)
            return false;
        last.inserted += edit.inserted;
        return true;
    }
    if (!edit.inserted.isEmpty())
        return false;
    if (edit.position + edit.removed.size() == last.position) { // Backspace
        last.position = edit.position;
        last.removed.prepend(edit.removed);
        return true;
    }
    if (edit.position == last.position) { // Delete
        last.removed += edit.removed;
        return true;
    }
    return false;
}

void EditHistory::record(TextEdit edit, Merge merge)
{
    if (edit.removed.isEmpty() && edit.inserted.isEmpty())
        return;
    m_steps.resize(m_done);
    if (m_inStep) {
        if (m_stepStarted) {
            m_steps.back().push_back(std::move(edit));
        } else {
            m_steps.emplace_back().push_back(std::move(edit));
            m_stepStarted = true;
        }
    } else if (!join(edit, merge)) {
        m_open = openAs(edit, merge);
        m_steps.emplace_back().push_back(std::move(edit));
    }
    m_done = m_steps.size();
}

void EditHistory::beginStep()
{
    Q_ASSERT(!m_inStep);
    m_inStep = true;
    m_stepStarted = false;
}

void EditHistory::endStep()
{
    Q_ASSERT(m_inStep);
    m_inStep = false;
    // A step begun and ended without an edit leaves the one before open, as in QTextDocument.
    if (m_stepStarted)
        m_open = Merge::None;
    m_stepStarted = false;
}

void EditHistory::seal()
{
    m_open = Merge::None;
}

bool EditHistory::canUndo() const
{
    return m_done > 0;
}

bool EditHistory::canRedo() const
{
    return m_done < m_steps.size();
}

EditHistory::Step EditHistory::undo()
{
    Q_ASSERT(canUndo() && !m_inStep);
    m_open = Merge::None;
    const std::vector<TextEdit>& edits = m_steps[--m_done];
    Step step;
    step.edits.reserve(edits.size());
    CursorTrack track;
    for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
        step.edits.push_back({it->position, it->inserted, it->removed});
        if (!it->inserted.isEmpty())
            track.removedAt(it->position);
        if (!it->removed.isEmpty())
            track.insertedAt(it->position, it->removed.size());
    }
    step.cursor = track.cursor();
    return step;
}

EditHistory::Step EditHistory::redo()
{
    Q_ASSERT(canRedo() && !m_inStep);
    m_open = Merge::None;
    const std::vector<TextEdit>& edits = m_steps[m_done++];
    Step step;
    step.edits = edits;
    CursorTrack track;
    for (const TextEdit& edit : edits) {
        if (!edit.removed.isEmpty())
            track.removedAt(edit.position);
        if (!edit.inserted.isEmpty())
            track.insertedPieces(edit.position, edit.inserted);
    }
    step.cursor = track.cursor();
    return step;
}

void EditHistory::clear()
{
    m_steps.clear();
    m_done = 0;
    m_open = Merge::None;
    m_stepStarted = false;
}
