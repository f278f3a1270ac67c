// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

// One edit of a text: `removed` taken out at `position`, then `inserted` put in at the same place.
struct TextEdit
{
    int position = 0;
    QString removed;
    QString inserted;
};

// Undo and redo for a plain text box, with the steps Qt's own text boxes (QTextDocument) make:
// - typed text joins the step before when that step ends in typed text that ends where the new text
//   starts (typing on, also right after typing over a selection);
// - a deletion of one character (Backspace or Delete) joins a step of such deletions that it
//   touches (Backspace before it, Delete at its place);
// - an edit whose removed or inserted text holds a line break never joins, and nothing joins it;
// - every other edit is a step of its own.
class EditHistory
{
public:
    enum class Merge
    {
        None,     // a step of its own: paste, cut, drop, Enter, a removed selection...
        Typing,   // typed or committed text (its `removed` the selection it replaced, if any)
        Deleting, // one character removed by Backspace or Delete, nothing selected
    };

    // The edits that take a step back (or make it again), in the order to make them, and where the
    // cursor stands after them, as QTextDocument puts it: after undo, at the end of the text that the
    // step's first edit had removed (put back); after redo, at the end of the last edit's insertion.
    struct Step
    {
        std::vector<TextEdit> edits;
        int cursor = 0;
    };

    // Records an edit that has just been made. Redo steps are dropped. An edit that neither removes
    // nor inserts anything is not recorded.
    void record(TextEdit edit, Merge merge);
    // Several edits made as one step (a drag and drop that moves text): recorded one after the
    // other between begin and end they form one step, joined by nothing after it.
    void beginStep();
    void endStep();
    // The next edit starts a step of its own, whatever its merge.
    void seal();

    bool canUndo() const;
    bool canRedo() const;
    // Preconditions: canUndo() / canRedo().
    Step undo();
    Step redo();
    void clear();

private:
    // Whether `edit`, recorded as `merge`, joins the last step; if it does, the step takes it in.
    bool join(const TextEdit& edit, Merge merge);

    std::vector<std::vector<TextEdit>> m_steps;
    // Steps [0, m_done) can be undone, the others redone.
    size_t m_done = 0;
    // What may still join the last step; None once it is closed.
    Merge m_open = Merge::None;
    bool m_inStep = false;
    // Whether the step begun has had an edit yet.
    bool m_stepStarted = false;
};
