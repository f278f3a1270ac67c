// SPDX-License-Identifier: GPL-3.0-or-later
#include "keybindings.h"
#include "textview/model/edithistory.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>
#include <random>

namespace {

using Action = EditHistory::Action;

// A script is space-separated actions:
//   t:abc      type a, b, c                     enter, bs, del   Enter, Backspace, Delete
//   cbs, cdel  Ctrl+Backspace, Ctrl+Delete      cut              Ctrl+X
//   p:ab       paste "ab" (Ctrl+V)              ic:ab            an input method commits "ab"
//   ic:ab:S:L  ... in place of L units from S, relative to the cursor
//   dc:N:ab    "ab" dropped at N from outside   dm:N             the selection dragged to N
//   a+:N:ab    accessibility's insertText       a-:A-B           ... deleteText
//   a=:A-B:ab  ... replaceText                  app:ab           appendPlainText("ab")
//   @N         cursor to N                      s:A-B            select from A (anchor) to B
//   u, r       undo, redo (the keys)            [ ]              a QTextCursor edit block at the cursor
// In texts, '|' stands for a break, '_' for a space, '~' for a combining acute accent and '^' for
// an emoji (two UTF-16 units).
struct Command
{
    QString name;
    QStringList args;

    QString text(int i) const
    {
        QString result;
        for (QChar c : args.value(i)) {
            if (c == u'|')
                result += u'\n';
            else if (c == u'_')
                result += u' ';
            else if (c == u'~')
                result += QChar(0x301);
            else if (c == u'^')
                result += u"\U0001F600"_qs;
            else
                result += c;
        }
        return result;
    }
    int number(int i) const { return args.value(i).toInt(); }
    int from(int i) const { return args.value(i).section(u'-', 0, 0).toInt(); }
    int to(int i) const { return args.value(i).section(u'-', 1).toInt(); }
};

Command parse(const QString& action)
{
    if (action.startsWith(u'@'))
        return {u"@"_qs, {action.mid(1)}};
    const qsizetype colon = action.indexOf(u':');
    if (colon < 0)
        return {action, {}};
    return {action.left(colon), action.mid(colon + 1).split(u':')};
}

// The characters a typed text is keyed in as: one at a time, an emoji's two units together.
QStringList keys(const QString& text)
{
    QStringList result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        result << text.mid(i, units);
        i += units - 1;
    }
    return result;
}

QString describe(QString text, int cursor, int anchor, bool canUndo, bool canRedo)
{
    return u"\"%1\" @%2/%3 undo %4 redo %5"_qs.arg(text.replace(u'\n', u'|'))
        .arg(cursor)
        .arg(anchor)
        .arg(canUndo)
        .arg(canRedo);
}

// The text box in miniature: a text, its cursor and selection, and its history, which each action
// feeds with the calls the box makes for it.
class Model
{
public:
    void reset(const QString& initial)
    {
        text = initial;
        cursor = anchor = 0;
        history.clear(text);
    }

    void run(const Command& command)
    {
        const QString& name = command.name;
        if (name == u"t") {
            for (const QString& key : keys(command.text(0)))
                typeOver(key, Action::InsertText);
        } else if (name == u"enter") {
            const TextEdit edit{selectionStart(), selectedText(), u"\n"_qs};
            history.record(edit, Action::InsertBlock, cursor);
            make(edit);
            cursor = anchor = edit.position + 1;
        } else if (name == u"bs") {
            if (cursor != anchor) {
                removeSelection();
            } else if (cursor > 0) {
                const int units =
                    cursor > 1 && text[cursor - 1].isLowSurrogate() && text[cursor - 2].isHighSurrogate() ? 2
                                                                                                          : 1;
                deleteChar(cursor - units, units);
            }
        } else if (name == u"del") {
            if (cursor != anchor) {
                removeSelection();
            } else if (cursor < text.size()) {
                QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
                graphemes.setPosition(cursor);
                deleteChar(cursor, int(graphemes.toNextBoundary()) - cursor);
            }
        } else if (name == u"cbs" || name == u"cdel") {
            // The word's end as QTextCursor finds it; the box finds it by the same rules.
            if (cursor == anchor) {
                QTextDocument words(text);
                QTextCursor word(&words);
                word.setPosition(cursor);
                word.movePosition(name == u"cbs" ? QTextCursor::PreviousWord : QTextCursor::NextWord);
                cursor = word.position();
            }
            removeSelection();
        } else if (name == u"cut") {
            removeSelection();
        } else if (name == u"p") {
            if (!command.text(0).isEmpty())
                typeOver(command.text(0), Action::InsertFragment);
        } else if (name == u"ic") {
            const QString commit = command.text(0);
            const int length = command.number(2);
            if (commit.isEmpty() && length == 0)
                return;
            history.beginStep(cursor);
            removeSelection();
            const int at = cursor + command.number(1);
            makeElsewhere({at, text.mid(at, length), commit}, Action::InsertText);
            history.endStep();
        } else if (name == u"dc") {
            const TextEdit edit{command.number(0), {}, command.text(1)};
            history.beginStep(edit.position);
            record(edit, Action::InsertFragment);
            history.endStep();
            cursor = anchor = edit.position + int(edit.inserted.size());
        } else if (name == u"dm") {
            const int drop = command.number(0);
            const int from = selectionStart();
            const QString moved = selectedText();
            history.beginStep(drop);
            removeSelection();
            // The drop cursor, moved by the removal as QTextCursor moves.
            const int at = drop >= from + moved.size() ? drop - int(moved.size()) : std::min(drop, from);
            record({at, {}, moved}, Action::InsertFragment);
            history.endStep();
            cursor = anchor = at + int(moved.size());
        } else if (name == u"a+") {
            makeElsewhere({command.number(0), {}, command.text(1)}, Action::InsertText);
        } else if (name == u"a-") {
            makeElsewhere(range(command.from(0), command.to(0)), Action::RemoveSelection);
        } else if (name == u"a=") {
            makeElsewhere(range(command.from(0), command.to(0)), Action::RemoveSelection);
            makeElsewhere({command.from(0), {}, command.text(1)}, Action::InsertText);
        } else if (name == u"app") {
            const int end = int(text.size());
            history.record({end, {}, end > 0 ? u'\n' + command.text(0) : command.text(0)}, Action::Append,
                           cursor);
            if (end > 0) {
                text += u'\n';
                adjust(end, 1);
            }
            const int at = int(text.size());
            text += command.text(0);
            adjust(at, int(text.size()) - at);
        } else if (name == u"@") {
            cursor = anchor = command.number(0);
        } else if (name == u"s") {
            anchor = command.from(0);
            cursor = command.to(0);
        } else if (name == u"u") {
            if (history.canUndo())
                apply(history.undo());
        } else if (name == u"r") {
            if (history.canRedo())
                apply(history.redo());
        } else if (name == u"[") {
            history.beginStep(cursor);
        } else if (name == u"]") {
            history.endStep();
        } else {
            error = u"unknown action "_qs + name;
        }
    }

    // Makes a step's edits, each on the very text it was recorded from.
    void apply(const EditHistory::Step& step)
    {
        for (const TextEdit& edit : step.edits) {
            if (text.mid(edit.position, edit.removed.size()) != edit.removed)
                error = u"a step's edit at %1 does not fit the text"_qs.arg(edit.position);
            text.replace(edit.position, edit.removed.size(), edit.inserted);
        }
        cursor = anchor = step.cursor;
    }

    QString state() const { return describe(text, cursor, anchor, history.canUndo(), history.canRedo()); }

    QString text;
    int cursor = 0;
    int anchor = 0;
    EditHistory history;
    QString error;

private:
    int selectionStart() const { return std::min(cursor, anchor); }
    QString selectedText() const { return text.mid(selectionStart(), std::abs(cursor - anchor)); }
    TextEdit range(int from, int to) const { return {from, text.mid(from, to - from), {}}; }

    void make(const TextEdit& edit) { text.replace(edit.position, edit.removed.size(), edit.inserted); }
    void record(const TextEdit& edit, Action action)
    {
        history.record(edit, action, cursor);
        make(edit);
    }
    // An edit with the box's own cursor, which ends up after the text put in.
    void typeOver(const QString& inserted, Action action)
    {
        const TextEdit edit{selectionStart(), selectedText(), inserted};
        record(edit, action);
        cursor = anchor = edit.position + int(inserted.size());
    }
    void removeSelection()
    {
        if (cursor != anchor)
            typeOver({}, Action::RemoveSelection);
    }
    void deleteChar(int position, int length)
    {
        record({position, text.mid(position, length), {}}, Action::DeleteChar);
        cursor = anchor = position;
    }
    // An edit with another cursor: the box's cursor moves as QTextCursor's cursors do.
    void makeElsewhere(const TextEdit& edit, Action action)
    {
        record(edit, action);
        adjust(edit.position, -int(edit.removed.size()));
        adjust(edit.position, int(edit.inserted.size()));
    }
    // QTextCursorPrivate::adjustPosition(): a cursor at an insertion moves with it.
    void adjust(int at, int change)
    {
        if (change == 0)
            return;
        for (int* end : {&cursor, &anchor}) {
            if (*end < at)
                continue;
            *end = change < 0 && *end < at - change ? at : *end + change;
        }
    }
};

// A QPlainTextEdit, driven as a user and an assistive tool drive it.
class Box
{
public:
    Box()
    {
        editor.setLineWrapMode(QPlainTextEdit::NoWrap);
        editor.resize(800, 600);
        editor.show();
    }

    void reset(const QString& initial) { editor.setPlainText(initial); }

    void run(const Command& command)
    {
        const QString& name = command.name;
        if (name == u"t") {
            for (const QString& key : keys(command.text(0)))
                type(key);
        } else if (name == u"enter") {
            QTest::keyClick(&editor, Qt::Key_Return);
        } else if (name == u"bs") {
            QTest::keyClick(&editor, Qt::Key_Backspace);
        } else if (name == u"del") {
            QTest::keyClick(&editor, Qt::Key_Delete);
        } else if (name == u"cbs") {
            QTest::keyClick(&editor, Qt::Key_Backspace, Qt::ControlModifier);
        } else if (name == u"cdel") {
            QTest::keyClick(&editor, Qt::Key_Delete, Qt::ControlModifier);
        } else if (name == u"cut") {
            QTest::keySequence(&editor, QKeySequence::Cut);
        } else if (name == u"p") {
            QGuiApplication::clipboard()->setText(command.text(0));
            QTest::keySequence(&editor, QKeySequence::Paste);
        } else if (name == u"ic") {
            QInputMethodEvent event;
            event.setCommitString(command.text(0), command.number(1), command.number(2));
            QApplication::sendEvent(&editor, &event);
        } else if (name == u"dc") {
            drop(command.number(0), command.text(1));
        } else if (name == u"dm") {
            dragSelection(command.number(0));
        } else if (name == u"a+") {
            accessible()->insertText(command.number(0), command.text(1));
        } else if (name == u"a-") {
            accessible()->deleteText(command.from(0), command.to(0));
        } else if (name == u"a=") {
            accessible()->replaceText(command.from(0), command.to(0), command.text(1));
        } else if (name == u"app") {
            editor.appendPlainText(command.text(0));
        } else if (name == u"@") {
            select(command.number(0), command.number(0));
        } else if (name == u"s") {
            select(command.from(0), command.to(0));
        } else if (name == u"u") {
            QTest::keySequence(&editor, QKeySequence::Undo);
        } else if (name == u"r") {
            QTest::keySequence(&editor, QKeySequence::Redo);
        } else if (name == u"[") {
            m_block = editor.textCursor();
            m_block.beginEditBlock();
        } else if (name == u"]") {
            m_block.endEditBlock();
        }
    }

    QString state() const
    {
        const QTextCursor cursor = editor.textCursor();
        return describe(editor.toPlainText(), cursor.position(), cursor.anchor(),
                        editor.document()->isUndoAvailable(), editor.document()->isRedoAvailable());
    }

    QPlainTextEdit editor;

private:
    void type(const QString& key)
    {
        if (key.size() == 1 && key[0].unicode() >= 0x20 && key[0].unicode() < 0x7f) {
            QTest::keyClick(&editor, char(key[0].unicode()));
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(&editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(&editor, &release);
    }
    void select(int anchor, int position)
    {
        QTextCursor cursor = editor.textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        editor.setTextCursor(cursor);
    }
    QAccessibleEditableTextInterface* accessible()
    {
        return QAccessible::queryAccessibleInterface(&editor)->editableTextInterface();
    }
    // A drag from another program entering the box, moving to `position` and dropping there.
    void drop(int position, const QString& text)
    {
        select(position, position);
        editor.ensureCursorVisible();
        const QPoint point = editor.cursorRect().center();
        if (editor.cursorForPosition(point).position() != position) {
            // No point tells apart places of the same x, as on either side of a lone accent.
            dropAt(position, text);
            return;
        }
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &move);
        QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.viewport(), &drop);
    }
    // What QWidgetTextControl does on a drop: an edit block begun at the drop point, for a drop of
    // its own selection (which a made-up drop event cannot be) the selection removed, and the text
    // inserted there.
    void dropAt(int position, const QString& text, bool removeSelection = false)
    {
        QTextCursor insertion(editor.document());
        insertion.setPosition(position);
        insertion.beginEditBlock();
        if (removeSelection)
            editor.textCursor().removeSelectedText();
        editor.setTextCursor(insertion);
        QGuiApplication::clipboard()->setText(text);
        editor.paste();
        insertion.endEditBlock();
    }
    void dragSelection(int position)
    {
        const QTextCursor selection = editor.textCursor();
        dropAt(position,
               selection.document()->toPlainText().mid(selection.selectionStart(),
                                                       selection.selectionEnd() - selection.selectionStart()),
               true);
    }

    QTextCursor m_block;
};

// Runs a row's actions on the box and the model, then undoes both to the start and redoes them to
// the end; the first difference, or an empty string.
QString runBoth(Box& box, Model& model, const QString& initial, const QString& script)
{
    box.reset(initial);
    model.reset(initial);
    QStringList actions = script.split(u' ', Qt::SkipEmptyParts);
    const auto compare = [&box, &model](const QString& after) {
        if (!model.error.isEmpty())
            return u"after %1: %2"_qs.arg(after, model.error);
        if (model.state() != box.state())
            return u"after %1: model %2, QPlainTextEdit %3"_qs.arg(after, model.state(), box.state());
        return QString();
    };
    QString difference = compare(u"the start"_qs);
    for (qsizetype i = 0; i < actions.size() && difference.isEmpty(); ++i) {
        const Command command = parse(actions[i]);
        box.run(command);
        model.run(command);
        difference = compare(u"action %1 (%2)"_qs.arg(i + 1).arg(actions[i]));
    }
    for (const QString& action : {u"u"_qs, u"r"_qs}) {
        while (difference.isEmpty() && (action == u"u" ? model.history.canUndo() : model.history.canRedo())) {
            box.run(parse(action));
            model.run(parse(action));
            difference = compare(action == u"u" ? u"undoing to the start"_qs : u"redoing to the end"_qs);
        }
    }
    return difference;
}

// Rows that tell what each step holds: the text after the script, the texts and cursors on the way
// back to the start, and the cursors on the way forward again. steps() checks them; againstQt() runs
// their scripts on QPlainTextEdit too.
void addStepsRows(bool withSteps)
{
    const auto row = [withSteps](const char* name, const QString& initial, const QString& script,
                                 const QString& text, const QStringList& undone,
                                 const QList<int>& undoCursors, const QList<int>& redoCursors) {
        if (withSteps)
            QTest::newRow(name) << initial << script << text << undone << undoCursors << redoCursors;
        else
            QTest::newRow(name) << initial << script;
    };

    // Typing.
    row("typing is one step", QString(), u"t:abc"_qs, u"abc"_qs, QStringList{QString()}, QList<int>{0},
        QList<int>{3});
    row("typing, Enter, typing: three steps", QString(), u"t:ab enter t:cd"_qs, u"ab\ncd"_qs,
        QStringList{u"ab\n"_qs, u"ab"_qs, QString()}, QList<int>{3, 2, 0}, QList<int>{2, 3, 5});
    row("typing elsewhere starts a step", QString(), u"t:abc @1 t:X"_qs, u"aXbc"_qs,
        QStringList{u"abc"_qs, QString()}, QList<int>{1, 0}, QList<int>{3, 2});
    row("typing over a selection, then on: one step", u"abcdef"_qs, u"s:1-3 t:XY"_qs, u"aXYdef"_qs,
        QStringList{u"abcdef"_qs}, QList<int>{3}, QList<int>{3});
    row("typing over a selection made backwards", u"abcdef"_qs, u"s:3-1 t:XY"_qs, u"aXYdef"_qs,
        QStringList{u"abcdef"_qs}, QList<int>{3}, QList<int>{3});
    row("typing over a second selection starts a step", u"abcdef"_qs, u"t:X s:2-4 t:Y"_qs, u"XaYdef"_qs,
        QStringList{u"Xabcdef"_qs, u"abcdef"_qs}, QList<int>{4, 0}, QList<int>{1, 3});
    row("typing over a selection holding a break, then on: one step", u"ab\ncd"_qs, u"s:1-4 t:xy"_qs,
        u"axyd"_qs, QStringList{u"ab\ncd"_qs}, QList<int>{4}, QList<int>{3});
    row("a commit stands apart from the typing before it; typing after joins it", QString(),
        u"t:ab ic:XY t:c"_qs, u"abXYc"_qs, QStringList{u"ab"_qs, QString()}, QList<int>{2, 0},
        QList<int>{2, 5});
    row("a commit with a break: typing after it stands apart", QString(), u"t:ab ic:X|Y t:c"_qs,
        u"abX\nYc"_qs, QStringList{u"abX\nY"_qs, u"ab"_qs, QString()}, QList<int>{5, 2, 0},
        QList<int>{2, 5, 6});

    // Deleting.
    row("a Backspace run is one step", u"abcdef"_qs, u"@4 bs bs"_qs, u"abef"_qs, QStringList{u"abcdef"_qs},
        QList<int>{4}, QList<int>{2});
    row("a Delete run is one step", u"abcdef"_qs, u"@2 del del"_qs, u"abef"_qs, QStringList{u"abcdef"_qs},
        QList<int>{4}, QList<int>{2});
    row("Delete where Backspace stopped joins it", u"abcdef"_qs, u"@4 bs bs del"_qs, u"abf"_qs,
        QStringList{u"abcdef"_qs}, QList<int>{5}, QList<int>{2});
    row("Delete elsewhere starts a step", u"abcdef"_qs, u"@4 bs @1 del"_qs, u"acef"_qs,
        QStringList{u"abcef"_qs, u"abcdef"_qs}, QList<int>{2, 4}, QList<int>{3, 1});
    row("deleting after typing starts a step", QString(), u"t:abc bs"_qs, u"ab"_qs,
        QStringList{u"abc"_qs, QString()}, QList<int>{3, 0}, QList<int>{3, 2});
    row("typing after deleting starts a step", u"ab"_qs, u"@2 bs t:c"_qs, u"ac"_qs,
        QStringList{u"a"_qs, u"ab"_qs}, QList<int>{1, 2}, QList<int>{1, 2});
    row("Backspace over a break stands alone", u"ab\ncd"_qs, u"@3 bs bs"_qs, u"acd"_qs,
        QStringList{u"abcd"_qs, u"ab\ncd"_qs}, QList<int>{2, 3}, QList<int>{2, 1});
    row("Backspace up to a break, then over it", u"ab\ncd"_qs, u"@4 bs bs"_qs, u"abd"_qs,
        QStringList{u"ab\nd"_qs, u"ab\ncd"_qs}, QList<int>{3, 4}, QList<int>{3, 2});
    row("Delete of a break, then on", u"ab\ncd"_qs, u"@2 del del"_qs, u"abd"_qs,
        QStringList{u"abcd"_qs, u"ab\ncd"_qs}, QList<int>{3, 3}, QList<int>{2, 2});
    row("a removed selection is a step of its own", u"abcdef"_qs, u"s:2-4 del bs"_qs, u"aef"_qs,
        QStringList{u"abef"_qs, u"abcdef"_qs}, QList<int>{2, 4}, QList<int>{2, 1});
    // QTextDocument takes a text in with a separator appended after it for each break: Backspace from
    // typed text into the text before joins only if that had none.
    row("Backspace from typed text into a one-line text taken in: one step", u"abc"_qs, u"@3 t:x bs bs"_qs,
        u"ab"_qs, QStringList{u"abcx"_qs, u"abc"_qs}, QList<int>{4, 3}, QList<int>{4, 2});
    row("Backspace from typed text into a text of lines taken in: two steps", u"a\nbc"_qs, u"@4 t:x bs bs"_qs,
        u"a\nb"_qs, QStringList{u"a\nbc"_qs, u"a\nbcx"_qs, u"a\nbc"_qs}, QList<int>{4, 5, 4},
        QList<int>{5, 4, 3});

    // What joins and what does not.
    row("typing after a paste joins it", QString(), u"t:ab p:cd t:e"_qs, u"abcde"_qs,
        QStringList{u"ab"_qs, QString()}, QList<int>{2, 0}, QList<int>{2, 5});
    row("moving the cursor away and back does not part typing", QString(), u"t:ab @0 @2 t:cd"_qs, u"abcd"_qs,
        QStringList{QString()}, QList<int>{0}, QList<int>{4});
    row("typing after undoing a Backspace joins the typing before", QString(), u"t:ab bs u t:c"_qs, u"abc"_qs,
        QStringList{QString()}, QList<int>{0}, QList<int>{3});
    row("typing after undo and redo joins the typing before", QString(), u"t:ab u r t:c"_qs, u"abc"_qs,
        QStringList{QString()}, QList<int>{0}, QList<int>{3});
    row("an edit after undo drops the redo steps", QString(), u"t:ab enter t:cd u u t:x"_qs, u"abx"_qs,
        QStringList{u"ab"_qs, QString()}, QList<int>{2, 0}, QList<int>{2, 3});

    // Steps of several edits.
    row("a move is one step whose undo goes back to the drop point; typing after joins it", u"abcdef"_qs,
        u"s:1-3 dm:5 t:x"_qs, u"adebcxf"_qs, QStringList{u"abcdef"_qs}, QList<int>{5}, QList<int>{6});
    row("typing inside a step joins it, not what came before; typing after joins it", QString(),
        u"t:ab [ t:cd ] t:e"_qs, u"abcde"_qs, QStringList{u"ab"_qs, QString()}, QList<int>{2, 0},
        QList<int>{2, 5});
    row("a step without an edit closes nothing", QString(), u"t:ab [ ] t:c"_qs, u"abc"_qs,
        QStringList{QString()}, QList<int>{0}, QList<int>{3});
    // QTextDocument puts the cursor past all the text it put back at one place, and past all it
    // inserted at one place, whichever command put it there.
    row("two removals at one place", u"abcdef"_qs, u"@2 [ a-:2-3 a-:2-5 ]"_qs, u"ab"_qs,
        QStringList{u"abcdef"_qs}, QList<int>{6}, QList<int>{2});
    row("two insertions at one place", u"abcdef"_qs, u"@5 [ a+:5:XY a+:5:ZW ]"_qs, u"abcdeZWXYf"_qs,
        QStringList{u"abcdef"_qs}, QList<int>{5}, QList<int>{9});
    // It inserts a text with breaks line by line: what follows meets only its last line.
    row("an insertion where the last line of one began", QString(), u"[ a+:0:a|b a+:2:c ]"_qs, u"a\ncb"_qs,
        QStringList{QString()}, QList<int>{0}, QList<int>{4});
    row("an insertion where the first line of one began", QString(), u"[ a+:0:a|b a+:0:c ]"_qs, u"ca\nb"_qs,
        QStringList{QString()}, QList<int>{0}, QList<int>{1});
    row("the first edit places the cursor after undo, the last after redo", u"abcdef"_qs,
        u"@4 [ a-:4-5 s:1-3 p:XYZ ]"_qs, u"aXYZdf"_qs, QStringList{u"abcdef"_qs}, QList<int>{5},
        QList<int>{4});
}

} // namespace

// Undo steps as QPlainTextEdit makes them. A row's actions are made on a QPlainTextEdit, with the keys,
// the clipboard, input method events, drops and accessibility calls a user or an assistive tool
// makes them with, and on a small text box that records the same edits in an EditHistory; after
// every action, every undo and every redo both hold the same text and cursor and agree on what can
// be undone and redone.
class TestEditHistory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void againstQt_data();
    void againstQt();
    void randomAgainstQt();
    void steps_data();
    void steps();
    void emptyEditIsNotRecorded();
    void clearForgetsEverything();
    void manyLinesAreOneEdit();

private:
    std::unique_ptr<Box> m_box;
};

void TestEditHistory::initTestCase()
{
    m_box = std::make_unique<Box>();
}

void TestEditHistory::cleanupTestCase()
{
    m_box.reset();
}

void TestEditHistory::againstQt_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("script");

    // Typed text joins a step that ended in text put in right before it.
    QTest::newRow("typing joins a paste") << QString() << u"t:ab p:cd t:e u r"_qs;
    QTest::newRow("typing joins the last line of a paste") << QString() << u"t:ab p:cd|ef t:g u r"_qs;
    QTest::newRow("typing joins a drop") << u"abc"_qs << u"dc:1:XY t:z u r"_qs;
    QTest::newRow("typing joins typing over a selection holding a break")
        << u"ab|cd"_qs << u"s:1-4 t:x t:y u"_qs;
    QTest::newRow("typing joins accessibility's insertion") << QString() << u"t:ab a+:2:cd t:e u"_qs;
    QTest::newRow("typing does not join the lines of a commit") << QString() << u"t:ab ic:c|d t:e u u r"_qs;
    // An input method's commits stand apart from what came before.
    QTest::newRow("typing, commit, commit, typing") << QString() << u"t:ab ic:cd ic:ef t:g u u r"_qs;
    QTest::newRow("a commit over a selection") << u"abcdef"_qs << u"s:1-3 ic:XY t:z u r"_qs;
    QTest::newRow("a commit over a selection made backwards") << u"abcdef"_qs << u"s:3-1 ic:XY u r"_qs;
    QTest::newRow("a commit in place of text before the cursor") << u"abcd"_qs << u"@3 ic:X:-2:1 u r"_qs;
    QTest::newRow("a commit in place of text after the cursor") << u"abcd"_qs << u"@1 ic:XY:1:2 t:z u r"_qs;
    QTest::newRow("a commit that only takes out text") << u"abcd"_qs << u"@2 ic::-1:1 u r"_qs;
    // Undo and redo leave the last step open.
    QTest::newRow("typing after undo and redo") << QString() << u"t:abc u r t:d u r"_qs;
    QTest::newRow("typing after undoing a Backspace") << QString() << u"t:ab bs u t:c u"_qs;
    QTest::newRow("typing after undoing a line of typing") << QString() << u"t:ab enter t:c u u t:d u"_qs;
    // Undoing a drag puts the cursor at the drop point.
    QTest::newRow("a selection dragged forwards") << u"abcdef"_qs << u"s:1-3 dm:5 u r u"_qs;
    QTest::newRow("a selection dragged backwards") << u"abcdef"_qs << u"s:5-3 dm:1 u r"_qs;
    QTest::newRow("lines dragged to the start") << u"ab|cd|ef"_qs << u"s:3-8 dm:0 u r"_qs;

    // Enter.
    QTest::newRow("Enter on an empty line resets its formats first")
        << QString() << u"t:ab enter enter t:c"_qs;
    QTest::newRow("Enter on an empty text") << QString() << u"enter enter"_qs;
    QTest::newRow("Enter over a selection ending on an empty line") << u"ab|"_qs << u"s:1-3 enter u u r"_qs;
    QTest::newRow("Enter over a selection from an empty line, made backwards")
        << u"a||bc|d"_qs << u"s:5-2 enter u u r"_qs;
    QTest::newRow("Enter over lines typed in pieces") << u"a|"_qs << u"@2 t:xy @0 t:z @3 t:w s:0-6 enter"_qs;

    // Backspace and Delete.
    QTest::newRow("Backspace runs across text of many origins")
        << u"abc|def"_qs << u"@3 t:x @0 p:yz @9 bs bs bs bs bs bs bs u u"_qs;
    QTest::newRow("Delete runs across text of many origins")
        << u"abc|def"_qs << u"@1 t:x @2 del del del del u"_qs;
    QTest::newRow("Backspace and Delete over breaks") << u"ab||cd"_qs << u"@3 bs bs @2 del del u u u"_qs;
    QTest::newRow("Backspace takes out an emoji whole") << QString() << u"t:a^b @3 bs bs u u r"_qs;
    QTest::newRow("Delete takes out a letter with its accent, typed apart")
        << u"ab"_qs << u"@1 t:e @0 t:x @3 t:~ @2 del u"_qs;
    QTest::newRow("Backspace and Delete with a selection") << u"abcdef"_qs << u"s:1-3 bs s:3-1 del bs u u"_qs;
    QTest::newRow("Ctrl+Backspace and Ctrl+Delete")
        << u"one_two_three|four"_qs << u"@7 cbs cdel @9 cdel cbs s:1-2 cbs u u r"_qs;
    QTest::newRow("cut") << u"abc|def"_qs << u"s:2-5 cut t:x s:0-1 cut u u r"_qs;

    // Paste and drops.
    QTest::newRow("paste over a selection") << u"abcdef"_qs << u"s:1-4 p:XY t:z u r"_qs;
    QTest::newRow("paste of lines over lines") << u"ab|cd|ef"_qs << u"s:1-7 p:X|Y| t:z u r"_qs;
    QTest::newRow("paste at the start: undo leaves the cursor past the first line")
        << u"xyz|w"_qs << u"p:ab u r u"_qs;
    QTest::newRow("paste at the start of a text of one line") << u"xyz"_qs << u"p:a|b u r"_qs;
    QTest::newRow("paste at the start over a selection") << u"xyz|w"_qs << u"s:2-0 p:ab u r"_qs;
    QTest::newRow("paste of a break at the start") << u"xy"_qs << u"p:|ab u r"_qs;
    QTest::newRow("paste into an empty text") << QString() << u"p:ab t:c u"_qs;
    QTest::newRow("an empty paste changes nothing") << u"abc"_qs << u"s:1-2 p: t:x u"_qs;
    QTest::newRow("a drop at the start") << u"abc|d"_qs << u"@2 dc:0:XY u r"_qs;
    QTest::newRow("a drop of lines, then Enter") << u"abc"_qs << u"dc:3:x|y enter u u r"_qs;

    // Accessibility and appendPlainText.
    QTest::newRow("accessibility inserts, deletes and replaces")
        << u"hello_world"_qs << u"@3 a+:5:XY a-:0-2 a=:1-3:Q u u u r r"_qs;
    QTest::newRow("accessibility inserts lines and replaces with nothing")
        << u"ab"_qs << u"a+:1:x|y a=:0-2: u u r"_qs;
    QTest::newRow("appendPlainText, and typing after") << u"abc"_qs << u"@3 app:x|y t:z u u r"_qs;
    QTest::newRow("appendPlainText of a line, and typing after") << u"abc"_qs << u"@3 app:xy t:z u"_qs;
    QTest::newRow("appendPlainText to an empty text") << QString() << u"app:xy t:z app: u u"_qs;
    QTest::newRow("appendPlainText with the cursor elsewhere") << u"abc"_qs << u"@1 app:x u r"_qs;

    // What QTextDocument keeps as one fragment shows where an Enter that resets the character format
    // of a selection leaves the cursor on undo (past the selection's first fragment), and in what a
    // Delete right after undoing everything takes out (a command for each fragment).
    QTest::newRow("a removal joins the fragments it brings together")
        << u"abcd|"_qs << u"@2 t:X bs s:0-5 enter u u u"_qs;
    QTest::newRow("undoing an insertion joins the fragments it brings together")
        << u"abcd|"_qs << u"@2 t:X u s:0-5 enter u u u"_qs;
    QTest::newRow("fragments are not joined across a break")
        << u"ab|cd|"_qs << u"@4 bs u @0 p:X s:4-7 enter u u u u"_qs;
    QTest::newRow("resetting the format of a selection joins the fragments after it")
        << u"|abcd|"_qs << u"@3 del u s:3-0 enter u a+:0:z s:4-7 enter u u"_qs;
    QTest::newRow("undoing a break leaves the fragments it parted")
        << u"ab|"_qs << u"@1 enter u s:0-3 enter u u u"_qs;
    QTest::newRow("undoing a break leaves a letter and its accent apart")
        << u"a~"_qs << u"@1 enter u @0 del u u"_qs;
    QTest::newRow("nothing joins the first command after undoing everything")
        << u"a~b"_qs << u"@1 bs u @0 del u u"_qs;

    addStepsRows(false);
}

void TestEditHistory::againstQt()
{
    QFETCH(QString, initial);
    QFETCH(QString, script);

    Model model;
    const QString difference = runBoth(*m_box, model, Command{{}, {initial}}.text(0), script);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Random actions, each compared with QPlainTextEdit's, then everything undone and redone.
void TestEditHistory::randomAgainstQt()
{
    std::mt19937 random(20270101);
    const auto below = [&random](int n) {
        return int(random() % uint(std::max(n, 1)));
    };
    const QString fixed[] = {u"t:a"_qs,  u"t:b"_qs,   u"t:xy"_qs, u"t:_"_qs,  u"t:~"_qs,    u"t:^"_qs,
                             u"bs"_qs,   u"del"_qs,   u"cbs"_qs,  u"cdel"_qs, u"enter"_qs,  u"cut"_qs,
                             u"p:p"_qs,  u"p:q|r"_qs, u"p:|"_qs,  u"ic:i"_qs, u"ic:j|k"_qs, u"app:z"_qs,
                             u"app:"_qs, u"u"_qs,     u"r"_qs,    u"u"_qs,    u"r"_qs,      u"u"_qs};
    for (int round = 0; round < 100; ++round) {
        Model model;
        QStringList script;
        // A position on a character's boundary, as the box's cursor keys and mouse leave it.
        const auto place = [&]() {
            if (model.text.isEmpty())
                return 0;
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, model.text);
            graphemes.setPosition(below(int(model.text.size()) + 1));
            return int(graphemes.isAtBoundary() ? graphemes.position() : graphemes.toPreviousBoundary());
        };
        const QString initial = round % 2 ? u"one two\nthree"_qs : QString();
        m_box->reset(initial);
        model.reset(initial);
        for (int i = 0; i < 60; ++i) {
            QString action;
            switch (below(10)) {
            case 0:
                action = u"@%1"_qs.arg(place());
                break;
            case 1:
                action = u"s:%1-%2"_qs.arg(place()).arg(place());
                break;
            case 2: {
                const int from = place();
                const int to = std::max(from, place());
                const QString actions[] = {u"a+:%1:k"_qs.arg(from), u"a-:%1-%2"_qs.arg(from).arg(to),
                                           u"a=:%1-%2:m|"_qs.arg(from).arg(to), u"dc:%1:d"_qs.arg(from),
                                           u"dm:%1"_qs.arg(from)};
                action = actions[below(int(std::size(actions)))];
                if (action.startsWith(u"dm") && model.cursor == model.anchor)
                    action = u"dc:%1:e|"_qs.arg(from);
                break;
            }
            case 3: {
                const int at = place();
                const int end = std::max(at, place());
                action = u"ic:w:%1:%2"_qs.arg(at - model.cursor).arg(end - at);
                if (model.cursor != model.anchor)
                    action = u"ic:w"_qs;
                break;
            }
            default:
                action = fixed[below(int(std::size(fixed)))];
            }
            script << action;
            const Command command = parse(action);
            m_box->run(command);
            model.run(command);
            QVERIFY2(model.error.isEmpty(), qPrintable(script.join(u' ') + u": "_qs + model.error));
            QVERIFY2(model.state() == m_box->state(),
                     qPrintable(u"round %1, %2: model %3, QPlainTextEdit %4"_qs.arg(round).arg(
                         script.join(u' '), model.state(), m_box->state())));
        }
        // The whole script again, then undone to the start and redone to the end.
        Model replay;
        const QString difference = runBoth(*m_box, replay, initial, script.join(u' '));
        QVERIFY2(difference.isEmpty(),
                 qPrintable(u"round %1, %2: %3"_qs.arg(round).arg(script.join(u' '), difference)));
    }
}

void TestEditHistory::steps_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("text");
    // The text and the cursor after each undo, until there is nothing left to undo; then the cursor
    // after each redo, back to the end.
    QTest::addColumn<QStringList>("undone");
    QTest::addColumn<QList<int>>("undoCursors");
    QTest::addColumn<QList<int>>("redoCursors");

    addStepsRows(true);
}

// Each row's edits, then undo to the start and redo to the end: the texts on the way and where the
// cursor stands, every step made on the text it was recorded from.
void TestEditHistory::steps()
{
    QFETCH(QString, initial);
    QFETCH(QString, script);
    QFETCH(QString, text);
    QFETCH(QStringList, undone);
    QFETCH(QList<int>, undoCursors);
    QFETCH(QList<int>, redoCursors);

    Model model;
    model.reset(initial);
    for (const QString& action : script.split(u' ', Qt::SkipEmptyParts))
        model.run(parse(action));
    QVERIFY2(model.error.isEmpty(), qPrintable(model.error));
    QCOMPARE(model.text, text);
    QVERIFY(!model.history.canRedo());

    QStringList texts;
    QList<int> cursors;
    while (model.history.canUndo()) {
        model.apply(model.history.undo());
        QVERIFY2(model.error.isEmpty(), qPrintable(model.error));
        texts << model.text;
        cursors << model.cursor;
    }
    QCOMPARE(texts, undone);
    QCOMPARE(cursors, undoCursors);

    QStringList redone;
    cursors.clear();
    while (model.history.canRedo()) {
        model.apply(model.history.redo());
        QVERIFY2(model.error.isEmpty(), qPrintable(model.error));
        redone.prepend(model.text);
        cursors << model.cursor;
    }
    QCOMPARE(redone, QStringList{text} + undone.mid(0, undone.size() - 1));
    QCOMPARE(model.text, text);
    QCOMPARE(cursors, redoCursors);
}

// Neither recorded nor dropping the redo steps, as QTextDocument records nothing for it.
void TestEditHistory::emptyEditIsNotRecorded()
{
    EditHistory history;
    history.record({0, {}, {}}, Action::InsertText, 0);
    QVERIFY(!history.canUndo());

    history.record({0, {}, u"a"_qs}, Action::InsertText, 0);
    history.undo();
    history.record({0, {}, {}}, Action::InsertText, 0);
    history.record({0, {}, {}}, Action::RemoveSelection, 0);
    QVERIFY(history.canRedo());
    QVERIFY(!history.canUndo());

    // An empty paste leaves even the selection it was to replace.
    history.clear(u"abc");
    history.record({0, u"ab"_qs, {}}, Action::InsertFragment, 2);
    QVERIFY(!history.canUndo());
}

void TestEditHistory::clearForgetsEverything()
{
    EditHistory history;
    history.record({0, {}, u"a"_qs}, Action::InsertText, 0);
    history.record({1, {}, u"b"_qs}, Action::InsertText, 1);
    history.record({2, {}, u"\n"_qs}, Action::InsertBlock, 2);
    history.undo();
    history.clear(u"ab");
    QVERIFY(!history.canUndo());
    QVERIFY(!history.canRedo());

    // Typing on where the forgotten typing ended is a step of its own.
    history.record({2, {}, u"c"_qs}, Action::InsertText, 2);
    const EditHistory::Step step = history.undo();
    QCOMPARE(step.edits.size(), size_t(1));
    QCOMPARE(step.edits[0].position, 2);
    QCOMPARE(step.edits[0].removed, u"c"_qs);
    QCOMPARE(step.edits[0].inserted, QString());
    QCOMPARE(step.cursor, 2);
    QVERIFY(!history.canUndo());
}

// A paste of many lines is a command for each line and each break, as in QTextDocument; the box gets
// it back as one edit.
void TestEditHistory::manyLinesAreOneEdit()
{
    QString lines;
    for (int i = 0; i < 1000; ++i)
        lines += u"line %1\n"_qs.arg(i);
    EditHistory history;
    history.clear(u"ab\ncd");
    history.record({1, u"b\nc"_qs, lines}, Action::InsertFragment, 4);

    EditHistory::Step step = history.undo();
    QCOMPARE(step.edits.size(), size_t(1));
    QCOMPARE(step.edits[0].position, 1);
    QCOMPARE(step.edits[0].removed, lines);
    QCOMPARE(step.edits[0].inserted, u"b\nc"_qs);
    QCOMPARE(step.cursor, 4);

    step = history.redo();
    QCOMPARE(step.edits.size(), size_t(1));
    QCOMPARE(step.edits[0].removed, u"b\nc"_qs);
    QCOMPARE(step.edits[0].inserted, lines);
    QCOMPARE(step.cursor, 1 + int(lines.size()));
}

int main(int argc, char** argv)
{
    // As QTEST_MAIN sets it up, with the key bindings this run asks for.
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    keybindings::applyFromEnvironment();
    TestEditHistory test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_edithistory.moc"
