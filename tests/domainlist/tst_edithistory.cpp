// SPDX-License-Identifier: GPL-3.0-or-later
#include "logic/edithistory.h"

#include <QTest>

#include <random>

// Undo steps as QTextDocument makes them, on edits made the way the text box's keys make them. The
// cursor positions are those QPlainTextEdit shows for the same keys.
class TestEditHistory : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void emptyEditIsNotRecorded();
    void clearForgetsEverything();
    void randomRoundTrip();
};

namespace {

using Merge = EditHistory::Merge;

// A text box in miniature: a text, its cursor and selection, and the history of its edits.
class Editor
{
public:
    explicit Editor(QString initial) : text(std::move(initial)) {}

    // Space-separated actions:
    //   t:abc      type a, b, c (the first over the selection)   c:ab    commit "ab" as one text
    //   bs, del    Backspace, Delete                              enter   a break (over the selection)
    //   p:ab       paste "ab"                                     @N      cursor to N
    //   s:A-B      select from A to B                             seal, u (undo), r (redo)
    //   [ ]        one step of the edits between                  rm:A-B  remove A..B
    //   ins:N:ab   insert "ab" at N
    // '|' in a text stands for a break.
    void run(const QString& script)
    {
        for (const QString& action : script.split(u' ', Qt::SkipEmptyParts)) {
            const QString argument = action.section(u':', 1).replace(u'|', u'\n');
            if (action.startsWith(u"t:")) {
                for (QChar c : argument)
                    typeOver(c, Merge::Typing);
            } else if (action.startsWith(u"c:")) {
                typeOver(argument, Merge::Typing);
            } else if (action.startsWith(u"p:")) {
                typeOver(argument, Merge::None);
            } else if (action == u"enter") {
                typeOver(u"\n"_qs, Merge::None);
            } else if (action == u"bs") {
                if (anchor != cursor)
                    removeSelection();
                else if (cursor > 0)
                    edit(cursor - 1, 1, {}, Merge::Deleting);
            } else if (action == u"del") {
                if (anchor != cursor)
                    removeSelection();
                else if (cursor < text.size())
                    edit(cursor, 1, {}, Merge::Deleting);
            } else if (action.startsWith(u'@')) {
                cursor = anchor = action.mid(1).toInt();
            } else if (action.startsWith(u"s:")) {
                anchor = argument.section(u'-', 0, 0).toInt();
                cursor = argument.section(u'-', 1).toInt();
            } else if (action.startsWith(u"rm:")) {
                const int from = argument.section(u'-', 0, 0).toInt();
                edit(from, argument.section(u'-', 1).toInt() - from, {}, Merge::None);
            } else if (action.startsWith(u"ins:")) {
                edit(argument.section(u':', 0, 0).toInt(), 0, argument.section(u':', 1), Merge::None);
            } else if (action == u"seal") {
                history.seal();
            } else if (action == u"[") {
                history.beginStep();
            } else if (action == u"]") {
                history.endStep();
            } else if (action == u"u") {
                apply(history.undo());
            } else if (action == u"r") {
                apply(history.redo());
            } else {
                QFAIL(qPrintable(u"unknown action "_qs + action));
            }
        }
    }

    // Makes a step's edits, each on the very text it was recorded from.
    void apply(const EditHistory::Step& step)
    {
        for (const TextEdit& edit : step.edits) {
            QCOMPARE(text.mid(edit.position, edit.removed.size()), edit.removed);
            text.replace(edit.position, edit.removed.size(), edit.inserted);
        }
        cursor = anchor = step.cursor;
    }

    QString text;
    int cursor = 0;
    int anchor = 0;
    EditHistory history;

private:
    void edit(int position, int length, const QString& inserted, Merge merge)
    {
        history.record({position, text.mid(position, length), inserted}, merge);
        text.replace(position, length, inserted);
        cursor = anchor = position + int(inserted.size());
    }
    void typeOver(const QString& inserted, Merge merge)
    {
        const int from = std::min(anchor, cursor);
        edit(from, std::max(anchor, cursor) - from, inserted, merge);
    }
    void removeSelection() { typeOver({}, Merge::None); }
};

} // namespace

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

    // Typing.
    QTest::newRow("typing is one step")
        << QString() << u"t:abc"_qs << u"abc"_qs << QStringList{QString()} << QList<int>{0} << QList<int>{3};
    QTest::newRow("typing, Enter, typing: three steps")
        << QString() << u"t:ab enter t:cd"_qs << u"ab\ncd"_qs << QStringList{u"ab\n"_qs, u"ab"_qs, QString()}
        << QList<int>{3, 2, 0} << QList<int>{2, 3, 5};
    QTest::newRow("typing elsewhere starts a step")
        << QString() << u"t:abc @1 t:X"_qs << u"aXbc"_qs << QStringList{u"abc"_qs, QString()}
        << QList<int>{1, 0} << QList<int>{3, 2};
    QTest::newRow("typing over a selection, then on: one step")
        << u"abcdef"_qs << u"s:1-3 t:XY"_qs << u"aXYdef"_qs << QStringList{u"abcdef"_qs} << QList<int>{3}
        << QList<int>{3};
    QTest::newRow("typing over a selection made backwards")
        << u"abcdef"_qs << u"s:3-1 t:XY"_qs << u"aXYdef"_qs << QStringList{u"abcdef"_qs} << QList<int>{3}
        << QList<int>{3};
    QTest::newRow("typing over a second selection starts a step")
        << u"abcdef"_qs << u"t:X s:2-4 t:Y"_qs << u"XaYdef"_qs << QStringList{u"Xabcdef"_qs, u"abcdef"_qs}
        << QList<int>{4, 0} << QList<int>{1, 3};
    QTest::newRow("typing over a selection holding a break stands alone")
        << u"ab\ncd"_qs << u"s:1-4 t:xy"_qs << u"axyd"_qs << QStringList{u"axd"_qs, u"ab\ncd"_qs}
        << QList<int>{2, 4} << QList<int>{2, 3};
    QTest::newRow("committed text joins typing") << QString() << u"t:ab c:XY t:c"_qs << u"abXYc"_qs
                                                 << QStringList{QString()} << QList<int>{0} << QList<int>{5};
    QTest::newRow("committed text with a break stands alone")
        << QString() << u"t:ab c:X|Y t:c"_qs << u"abX\nYc"_qs
        << QStringList{u"abX\nY"_qs, u"ab"_qs, QString()} << QList<int>{5, 2, 0} << QList<int>{2, 5, 6};

    // Deleting.
    QTest::newRow("a Backspace run is one step")
        << u"abcdef"_qs << u"@4 bs bs"_qs << u"abef"_qs << QStringList{u"abcdef"_qs} << QList<int>{4}
        << QList<int>{2};
    QTest::newRow("a Delete run is one step") << u"abcdef"_qs << u"@2 del del"_qs << u"abef"_qs
                                              << QStringList{u"abcdef"_qs} << QList<int>{4} << QList<int>{2};
    QTest::newRow("Delete where Backspace stopped joins it")
        << u"abcdef"_qs << u"@4 bs bs del"_qs << u"abf"_qs << QStringList{u"abcdef"_qs} << QList<int>{5}
        << QList<int>{2};
    QTest::newRow("Delete elsewhere starts a step")
        << u"abcdef"_qs << u"@4 bs @1 del"_qs << u"acef"_qs << QStringList{u"abcef"_qs, u"abcdef"_qs}
        << QList<int>{2, 4} << QList<int>{3, 1};
    QTest::newRow("deleting after typing starts a step")
        << QString() << u"t:abc bs"_qs << u"ab"_qs << QStringList{u"abc"_qs, QString()} << QList<int>{3, 0}
        << QList<int>{3, 2};
    QTest::newRow("typing after deleting starts a step")
        << u"ab"_qs << u"@2 bs t:c"_qs << u"ac"_qs << QStringList{u"a"_qs, u"ab"_qs} << QList<int>{1, 2}
        << QList<int>{1, 2};
    QTest::newRow("Backspace over a break stands alone")
        << u"ab\ncd"_qs << u"@3 bs bs"_qs << u"acd"_qs << QStringList{u"abcd"_qs, u"ab\ncd"_qs}
        << QList<int>{2, 3} << QList<int>{2, 1};
    QTest::newRow("Backspace up to a break, then over it")
        << u"ab\ncd"_qs << u"@4 bs bs"_qs << u"abd"_qs << QStringList{u"ab\nd"_qs, u"ab\ncd"_qs}
        << QList<int>{3, 4} << QList<int>{3, 2};
    QTest::newRow("Delete of a break, then on")
        << u"ab\ncd"_qs << u"@2 del del"_qs << u"abd"_qs << QStringList{u"abcd"_qs, u"ab\ncd"_qs}
        << QList<int>{3, 3} << QList<int>{2, 2};
    QTest::newRow("a removed selection is a step of its own")
        << u"abcdef"_qs << u"s:2-4 del bs"_qs << u"aef"_qs << QStringList{u"abef"_qs, u"abcdef"_qs}
        << QList<int>{2, 4} << QList<int>{2, 1};

    // What closes a step.
    QTest::newRow("a paste stands alone")
        << QString() << u"t:ab p:cd t:e"_qs << u"abcde"_qs << QStringList{u"abcd"_qs, u"ab"_qs, QString()}
        << QList<int>{4, 2, 0} << QList<int>{2, 4, 5};
    QTest::newRow("sealed") << QString() << u"t:ab seal t:cd"_qs << u"abcd"_qs
                            << QStringList{u"ab"_qs, QString()} << QList<int>{2, 0} << QList<int>{2, 4};
    QTest::newRow("undo seals") << QString() << u"t:ab bs u t:c"_qs << u"abc"_qs
                                << QStringList{u"ab"_qs, QString()} << QList<int>{2, 0} << QList<int>{2, 3};
    QTest::newRow("redo seals") << QString() << u"t:ab u r t:c"_qs << u"abc"_qs
                                << QStringList{u"ab"_qs, QString()} << QList<int>{2, 0} << QList<int>{2, 3};
    QTest::newRow("an edit after undo drops the redo steps")
        << QString() << u"t:ab enter t:cd u u t:x"_qs << u"abx"_qs << QStringList{u"ab"_qs, QString()}
        << QList<int>{2, 0} << QList<int>{2, 3};

    // Steps made of several edits: as drag and drop moves text.
    QTest::newRow("a move is one step, closed")
        << u"abcdef"_qs << u"[ rm:1-3 ins:3:bc ] t:x"_qs << u"adebcxf"_qs
        << QStringList{u"adebcf"_qs, u"abcdef"_qs} << QList<int>{5, 3} << QList<int>{5, 6};
    QTest::newRow("typing inside a step joins it, not what came before")
        << QString() << u"t:ab [ t:cd ] t:e"_qs << u"abcde"_qs << QStringList{u"abcd"_qs, u"ab"_qs, QString()}
        << QList<int>{4, 2, 0} << QList<int>{2, 4, 5};
    QTest::newRow("a step without an edit closes nothing")
        << QString() << u"t:ab [ ] t:c"_qs << u"abc"_qs << QStringList{QString()} << QList<int>{0}
        << QList<int>{3};
    // QTextDocument puts the cursor past all the text it put back at one place, and past all it
    // inserted at one place, whichever edit put it there.
    QTest::newRow("two removals at one place") << u"abcdef"_qs << u"[ rm:2-3 rm:2-5 ]"_qs << u"ab"_qs
                                               << QStringList{u"abcdef"_qs} << QList<int>{6} << QList<int>{2};
    QTest::newRow("two insertions at one place")
        << u"abcdef"_qs << u"[ ins:5:XY ins:5:ZW ]"_qs << u"abcdeZWXYf"_qs << QStringList{u"abcdef"_qs}
        << QList<int>{5} << QList<int>{9};
    // It inserts a text with breaks line by line: what follows meets only its last line.
    QTest::newRow("an insertion where the last line of one began")
        << QString() << u"[ ins:0:a|b ins:2:c ]"_qs << u"a\ncb"_qs << QStringList{QString()} << QList<int>{0}
        << QList<int>{4};
    QTest::newRow("an insertion where the first line of one began")
        << QString() << u"[ ins:0:a|b ins:0:c ]"_qs << u"ca\nb"_qs << QStringList{QString()} << QList<int>{0}
        << QList<int>{1};
    QTest::newRow("the first edit places the cursor after undo, the last after redo")
        << u"abcdef"_qs << u"[ rm:4-5 s:1-3 p:XYZ ]"_qs << u"aXYZdf"_qs << QStringList{u"abcdef"_qs}
        << QList<int>{5} << QList<int>{4};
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

    Editor editor(initial);
    editor.run(script);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(editor.text, text);
    QVERIFY(!editor.history.canRedo());

    QStringList texts;
    QList<int> cursors;
    while (editor.history.canUndo()) {
        editor.apply(editor.history.undo());
        if (QTest::currentTestFailed())
            return;
        texts << editor.text;
        cursors << editor.cursor;
    }
    QCOMPARE(texts, undone);
    QCOMPARE(cursors, undoCursors);

    QStringList redone;
    cursors.clear();
    while (editor.history.canRedo()) {
        editor.apply(editor.history.redo());
        if (QTest::currentTestFailed())
            return;
        redone.prepend(editor.text);
        cursors << editor.cursor;
    }
    QCOMPARE(redone, QStringList{text} + undone.mid(0, undone.size() - 1));
    QCOMPARE(editor.text, text);
    QCOMPARE(cursors, redoCursors);
}

// Neither recorded nor dropping the redo steps, as QTextDocument records nothing for it.
void TestEditHistory::emptyEditIsNotRecorded()
{
    EditHistory history;
    history.record({3, {}, {}}, Merge::None);
    QVERIFY(!history.canUndo());

    history.record({0, {}, u"a"_qs}, Merge::Typing);
    history.undo();
    history.record({0, {}, {}}, Merge::Typing);
    QVERIFY(history.canRedo());
    QVERIFY(!history.canUndo());
}

void TestEditHistory::clearForgetsEverything()
{
    EditHistory history;
    history.record({0, {}, u"a"_qs}, Merge::Typing);
    history.record({1, {}, u"b"_qs}, Merge::Typing);
    history.record({2, {}, u"\n"_qs}, Merge::None);
    history.undo();
    history.clear();
    QVERIFY(!history.canUndo());
    QVERIFY(!history.canRedo());

    // Typing on where the forgotten typing ended is a step of its own.
    history.record({2, {}, u"c"_qs}, Merge::Typing);
    const EditHistory::Step step = history.undo();
    QCOMPARE(step.edits.size(), size_t(1));
    QCOMPARE(step.edits[0].position, 2);
    QCOMPARE(step.edits[0].removed, u"c"_qs);
    QCOMPARE(step.edits[0].inserted, QString());
    QVERIFY(!history.canUndo());
}

// Random keys, undone to the start and redone to the end: every step fits the text it is made on,
// and the texts come back exactly.
void TestEditHistory::randomRoundTrip()
{
    std::mt19937 random(31337);
    const auto below = [&random](int n) {
        return int(random() % uint(n));
    };
    const QString actions[] = {u"t:a"_qs,   u"t:b"_qs,  u"t:ab"_qs, u"bs"_qs, u"del"_qs, u"enter"_qs,
                               u"p:x|y"_qs, u"c:zz"_qs, u"seal"_qs, u"u"_qs,  u"r"_qs};
    for (int round = 0; round < 50; ++round) {
        Editor editor(u"one\ntwo"_qs);
        for (int i = 0; i < 60; ++i) {
            QString action = actions[below(int(std::size(actions)))];
            if ((action == u"u" && !editor.history.canUndo()) ||
                (action == u"r" && !editor.history.canRedo()))
                continue;
            if (below(4) == 0) {
                const int size = int(editor.text.size());
                action = (below(2) ? u"@%1 "_qs.arg(below(size + 1))
                                   : u"s:%1-%2 "_qs.arg(below(size + 1)).arg(below(size + 1))) +
                         action;
            }
            editor.run(action);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(u"round %1, action %2: %3"_qs.arg(round).arg(i).arg(action)));
        }
        while (editor.history.canRedo())
            editor.run(u"r"_qs);
        const QString end = editor.text;
        while (editor.history.canUndo())
            editor.run(u"u"_qs);
        QCOMPARE(editor.text, u"one\ntwo"_qs);
        while (editor.history.canRedo())
            editor.run(u"r"_qs);
        QCOMPARE(editor.text, end);
    }
}

QTEST_GUILESS_MAIN(TestEditHistory)
#include "tst_edithistory.moc"
