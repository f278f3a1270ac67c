// SPDX-License-Identifier: GPL-3.0-or-later
#include "keybindings.h"
#include "listmemoprobe.h"
#include "looks/fonts.h"
#include "testapplication.h"
#include "textview/widget/listmemo.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QClipboard>
#include <QDropEvent>
#include <QHash>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QWheelEvent>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>

#include <memory>
#include <vector>

namespace {
using listmemoprobe::rowsOf;

// An accessibility event as a screen reader would get it, in a form two text boxes can share.
QString describe(QAccessibleEvent* event)
{
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
        return u"insert %1 %2"_qs.arg(e->changePosition()).arg(e->textInserted());
    }
    case QAccessible::TextRemoved: {
        auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
        return u"remove %1 %2"_qs.arg(e->changePosition()).arg(e->textRemoved());
    }
    case QAccessible::TextCaretMoved:
        return u"cursor %1"_qs.arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    case QAccessible::TextSelectionChanged: {
        auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
        return u"selection %1-%2"_qs.arg(e->selectionStart()).arg(e->selectionEnd());
    }
    default:
        return {};
    }
}

// The text events of one object, recorded instead of going to a platform bridge.
std::vector<std::pair<QObject*, QString>>& recorded()
{
    static std::vector<std::pair<QObject*, QString>> events;
    return events;
}

void record(QAccessibleEvent* event)
{
    const QString text = describe(event);
    if (!text.isEmpty())
        recorded().emplace_back(event->object(), text);
}

QStringList recordedFor(QObject* object)
{
    QStringList result;
    for (const auto& [who, what] : recorded()) {
        if (who == object)
            result << what;
    }
    return result;
}

// The cursor and selection notices of a list, without repeats.
QStringList placesOf(const QStringList& events)
{
    QStringList places;
    for (const QString& event : events) {
        if ((event.startsWith(u"cursor ") || event.startsWith(u"selection ")) &&
            (places.isEmpty() || places.last() != event))
            places << event;
    }
    return places;
}

// `text` with the insert and remove notices of a list applied in order.
QString replayed(QString text, const QStringList& events)
{
    for (const QString& event : events) {
        const qsizetype first = event.indexOf(u' ');
        const qsizetype second = event.indexOf(u' ', first + 1);
        const int offset = event.mid(first + 1, second - first - 1).toInt();
        const QString changed = event.mid(second + 1);
        if (event.startsWith(u"insert "))
            text.insert(offset, changed);
        else if (event.startsWith(u"remove "))
            text.remove(offset, changed.size());
    }
    return text;
}

QAccessibleTextInterface* textOf(QWidget* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->textInterface() : nullptr;
}

// What an input method asks the focused box.
QVariant ask(QWidget* box, Qt::InputMethodQuery query)
{
    QInputMethodQueryEvent event(query);
    QCoreApplication::sendEvent(box, &event);
    return event.value(query);
}

// A key as the tables write it: modifiers, then the key, joined by "+" ("shift+ctrl+left", "x").
QKeyCombination keyNamed(const QString& name)
{
    const QStringList parts = name.split(u'+');
    Qt::KeyboardModifiers held;
    for (const QString& part : parts.first(parts.size() - 1))
        held |= part == u"shift"  ? Qt::ShiftModifier
                : part == u"ctrl" ? Qt::ControlModifier
                                  : Qt::AltModifier;
    static const QHash<QString, Qt::Key> named{{u"left"_qs, Qt::Key_Left},
                                               {u"right"_qs, Qt::Key_Right},
                                               {u"up"_qs, Qt::Key_Up},
                                               {u"down"_qs, Qt::Key_Down},
                                               {u"home"_qs, Qt::Key_Home},
                                               {u"end"_qs, Qt::Key_End},
                                               {u"pageup"_qs, Qt::Key_PageUp},
                                               {u"pagedown"_qs, Qt::Key_PageDown},
                                               {u"backspace"_qs, Qt::Key_Backspace},
                                               {u"delete"_qs, Qt::Key_Delete},
                                               {u"return"_qs, Qt::Key_Return},
                                               {u"tab"_qs, Qt::Key_Tab},
                                               {u"insert"_qs, Qt::Key_Insert},
                                               {u"f14"_qs, Qt::Key_F14},
                                               {u"f16"_qs, Qt::Key_F16},
                                               {u"f18"_qs, Qt::Key_F18},
                                               {u"f20"_qs, Qt::Key_F20}};
    const QString last = parts.last();
    return held | (named.contains(last) ? named[last] : Qt::Key(Qt::Key_A + (last.at(0).unicode() - u'a')));
}

// What a user sees of a box after a step: the text, the caret and selection, and where the view
// stands in the scroll range. The breaks are shown, so that a message keeps to one line.
QString stateOf(QAbstractScrollArea* box)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
    QAccessibleTextInterface* text = iface->textInterface();
    int from = 0, to = 0;
    text->selection(0, &from, &to);
    const QScrollBar* bar = box->verticalScrollBar();
    return u"caret %1, selection %2-%3, scroll %4 of %5, text \"%6\""_qs.arg(
        QString::number(text->cursorPosition()), QString::number(from), QString::number(to),
        QString::number(bar->value()), QString::number(bar->maximum()),
        iface->text(QAccessible::Value).replace(u'\n', u"\\n"_qs));
}

// Whether the caret's row is wholly inside the box.
bool caretRowShown(const TListMemo* memo)
{
    const QRect caret = memo->cursorRect(memo->cursorOffset());
    return caret.top() >= 0 && caret.bottom() < memo->viewport()->height();
}

// Qt's box counts a line it has not laid out yet as one row; laid out, every line has its real
// rows, as in the list, and the two scroll ranges can be compared.
void layOutEveryLine(QPlainTextEdit* box)
{
    // First the scroll bar a new text brings, which sets the width the lines wrap at.
    QCoreApplication::processEvents();
    QTextDocument* document = box->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        document->documentLayout()->blockBoundingRect(block);
}

// Lines "line0" to "line<count - 1>".
QString numbered(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << u"line%1"_qs.arg(i);
    return lines.join(u'\n');
}

QStringList linesOf(const TListMemo& memo)
{
    QStringList lines;
    for (int i = 0; i < memo.LinesCount(); ++i)
        lines << memo.Line(i);
    return lines;
}
} // namespace

// The domain list's text box: its accessible text against Qt's own plain text box, its change
// signal, its line rules and the look of a plain text box.
class TestListMemo : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void accessibleText_data();
    void accessibleText();
    void accessibleEvents_data();
    void accessibleEvents();
    void accessibleEdits();
    void accessibleInterfaceIsOurs();

    void changeSignal_data();
    void changeSignal();
    void changeFromOutside();
    void inputMethod();
    void composition();

    void lineRules_data();
    void lineRules();
    void separatorsShown();
    void replaceText_data();
    void replaceText();

    void plainLook();
    void rowsAsMemoLog_data();
    void rowsAsMemoLog();
    void looksAsMemoLog_data();
    void looksAsMemoLog();
    void scrolledLooksAsMemoLog_data();
    void scrolledLooksAsMemoLog();
    void contextMenu_data();
    void contextMenu();
    void homeAndEnd();
    void noColumnSelection();
    void clickSelection_data();
    void clickSelection();
    void noEditorKeys_data();
    void noEditorKeys();
    void keysAsMemoLog_data();
    void keysAsMemoLog();
    void ctrlK_data();
    void ctrlK();
    void followCaretAsMemoLog_data();
    void followCaretAsMemoLog();
    void followCaretInTallBox();
    void scrollBarAsMemoLog();
    void accessibleCaretAsMemoLog();
    void undoAsMemoLog_data();
    void undoAsMemoLog();
    void dropAsMemoLog();
    void randomKeysAsMemoLog_data();
    void randomKeysAsMemoLog();

private:
    std::unique_ptr<QWidget> m_window;
    TListMemo* m_memo = nullptr;
    QPlainTextEdit* m_plain = nullptr;
    QAccessible::UpdateHandler m_previous = nullptr;
};

void TestListMemo::initTestCase()
{
    // Accessibility on, as with a screen reader, but its events stay in the test. QAccessible's
    // own switch only tells observers; whether Qt makes events is the platform's flag.
    m_previous = QAccessible::installUpdateHandler(record);
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    QAccessible::setActive(true);
    QVERIFY(QAccessible::isActive());
}

void TestListMemo::cleanupTestCase()
{
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    QAccessible::installUpdateHandler(m_previous);
}

void TestListMemo::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(500, 300);
    m_memo = new TListMemo(m_window.get());
    m_plain = new QPlainTextEdit(m_window.get());
    // The same size and font, and wide enough that no line of the cases wraps.
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        box->setGeometry(0, 0, 240, 200);
        box->setFont(QFont(u"Monospace"_qs, 10));
    }
    m_plain->move(250, 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    recorded().clear();
}

void TestListMemo::cleanup()
{
    m_window.reset();
    recorded().clear();
}

void TestListMemo::accessibleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("one line") << u"alpha.example"_qs;
    QTest::newRow("final break") << u"alpha.example\nbeta.example\n"_qs;
    QTest::newRow("empty middle line") << u"a.example\n\nb.example"_qs;
    QTest::newRow("words and sentences") << u"one two. three four\nfive six"_qs;
    QTest::newRow("cjk") << u"中文.example\n例子.测试\nbücher.example"_qs;
    QTest::newRow("beyond the basic plane") << u"a𝒳b.example\n😀😀\nc"_qs;
    // Lines wider than the boxes, wrapped at the same places in both: line boundaries are rows.
    QTest::newRow("wrapped at blanks")
        << u"a.example\nalpha beta gamma delta epsilon zeta eta theta iota kappa\nz"_qs;
    QTest::newRow("wrapped in a word") << u"x\n"_qs + QString(70, u'w') + u"\ny"_qs;
    QTest::newRow("right to left") << u"abc\nשלום עולם\n\u2066abc\u2069 שלום\n"_qs;
}

void TestListMemo::accessibleText()
{
    QFETCH(QString, text);
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    QAccessibleTextInterface* ours = textOf(m_memo);
    QAccessibleTextInterface* qts = textOf(m_plain);
    QVERIFY(ours && qts);
    QVERIFY(QAccessible::queryAccessibleInterface(m_memo)->editableTextInterface());

    QCOMPARE(ours->characterCount(), qts->characterCount());
    QCOMPARE(QAccessible::queryAccessibleInterface(m_memo)->text(QAccessible::Value), text);
    if (QByteArray(QTest::currentDataTag()).startsWith("wrapped")) {
        QVERIFY(rowsOf(m_memo, 1) >= 2);
        QCOMPARE(rowsOf(m_memo, 1), m_plain->document()->findBlockByNumber(1).layout()->lineCount());
    }
    const int count = qts->characterCount();
    for (int start = 0; start <= count; ++start) {
        for (int end = start; end <= count; ++end)
            QVERIFY2(
                ours->text(start, end) == qts->text(start, end),
                qPrintable(u"text from %1 to %2: \"%3\""_qs.arg(start).arg(end).arg(ours->text(start, end))));
    }

    using B = QAccessible::TextBoundaryType;
    for (B type : {B::CharBoundary, B::WordBoundary, B::SentenceBoundary, B::LineBoundary, B::NoBoundary}) {
        for (int offset = 0; offset <= count; ++offset) {
            const QString where = u"boundary %1 at %2"_qs.arg(int(type)).arg(offset);
            int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
            QCOMPARE(ours->textAtOffset(offset, type, &s1, &e1), qts->textAtOffset(offset, type, &s2, &e2));
            QVERIFY2(s1 == s2 && e1 == e2, qPrintable(where));
            if (type == B::NoBoundary)
                continue;
            QCOMPARE(ours->textBeforeOffset(offset, type, &s1, &e1),
                     qts->textBeforeOffset(offset, type, &s2, &e2));
            QVERIFY2(s1 == s2 && e1 == e2, qPrintable(where + u" before"_qs));
            QCOMPARE(ours->textAfterOffset(offset, type, &s1, &e1),
                     qts->textAfterOffset(offset, type, &s2, &e2));
            QVERIFY2(s1 == s2 && e1 == e2, qPrintable(where + u" after"_qs));
        }
    }

    // Cursor and selection, set through the interface and read back, on both boxes alike.
    // (Between the halves of a surrogate pair the memo has no position; the cursor goes to the pair.)
    for (int offset = 0; offset <= count; ++offset) {
        if (offset < count && text.at(offset).isLowSurrogate())
            continue;
        ours->setCursorPosition(offset);
        qts->setCursorPosition(offset);
        QCOMPARE(ours->cursorPosition(), qts->cursorPosition());
        QCOMPARE(ours->selectionCount(), 0);
    }
    if (count >= 2) {
        ours->setSelection(0, 1, count);
        qts->setSelection(0, 1, count);
        int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
        ours->selection(0, &s1, &e1);
        qts->selection(0, &s2, &e2);
        QCOMPARE(std::pair(s1, e1), std::pair(s2, e2));
        QCOMPARE(ours->selectionCount(), qts->selectionCount());
        QCOMPARE(ours->cursorPosition(), qts->cursorPosition());
        ours->removeSelection(0);
        QCOMPARE(ours->selectionCount(), 0);
    }
    // Places outside the text are ignored, each end of a selection on its own.
    const QRegularExpression outOfRange(u"QTextCursor::setPosition: Position '-?[0-9]+' out of range"_qs);
    const std::pair<int, int> outside[] = {{-1, -1}, {count + 1, count + 1}, {1, count + 1}, {-3, 1}};
    for (const auto& [anchor, position] : outside) {
        const QString where = u"selecting %1 to %2"_qs.arg(anchor).arg(position);
        for (QAccessibleTextInterface* box : {ours, qts}) {
            box->setSelection(0, 1, 1);
            // Qt's box warns of each place outside its text.
            for (const int place : anchor == position ? std::vector{anchor} : std::vector{anchor, position}) {
                if (box == qts && (place < 0 || place > count))
                    QTest::ignoreMessage(QtWarningMsg, outOfRange);
            }
            if (anchor == position)
                box->setCursorPosition(anchor);
            else
                box->setSelection(0, anchor, position);
        }
        int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
        ours->selection(0, &s1, &e1);
        qts->selection(0, &s2, &e2);
        QVERIFY2(std::pair(s1, e1) == std::pair(s2, e2), qPrintable(where));
        QVERIFY2(ours->cursorPosition() == qts->cursorPosition(), qPrintable(where));
    }
    // Text attributes: the same run of text, one line's, with the same description, wherever asked
    // (-1 standing for the end, -2 for the caret, as IAccessible2 has them).
    for (int offset = -2; offset <= count + 1; ++offset) {
        int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
        const QString a1 = ours->attributes(offset, &s1, &e1);
        const QString a2 = qts->attributes(offset, &s2, &e2);
        QVERIFY2(
            std::pair(s1, e1) == std::pair(s2, e2),
            qPrintable(
                u"attributes at %1: run %2-%3 against %4-%5"_qs.arg(offset).arg(s1).arg(e1).arg(s2).arg(e2)));
        QCOMPARE(a1, a2);
    }
    // Also in the window's font, whose size is in pixels, and in a bold italic one.
    QFont boldItalic(u"DejaVu Sans"_qs, 11, QFont::Bold, true);
    for (const QFont& font : {songFont(15), boldItalic}) {
        m_memo->setFont(font);
        m_plain->setFont(font);
        int s1 = 0, e1 = 0, s2 = 0, e2 = 0;
        QCOMPARE(ours->attributes(0, &s1, &e1), qts->attributes(0, &s2, &e2));
    }
    // Every character has a place on screen, and where the text runs left to right that place
    // names it again.
    for (int offset = 0; offset < count; ++offset) {
        // (Direction marks and isolates take no room.)
        if (text.at(offset).isLowSurrogate() || text.at(offset) == u'\n' ||
            text.at(offset).category() == QChar::Other_Format)
            continue;
        const QRect rect = ours->characterRect(offset);
        QVERIFY2(rect.width() > 0 && rect.height() > 0, qPrintable(QString::number(offset)));
        const int lineStart = int(text.lastIndexOf(u'\n', offset - 1)) + 1;
        if (!QStringView(text).mid(lineStart, text.indexOf(u'\n', offset) - lineStart).isRightToLeft())
            QCOMPARE(ours->offsetAtPoint(rect.center()), offset);
    }
}

void TestListMemo::accessibleEvents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("action");
    QTest::newRow("type a letter at the end") << u"ab\ncd"_qs << "end,key:x";
    QTest::newRow("type after cjk") << u"中文\n例子"_qs << "end,key:x";
    QTest::newRow("backspace a cjk character") << u"中文\n例子"_qs << "end,backspace";
    QTest::newRow("backspace a surrogate pair") << u"a😀"_qs << "end,backspace";
    QTest::newRow("line break") << u"ab"_qs << "end,return";
    QTest::newRow("select backwards") << u"中文\n例子"_qs << "end,shift-left,shift-left";
    QTest::newRow("type over a selection") << u"中文\n例子"_qs << "end,shift-left,key:x";
    QTest::newRow("commit from an input method") << u"a.example\n"_qs << "end,commit:中";
}

void TestListMemo::accessibleEvents()
{
    QFETCH(QString, text);
    QFETCH(QString, action);
    // The same edit on both boxes tells a screen reader the same things.
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
        if (box == m_memo)
            m_memo->setPlainText(text);
        else
            m_plain->setPlainText(text);
        box->setFocus();
        QCoreApplication::processEvents();
        recorded().clear();
        for (const QString& step : action.split(u',')) {
            if (step == u"end")
                QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
            else if (step == u"backspace")
                QTest::keyClick(box, Qt::Key_Backspace);
            else if (step == u"return")
                QTest::keyClick(box, Qt::Key_Return);
            else if (step == u"shift-left")
                QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
            else if (step.startsWith(u"key:"))
                QTest::keyClicks(box, step.mid(4));
            else if (step.startsWith(u"commit:")) {
                QInputMethodEvent preedit(u"zh"_qs, {});
                QCoreApplication::sendEvent(box, &preedit);
                QInputMethodEvent commit;
                commit.setCommitString(step.mid(7));
                QCoreApplication::sendEvent(box, &commit);
            }
        }
        if (box == m_memo)
            m_memo->setProperty("events", recordedFor(m_memo));
        else
            m_plain->setProperty("events", recordedFor(m_plain));
    }
    const QStringList ours = m_memo->property("events").toStringList();
    const QStringList qts = m_plain->property("events").toStringList();
    // Cursor and selection: the same notices in the same order.
    QCOMPARE(placesOf(ours), placesOf(qts));
    // Text: ours tell the whole change; replayed on the text before, they give the text after.
    QCOMPARE(replayed(text, ours), m_memo->toPlainText());
    QCOMPARE(m_memo->toPlainText(), m_plain->toPlainText());
    // Where Qt's box tells a change, it is the same place and size (it tells removed text as blanks).
    QStringList changed;
    for (const QString& event : ours) {
        if (!placesOf({event}).isEmpty())
            continue;
        const QStringList parts = event.split(u' ');
        changed << parts[0] + u' ' + parts[1] + u' ' +
                       QString::number(event.size() - parts[0].size() - parts[1].size() - 2);
    }
    for (const QString& event : qts) {
        if (!placesOf({event}).isEmpty())
            continue;
        const QStringList parts = event.split(u' ');
        const QString key = parts[0] + u' ' + parts[1] + u' ' +
                            QString::number(event.size() - parts[0].size() - parts[1].size() - 2);
        QVERIFY2(changed.contains(key), qPrintable(event));
    }
}

void TestListMemo::accessibleEdits()
{
    m_memo->setPlainText(u"中文\nb.example"_qs);
    QSignalSpy changes(m_memo, &TListMemo::textChanged);
    QAccessibleEditableTextInterface* edit =
        QAccessible::queryAccessibleInterface(m_memo)->editableTextInterface();
    edit->insertText(2, u"字"_qs);
    QCOMPARE(m_memo->toPlainText(), u"中文字\nb.example"_qs);
    edit->replaceText(0, 3, u"x\ny"_qs);
    QCOMPARE(m_memo->toPlainText(), u"x\ny\nb.example"_qs);
    edit->deleteText(1, 3);
    QCOMPARE(m_memo->toPlainText(), u"x\nb.example"_qs);
    QCOMPARE(changes.count(), 3);
    QCOMPARE(linesOf(*m_memo), (QStringList{u"x"_qs, u"b.example"_qs}));
}

void TestListMemo::accessibleInterfaceIsOurs()
{
    // The interface Qt hands out is the memo's own, a text box's rather than a scroll area's, for the
    // memo and for anything derived from it.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_memo);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().multiLine);
    QVERIFY(iface->state().editable);
    m_memo->setPlainText(u"a😀b"_qs);
    QCOMPARE(iface->textInterface()->characterCount(), 4);
}

void TestListMemo::changeSignal_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("after");
    QTest::newRow("a typed character") << "key" << 1 << u"a.example\nb.examplex"_qs;
    QTest::newRow("backspace") << "backspace" << 1 << u"a.example\nb.exampl"_qs;
    QTest::newRow("paste over a selection") << "paste" << 1 << u"a.example\nb.examplZ\nY"_qs;
    QTest::newRow("cut") << "cut" << 1 << u"a.example\nb.exampl"_qs;
    QTest::newRow("undo of a typed character") << "key,undo" << 2 << u"a.example\nb.example"_qs;
    QTest::newRow("caret moves alone") << "move" << 0 << u"a.example\nb.example"_qs;
    QTest::newRow("select all") << "select" << 0 << u"a.example\nb.example"_qs;
    QTest::newRow("composing only") << "preedit" << 0 << u"a.example\nb.example"_qs;
    QTest::newRow("composing, then dropped") << "preedit,cancel" << 0 << u"a.example\nb.example"_qs;
    QTest::newRow("composing, then commit") << "preedit,commit" << 1 << u"a.example\nb.example拼"_qs;
}

void TestListMemo::changeSignal()
{
    QFETCH(QString, action);
    QFETCH(int, expected);
    QFETCH(QString, after);

    m_memo->ReplaceText(u"a.example\nb.example"_qs);
    m_memo->setFocus();
    QTest::keyClick(m_memo, Qt::Key_End, Qt::ControlModifier);
    QSignalSpy changes(m_memo, &TListMemo::textChanged);
    for (const QString& step : action.split(u',')) {
        if (step == u"key") {
            QTest::keyClick(m_memo, Qt::Key_X);
        } else if (step == u"backspace") {
            QTest::keyClick(m_memo, Qt::Key_Backspace);
        } else if (step == u"paste") {
            QTest::keyClick(m_memo, Qt::Key_Left, Qt::ShiftModifier);
            QGuiApplication::clipboard()->setText(u"Z\r\nY"_qs);
            QTest::keySequence(m_memo, QKeySequence::Paste);
        } else if (step == u"cut") {
            QTest::keyClick(m_memo, Qt::Key_Left, Qt::ShiftModifier);
            QTest::keySequence(m_memo, QKeySequence::Cut);
        } else if (step == u"undo") {
            QTest::keySequence(m_memo, QKeySequence::Undo);
        } else if (step == u"move") {
            QTest::keyClick(m_memo, Qt::Key_Home);
            QTest::keyClick(m_memo, Qt::Key_Up);
        } else if (step == u"select") {
            QTest::keySequence(m_memo, QKeySequence::SelectAll);
        } else if (step == u"preedit") {
            QInputMethodEvent preedit(u"pin"_qs, {});
            QCoreApplication::sendEvent(m_memo, &preedit);
        } else if (step == u"cancel") {
            QInputMethodEvent cancel(QString(), {});
            QCoreApplication::sendEvent(m_memo, &cancel);
        } else if (step == u"commit") {
            QInputMethodEvent commit;
            commit.setCommitString(u"拼"_qs);
            QCoreApplication::sendEvent(m_memo, &commit);
        }
    }
    QCOMPARE(changes.count(), expected);
    QCOMPARE(m_memo->toPlainText(), after);
}

void TestListMemo::changeFromOutside()
{
    // A change made by a program, outside any event of the memo's, is told at once, and once.
    QSignalSpy changes(m_memo, &TListMemo::textChanged);
    m_memo->appendPlainText(u"a.b"_qs);
    QCOMPARE(changes.count(), 1);
    m_memo->appendPlainText(u"c.d"_qs);
    QCOMPARE(changes.count(), 2);
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 2);
    QCOMPARE(recordedFor(m_memo).filter(u"insert"_qs),
             (QStringList{u"insert 0 a.b"_qs, u"insert 3 \nc.d"_qs}));
    QCOMPARE(m_memo->toPlainText(), u"a.b\nc.d"_qs);
}

void TestListMemo::inputMethod()
{
    // Positions go to the input method in UTF-16 units within the caret's line, and the texts
    // around the caret are those Memo_Log's kind of box gives, reaching into the lines around it.
    const QString text = u"a.example\n中文😀例子\nz"_qs;
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    const auto sameAnswers = [this](const char* where) {
        for (Qt::InputMethodQuery query :
             {Qt::ImSurroundingText, Qt::ImCursorPosition, Qt::ImAnchorPosition, Qt::ImAbsolutePosition,
              Qt::ImTextBeforeCursor, Qt::ImTextAfterCursor, Qt::ImCurrentSelection, Qt::ImEnabled,
              Qt::ImReadOnly, Qt::ImMaximumTextLength}) {
            m_memo->setFocus();
            const QVariant ours = ask(m_memo, query);
            m_plain->setFocus();
            const QVariant qts = ask(m_plain, query);
            QVERIFY2(ours == qts, qPrintable(u"%1, query %2: %3 against %4"_qs.arg(where)
                                                 .arg(int(query))
                                                 .arg(ours.toString(), qts.toString())));
        }
    };
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_End);
        QTest::keyClick(box, Qt::Key_Left);
    }
    sameAnswers("caret before the last character");
    QCOMPARE(ask(m_memo, Qt::ImSurroundingText).toString(), u"中文😀例子"_qs);
    QCOMPARE(ask(m_memo, Qt::ImCursorPosition).toInt(), 5);
    QCOMPARE(ask(m_memo, Qt::ImAbsolutePosition).toInt(), 15);
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
    }
    sameAnswers("two characters selected");
    QCOMPARE(ask(m_memo, Qt::ImCurrentSelection).toString(), u"😀例"_qs);
    QCOMPARE(ask(m_memo, Qt::ImCursorPosition).toInt(), 2);
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)})
        QTest::keyClick(box, Qt::Key_Up, Qt::ShiftModifier);
    sameAnswers("a selection across a break");

    // A commit replaces the selection and can be undone as one step.
    m_memo->setFocus();
    QTest::keyClick(m_memo, Qt::Key_Down);
    QTest::keyClick(m_memo, Qt::Key_End);
    QTest::keyClick(m_memo, Qt::Key_Left);
    QTest::keyClick(m_memo, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(m_memo, Qt::Key_Left, Qt::ShiftModifier);
    QInputMethodEvent commit;
    commit.setCommitString(u"字"_qs);
    QCoreApplication::sendEvent(m_memo, &commit);
    QCOMPARE(m_memo->Line(1), u"中文字子"_qs);
    QTest::keySequence(m_memo, QKeySequence::Undo);
    QCOMPARE(m_memo->Line(1), u"中文😀例子"_qs);
}

void TestListMemo::composition()
{
    // While a word is composed it is shown at the caret, but it is not in the list: it does not
    // count, is not read, is not in the accessible text and raises no change.
    m_memo->ReplaceText(u"bbc.co.uk\n"_qs);
    m_memo->setFocus();
    QTest::keyClick(m_memo, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    const QImage before = m_memo->viewport()->grab().toImage();
    QSignalSpy changes(m_memo, &TListMemo::textChanged);
    recorded().clear();

    QInputMethodEvent preedit(u"zhong"_qs, {{QInputMethodEvent::Cursor, 5, 1, {}}});
    QCoreApplication::sendEvent(m_memo, &preedit);
    QCoreApplication::processEvents();
    QVERIFY(m_memo->isComposing());
    QCOMPARE(m_memo->LinesCount(), 1);
    QCOMPARE(m_memo->Line(0), u"bbc.co.uk"_qs);
    QCOMPARE(m_memo->Line(1), QString());
    QCOMPARE(m_memo->toPlainText(), u"bbc.co.uk\n"_qs);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(m_memo);
    QCOMPARE(iface->text(QAccessible::Value), u"bbc.co.uk\n"_qs);
    QCOMPARE(iface->textInterface()->characterCount(), 10);
    QCOMPARE(ask(m_memo, Qt::ImSurroundingText).toString(), QString());
    QCOMPARE(changes.count(), 0);
    QCOMPARE(recordedFor(m_memo), QStringList());
    // It is drawn, though.
    const QImage composing = m_memo->viewport()->grab().toImage();
    QVERIFY(composing != before);

    // Committed, it goes in as one edit; what is composed next is again only shown.
    QInputMethodEvent commit(u"guo"_qs, {});
    commit.setCommitString(u"中"_qs);
    QCoreApplication::sendEvent(m_memo, &commit);
    QCOMPARE(m_memo->toPlainText(), u"bbc.co.uk\n中"_qs);
    QCOMPARE(m_memo->LinesCount(), 2);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(recordedFor(m_memo).filter(u"insert"_qs), QStringList{u"insert 10 中"_qs});

    // Dropped, it leaves nothing behind, on screen either.
    QInputMethodEvent cancel;
    QCoreApplication::sendEvent(m_memo, &cancel);
    QVERIFY(!m_memo->isComposing());
    QCOMPARE(m_memo->toPlainText(), u"bbc.co.uk\n中"_qs);
    QCOMPARE(changes.count(), 1);
    QTest::keyClick(m_memo, Qt::Key_Backspace);
    QCoreApplication::processEvents();
    QCOMPARE(m_memo->viewport()->grab().toImage(), before);

    // A click elsewhere ends a composition the input method does not commit.
    QInputMethodEvent again(u"zh"_qs, {});
    QCoreApplication::sendEvent(m_memo, &again);
    QVERIFY(m_memo->isComposing());
    QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!m_memo->isComposing());
    QCOMPARE(m_memo->toPlainText(), u"bbc.co.uk\n"_qs);
}

void TestListMemo::lineRules_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");

    const QStringList two{u"a.example"_qs, u"b.example"_qs};
    for (const char* how : {"pasted", "replaced", "set"}) {
        QTest::addRow("%s crlf", how) << how << u"a.example\r\nb.example"_qs << two;
        QTest::addRow("%s cr", how) << how << u"a.example\rb.example"_qs << two;
        QTest::addRow("%s lf", how) << how << u"a.example\nb.example"_qs << two;
        QTest::addRow("%s lf cr is two", how) << how << u"a.example\n\rb.example"_qs
                                              << QStringList{u"a.example"_qs, QString(), u"b.example"_qs};
        QTest::addRow("%s final break", how) << how << u"a.example\nb.example\n"_qs << two;
        QTest::addRow("%s lone break", how) << how << u"\n"_qs << QStringList{QString()};
        QTest::addRow("%s two breaks", how) << how << u"\n\n"_qs << QStringList{QString(), QString()};
        QTest::addRow("%s line separator", how)
            << how << u"a.example\u2028b.example"_qs << QStringList{u"a.example\u2028b.example"_qs};
        QTest::addRow("%s paragraph separator", how)
            << how << u"a.example\u2029b.example"_qs << QStringList{u"a.example\u2029b.example"_qs};
        QTest::addRow("%s blanks kept", how)
            << how << u" a.example \n\tb "_qs << QStringList{u" a.example "_qs, u"\tb "_qs};
    }
    QTest::newRow("nothing") << "set" << QString() << QStringList();
}

void TestListMemo::lineRules()
{
    QFETCH(QString, how);
    QFETCH(QString, text);
    QFETCH(QStringList, lines);

    if (how == u"pasted") {
        m_memo->setFocus();
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(m_memo, QKeySequence::Paste);
    } else if (how == u"replaced") {
        QVERIFY(m_memo->ReplaceText(text));
    } else {
        m_memo->setPlainText(text);
    }
    QCOMPARE(linesOf(*m_memo), lines);
    QCOMPARE(m_memo->LinesCount(), lines.size());
    // Past the last counted line there is nothing, not the empty line after a final break.
    QCOMPARE(m_memo->Line(lines.size()), QString());
    QCOMPARE(m_memo->Line(-1), QString());
}

void TestListMemo::separatorsShown()
{
    // A line or paragraph separator stays in its line and can be seen there, as a mark of its own.
    const auto xOfB = [this](const QString& text) {
        m_memo->setPlainText(text);
        return m_memo->cursorRect(int(text.size()) - 1).x();
    };
    const int plain = xOfB(u"ab"_qs);
    for (const QString& text : {u"a\u2028b"_qs, u"a\u2029b"_qs}) {
        QVERIFY2(xOfB(text) - plain >= 6, qPrintable(QString::number(xOfB(text) - plain)));
        QCOMPARE(m_memo->LinesCount(), 1);
        QCOMPARE(rowsOf(m_memo, 0), 1);
        const QImage shot = m_memo->viewport()->grab().toImage();
        m_memo->setPlainText(u"ab"_qs);
        QVERIFY(m_memo->viewport()->grab().toImage() != shot);
    }
}

void TestListMemo::replaceText_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("changes");
    QTest::newRow("into an empty memo") << QString() << u"a\nb"_qs << true;
    QTest::newRow("same text") << u"a\nb"_qs << u"a\nb"_qs << false;
    QTest::newRow("same lines, other breaks") << u"a\nb"_qs << u"a\r\nb"_qs << false;
    QTest::newRow("empty into empty") << QString() << QString() << false;
    QTest::newRow("emptied") << u"a"_qs << QString() << true;
    QTest::newRow("one character more") << u"a\nb"_qs << u"a\nb\n"_qs << true;
}

void TestListMemo::replaceText()
{
    QFETCH(QString, before);
    QFETCH(QString, text);
    QFETCH(bool, changes);
    m_memo->setPlainText(before);
    QSignalSpy signal(m_memo, &TListMemo::textChanged);
    recorded().clear();

    QCOMPARE(m_memo->ReplaceText(text), changes);
    QCOMPARE(signal.count(), changes ? 1 : 0);
    QCOMPARE(m_memo->toPlainText(), QString(text).replace(u"\r\n"_qs, u"\n"_qs));
    // The replacement cannot be undone into the old list, as with a fresh document.
    QTest::keySequence(m_memo, QKeySequence::Undo);
    QCOMPARE(m_memo->toPlainText(), QString(text).replace(u"\r\n"_qs, u"\n"_qs));
    // The text is drawn as a plain text box draws it.
    QVERIFY(listmemoprobe::drawsAsPlainTextBox(m_memo));
}

void TestListMemo::plainLook()
{
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No margin beside the text's own padding; no horizontal scroll bar; the policies survive an import.
    m_memo->ReplaceText(QString(200, u'x'));
    QVERIFY(listmemoprobe::drawsAsPlainTextBox(m_memo));
    QCOMPARE(m_memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(m_memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(!m_memo->horizontalScrollBar()->isVisible());
    QVERIFY(m_memo->verticalScrollBar()->isVisible());
    // A line wider than the box folds onto several rows and is still one line.
    QVERIFY(rowsOf(m_memo, 0) > 1);
    QCOMPARE(m_memo->LinesCount(), 1);
    // Also far down a long list, and the scroll bar counts its rows before it is shown.
    QStringList many(20000, u"short.example"_qs);
    many[15000] = QString(200, u'y');
    m_memo->ReplaceText(many.join(u'\n'));
    const int rows = rowsOf(m_memo, 15000);
    QVERIFY(rows > 1);
    QCOMPARE(rowsOf(m_memo, 14999), 1);
    QCOMPARE(m_memo->verticalScrollBar()->maximum() + m_memo->verticalScrollBar()->pageStep(), 19999 + rows);
    QCOMPARE(m_memo->LinesCount(), 20000);
    // The widget's font and colours are the text's.
    QFont f(u"Monospace"_qs);
    f.setPixelSize(15);
    m_memo->setFont(f);
    m_memo->setPlainText(u"a.example\n"_qs + QString(60, u'w'));
    QVERIFY(listmemoprobe::drawsAsPlainTextBox(m_memo));
    QPalette p = m_memo->palette();
    p.setColor(QPalette::Base, QColor(0x12, 0x34, 0x56));
    m_memo->setPalette(p);
    const QImage shot = m_memo->viewport()->grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() - 2, shot.height() - 2), QColor(0x12, 0x34, 0x56));
}

void TestListMemo::rowsAsMemoLog_data()
{
    // Lines of every kind the row counting meets: those it counts from character advances, those it
    // leaves to a layout (blanks, tabs, separators, marks, other scripts), short and long.
    QTest::addColumn<QFont>("font");
    QTest::addColumn<int>("width");
    QTest::newRow("monospace") << QFont(u"Monospace"_qs, 10) << 240;
    QTest::newRow("window's song face") << songFont(15) << 221;
    QFont sans(u"DejaVu Sans"_qs);
    sans.setPixelSize(17);
    QTest::newRow("sans 17, narrow") << sans << 130;
}

void TestListMemo::rowsAsMemoLog()
{
    QFETCH(QFont, font);
    QFETCH(int, width);
    QStringList lines;
    quint32 seed = 7;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const QString pieces[] = {
        u"www."_qs,   u"example"_qs, u"-"_qs,       u"."_qs,
        u"com"_qs,    u"中国"_qs,    u"123"_qs,     u" "_qs,
        u"\t"_qs,     u"\u2028"_qs,  u"e\u0301"_qs, u"/"_qs,
        u"?a=b&c"_qs, u"שלום"_qs,    u"😀"_qs,       u"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"_qs};
    for (int i = 0; i < 300; ++i) {
        QString line;
        const int parts = int(next() % 12);
        for (int j = 0; j < parts; ++j)
            line += pieces[next() % std::size(pieces)];
        lines << line;
    }
    const QString text = lines.join(u'\n');
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        box->setFont(font);
        box->resize(width, 200);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    m_memo->ReplaceText(text);
    // A line separator stays in its line, drawn as Qt's own mark for it; Qt's box would break there.
    m_plain->setPlainText(QString(text).replace(QChar::LineSeparator, QChar(0x21B5)));
    // Qt's box lays out the lines it shows; here every one, for the rows it would wrap them into.
    QTextDocument* document = m_plain->document();
    int rows = 0;
    for (int line = 0; line < lines.size(); ++line) {
        const QTextBlock block = document->findBlockByNumber(line);
        document->documentLayout()->blockBoundingRect(block);
        rows += block.layout()->lineCount();
    }
    // Lines whose rows had to be guessed are counted in idle time; then the scroll bar is exact.
    const QScrollBar* bar = m_memo->verticalScrollBar();
    QTRY_COMPARE(bar->maximum() + bar->pageStep(), rows);
    for (int line = 0; line < lines.size(); ++line) {
        QVERIFY2(rowsOf(m_memo, line) == document->findBlockByNumber(line).layout()->lineCount(),
                 qPrintable(u"line %1: \"%2\""_qs.arg(line).arg(lines[line])));
    }
    // The same lines pasted at the end, more than an edit lays out at once, are counted too.
    m_memo->setFocus();
    QTest::keyClick(m_memo, Qt::Key_End, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(u'\n' + text);
    QTest::keySequence(m_memo, QKeySequence::Paste);
    QTRY_COMPARE(bar->maximum() + bar->pageStep(), 2 * rows);
}

void TestListMemo::contextMenu_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("edited");
    QTest::newRow("empty clipboard") << QString() << false << false;
    QTest::newRow("empty clipboard, selection") << QString() << true << false;
    QTest::newRow("text on the clipboard") << u"c.example"_qs << false << false;
    QTest::newRow("after an edit") << u"c.example"_qs << true << true;
}

void TestListMemo::contextMenu()
{
    // The same entries, enabled alike, as on Memo_Log's kind of box: Paste only with text to paste.
    QFETCH(QString, clipboard);
    QFETCH(bool, selected);
    QFETCH(bool, edited);
    if (clipboard.isEmpty())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(clipboard);
    QStringList menus[2];
    int i = 0;
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
        box->setFocus();
        if (box == m_memo)
            m_memo->setPlainText(u"a.example\nb.example"_qs);
        else
            m_plain->setPlainText(u"a.example\nb.example"_qs);
        QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
        if (edited)
            QTest::keyClick(box, Qt::Key_X);
        if (selected)
            QTest::keyClick(box, Qt::Key_Left, Qt::ShiftModifier);
        const std::unique_ptr<QMenu> menu(box == m_memo ? m_memo->createStandardContextMenu()
                                                        : m_plain->createStandardContextMenu());
        for (const QAction* action : menu->actions())
            menus[i] << (action->isSeparator()
                             ? u"-"_qs
                             : action->text() + (action->isEnabled() ? u" on"_qs : u" off"_qs));
        ++i;
    }
    QCOMPARE(menus[0], menus[1]);
}

void TestListMemo::homeAndEnd()
{
    m_memo->setFocus();
    // No smart home: column 0 at once.
    m_memo->setPlainText(u"  a.example\nb"_qs);
    QTest::keyClick(m_memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(m_memo, Qt::Key_End);
    QCOMPARE(m_memo->cursorOffset(), 11);
    QTest::keyClick(m_memo, Qt::Key_Home);
    QCOMPARE(m_memo->cursorOffset(), 0);
    QTest::keyClick(m_memo, Qt::Key_Home);
    QCOMPARE(m_memo->cursorOffset(), 0);
    QTest::keyClick(m_memo, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_memo->cursorOffset(), 13);
    QTest::keyClick(m_memo, Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_memo->selectionOffsets(), std::pair(0, 13));
    QTest::keyClick(m_memo, Qt::Key_End, Qt::ControlModifier);

    // On a wrapped line, the ends of the screen row the caret is on.
    const QString words = QStringList(30, u"word"_qs).join(u' ');
    m_memo->setPlainText(u"x\n"_qs + words + u"\ny"_qs);
    QVERIFY(rowsOf(m_memo, 1) >= 3);
    const auto rowOf = [this] {
        return m_memo->cursorRect(m_memo->cursorOffset()).top();
    };
    const auto xOf = [this] {
        return m_memo->cursorRect(m_memo->cursorOffset()).x();
    };
    QTest::keyClick(m_memo, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(m_memo, Qt::Key_Down);
    QTest::keyClick(m_memo, Qt::Key_Down);
    const int secondRow = rowOf();
    QTest::keyClick(m_memo, Qt::Key_Right);
    QTest::keyClick(m_memo, Qt::Key_Home);
    QCOMPARE(rowOf(), secondRow);
    QCOMPARE(xOf(), m_memo->cursorRect(0).x());
    const int rowStart = m_memo->cursorOffset();
    QVERIFY(rowStart > 2 && rowStart < 2 + words.size());
    QCOMPARE(words.at(rowStart - 2 - 1), u' ');
    QTest::keyClick(m_memo, Qt::Key_End);
    const int rowEnd = m_memo->cursorOffset();
    QCOMPARE(rowOf(), secondRow);
    QVERIFY(rowEnd > rowStart && rowEnd < 2 + words.size());
    QTest::keyClick(m_memo, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(m_memo->selectionOffsets(), std::pair(rowStart, rowEnd));
    // Ctrl+End: the end of the text, not of the line.
    QTest::keyClick(m_memo, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(m_memo->cursorOffset(), int(m_memo->toPlainText().size()));
}

void TestListMemo::noColumnSelection()
{
    // Ctrl or Alt held while dragging selects text as a plain drag does: no column block.
    m_memo->setPlainText(u"aaaa\nbbbb\ncccc\n"_qs);
    QAccessibleTextInterface* text = textOf(m_memo);
    const auto at = [&](int offset) {
        return m_memo->viewport()->mapFromGlobal(text->characterRect(offset).center());
    };
    for (Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
          Qt::ControlModifier | Qt::AltModifier}) {
        QTest::mousePress(m_memo->viewport(), Qt::LeftButton, held, at(1));
        QMouseEvent move(QEvent::MouseMove, at(12), m_memo->viewport()->mapToGlobal(at(12)), Qt::NoButton,
                         Qt::LeftButton, held);
        QCoreApplication::sendEvent(m_memo->viewport(), &move);
        QTest::mouseRelease(m_memo->viewport(), Qt::LeftButton, held, at(12));
        QCOMPARE(m_memo->selectionOffsets(), std::pair(1, 12));
        // Copied and pasted back, it is the same text, not lines of a block.
        QTest::keySequence(m_memo, QKeySequence::Copy);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"aaa\nbbbb\ncc"_qs);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{u"text/plain"_qs});
        QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, {}, at(0));
    }
    // Nor from the keyboard, and no second selection by Ctrl+click.
    QTest::keyClick(m_memo, Qt::Key_Home, Qt::ControlModifier);
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_End, Qt::Key_PageDown}) {
        QTest::keyClick(m_memo, key, Qt::AltModifier | Qt::ShiftModifier);
        QTest::keyClick(m_memo, key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    }
    QCOMPARE(m_memo->toPlainText(), u"aaaa\nbbbb\ncccc\n"_qs);
    QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, {}, at(6));
    QTest::mouseClick(m_memo->viewport(), Qt::LeftButton, Qt::ControlModifier, at(11));
    QCOMPARE(m_memo->selectionOffsets(), std::pair(11, 11));
    QCOMPARE(m_memo->toPlainText(), u"aaaa\nbbbb\ncccc\n"_qs);
}

void TestListMemo::clickSelection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("clicks");
    const QString wrapped = u"x\n"_qs + QStringList(30, u"word"_qs).join(u' ') + u"\ny"_qs;
    for (int clicks : {2, 3}) {
        QTest::addRow("%d: a domain's part", clicks) << u"a.example\nwww.b-c.example"_qs << 13 << clicks;
        QTest::addRow("%d: an underscore", clicks) << u"a_b c"_qs << 1 << clicks;
        QTest::addRow("%d: cjk", clicks) << u"中文字.例子\nz"_qs << 1 << clicks;
        QTest::addRow("%d: digits", clicks) << u"abc 123.45 d"_qs << 5 << clicks;
        QTest::addRow("%d: last line", clicks) << u"a.example\nbb"_qs << 11 << clicks;
        QTest::addRow("%d: a wrapped line", clicks) << wrapped << 60 << clicks;
        QTest::addRow("%d: a dot", clicks) << u"ab..cd"_qs << 2 << clicks;
        QTest::addRow("%d: a hyphen", clicks) << u"b-c.example"_qs << 1 << clicks;
        QTest::addRow("%d: a blank", clicks) << u"ab   cd"_qs << 3 << clicks;
        QTest::addRow("%d: latin then cjk", clicks) << u"abc中文def"_qs << 1 << clicks;
        QTest::addRow("%d: cjk then latin", clicks) << u"abc中文def"_qs << 3 << clicks;
        QTest::addRow("%d: accented", clicks) << u"bücher.example"_qs << 2 << clicks;
        QTest::addRow("%d: emoji", clicks) << u"a😀b c"_qs << 1 << clicks;
    }
}

void TestListMemo::clickSelection()
{
    // Double and triple clicks select what they select in Memo_Log, Qt's plain text box.
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, clicks);
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    QCoreApplication::processEvents();
    QVERIFY(text.size() < 100 || rowsOf(m_memo, 1) > 1);
    // The point a quarter of a character into the character at `offset`, on each box.
    QTextCursor at(m_plain->document());
    at.setPosition(offset);
    const QRect plainRect = m_plain->cursorRect(at);
    at.setPosition(offset + 1);
    const QPoint plainPoint(plainRect.x() + (m_plain->cursorRect(at).x() - plainRect.x()) / 4,
                            plainRect.center().y());
    const QRect ourRect = textOf(m_memo)->characterRect(offset);
    const QPoint ourPoint =
        m_memo->viewport()->mapFromGlobal(ourRect.center() - QPoint(ourRect.width() / 4, 0));
    std::pair<int, int> selected[2];
    int i = 0;
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        QAccessibleTextInterface* iface = textOf(box);
        iface->setCursorPosition(0);
        const QPoint point = box == m_memo ? ourPoint : plainPoint;
        // The events a real double click brings, then the press of a third.
        const QPoint global = box->viewport()->mapToGlobal(point);
        for (QEvent::Type type :
             {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QCoreApplication::sendEvent(box->viewport(), &event);
        }
        if (clicks == 3)
            QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, point);
        int start = 0, end = 0;
        iface->selection(0, &start, &end);
        selected[i++] = {start, end};
    }
    QCOMPARE(selected[0], selected[1]);
    QVERIFY(selected[0].second > selected[0].first);
}

void TestListMemo::looksAsMemoLog_data()
{
    QTest::addColumn<QFont>("font");
    QTest::newRow("window's song face") << songFont(15);
    QTest::newRow("song face 12") << songFont(12);
    QTest::newRow("monospace") << QFont(u"Monospace"_qs, 10);
    QFont sans(u"DejaVu Sans"_qs);
    sans.setPixelSize(17);
    QTest::newRow("sans 17") << sans;
}

void TestListMemo::looksAsMemoLog()
{
    // Rows as high and selections the colour of Memo_Log's kind of box, in the same font.
    QFETCH(QFont, font);
    m_memo->setFont(font);
    m_plain->setFont(font);
    const QString text = u"a.example\n    \nc.example\nd"_qs;
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    QTextCursor row(m_plain->document());
    row.setPosition(10);
    const int plainRow =
        m_plain->cursorRect(row).top() - m_plain->cursorRect(QTextCursor(m_plain->document())).top();
    const int ourRow = m_memo->cursorRect(10).top() - m_memo->cursorRect(0).top();
    QCOMPARE(ourRow, plainRow);

    // The blanks of the second line, selected: focused and not, in an inactive window and disabled,
    // each with a colour of its own in the palette.
    QPalette palette = m_window->palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x20, 0x40, 0xc0));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xa0, 0xc0, 0xe0));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(0xe0, 0xe0, 0xd0));
    m_window->setPalette(palette);
    QWidget other;
    for (const char* state : {"focused", "unfocused", "inactive", "disabled"}) {
        const QByteArray how(state);
        QColor colours[2];
        QColor backgrounds[2];
        int i = 0;
        for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
            m_window->activateWindow();
            QTRY_VERIFY(m_window->isActiveWindow());
            box->setEnabled(true);
            box->setFocus();
            QAccessibleTextInterface* iface = textOf(box);
            iface->setSelection(0, 10, 14);
            if (how == "unfocused")
                box->clearFocus();
            if (how == "disabled")
                box->setEnabled(false);
            if (how == "inactive") {
                other.show();
                other.activateWindow();
                QTRY_VERIFY(!m_window->isActiveWindow());
            }
            QCoreApplication::processEvents();
            const QPoint middle =
                box == m_memo ? m_memo->viewport()->mapFromGlobal(iface->characterRect(12).topLeft()) +
                                    QPoint(1, ourRow / 2)
                              : m_plain
                                    ->cursorRect([&] {
                                        QTextCursor c(m_plain->document());
                                        c.setPosition(12);
                                        return c;
                                    }())
                                    .center();
            const QImage shot = static_cast<QAbstractScrollArea*>(box)->viewport()->grab().toImage();
            colours[i] = shot.pixelColor(middle);
            backgrounds[i++] = shot.pixelColor(shot.width() - 3, shot.height() - 3);
            other.hide();
            box->setEnabled(true);
        }
        QVERIFY2(colours[0] == colours[1], state);
        QVERIFY2(backgrounds[0] == backgrounds[1], state);
    }
}

void TestListMemo::scrolledLooksAsMemoLog_data()
{
    // Fonts with whole-pixel rows, as the window's: where rows are a fraction of a pixel high, Qt's
    // box carries the fraction of each scroll over into where it draws, which the list does not.
    QTest::addColumn<QFont>("font");
    QTest::newRow("window's song face") << songFont(15);
    QTest::newRow("song face 12") << songFont(12);
}

void TestListMemo::scrolledLooksAsMemoLog()
{
    // Scrolled to each row, the top one inside a wrapped line too, both boxes show the same pixels:
    // the top row stands where Qt's box puts it (its rows overlap by the font's negative leading).
    QFETCH(QFont, font);
    const QString wrapped = QStringList(12, u"中国网站.cn"_qs).join(u' ');
    const QString text = numbered(6) + u'\n' + wrapped + u'\n' + numbered(6) + u'\n' + wrapped + u"\nend"_qs;
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        box->setFont(font);
        box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    layOutEveryLine(m_plain);
    m_memo->clearFocus();
    m_plain->clearFocus();
    QTRY_COMPARE(m_memo->verticalScrollBar()->maximum(), m_plain->verticalScrollBar()->maximum());
    QVERIFY(rowsOf(m_memo, 6) > 2);
    for (int row = 0; row <= m_plain->verticalScrollBar()->maximum(); ++row) {
        m_memo->verticalScrollBar()->setValue(row);
        m_plain->verticalScrollBar()->setValue(row);
        QVERIFY2(m_memo->viewport()->grab().toImage() == m_plain->viewport()->grab().toImage(),
                 qPrintable(u"scrolled to row %1"_qs.arg(row)));
    }
}

void TestListMemo::noEditorKeys_data()
{
    // Keys that code editors bind and a plain text box does not (duplicating, cutting, swapping and
    // copying lines, case changes, paragraph and word-part moves, undo by Alt+Backspace, overtype,
    // deleting to the line's ends, column selection), and Ctrl on the keypad, which editors take for
    // zooming; with the caret before "Dd" or with "Dd" selected.
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("selected"); // "Dd" selected, else the caret before it
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers alt = Qt::AltModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const std::pair<const char*, QKeyCombination> keys[] = {
        {"Ctrl+D duplicates", ctrl | Qt::Key_D},
        {"Ctrl+L cuts a line", ctrl | Qt::Key_L},
        {"Ctrl+Shift+L deletes a line", ctrl | shift | Qt::Key_L},
        {"Ctrl+T swaps lines", ctrl | Qt::Key_T},
        {"Ctrl+Shift+T copies a line", ctrl | shift | Qt::Key_T},
        {"Ctrl+U lower-cases", ctrl | Qt::Key_U},
        {"Ctrl+Shift+U upper-cases", ctrl | shift | Qt::Key_U},
        {"Ctrl+[ goes a paragraph up", ctrl | Qt::Key_BracketLeft},
        {"Ctrl+] goes a paragraph down", ctrl | Qt::Key_BracketRight},
        {"Ctrl+Shift+[ selects a paragraph up", ctrl | shift | Qt::Key_BracketLeft},
        {"Ctrl+Shift+] selects a paragraph down", ctrl | shift | Qt::Key_BracketRight},
        {"Ctrl+/ goes a word part left", ctrl | Qt::Key_Slash},
        {"Ctrl+\\ goes a word part right", ctrl | Qt::Key_Backslash},
        {"Ctrl+Shift+/ selects a word part left", ctrl | shift | Qt::Key_Slash},
        {"Ctrl+Shift+\\ selects a word part right", ctrl | shift | Qt::Key_Backslash},
        {"Alt+Backspace undoes", alt | Qt::Key_Backspace},
        {"Alt+Shift+Backspace undoes", alt | shift | Qt::Key_Backspace},
        {"Insert turns on overtype", QKeyCombination(Qt::Key_Insert)},
        {"Ctrl+Shift+Backspace deletes to the line start", ctrl | shift | Qt::Key_Backspace},
        {"Ctrl+Shift+Delete deletes to the line end", ctrl | shift | Qt::Key_Delete},
        {"Ctrl+keypad + types a plus", ctrl | keypad | Qt::Key_Plus},
        {"Ctrl+keypad - types a minus", ctrl | keypad | Qt::Key_Minus},
        {"Ctrl+keypad / types a slash", ctrl | keypad | Qt::Key_Slash},
        {"Alt+Shift+Up selects a column", alt | shift | Qt::Key_Up},
        {"Alt+Shift+Down selects a column", alt | shift | Qt::Key_Down},
        {"Alt+Shift+Left selects a column", alt | shift | Qt::Key_Left},
        {"Alt+Shift+Right selects a column", alt | shift | Qt::Key_Right},
        {"Alt+Shift+Home selects a column", alt | shift | Qt::Key_Home},
        {"Alt+Shift+End selects a column", alt | shift | Qt::Key_End},
        {"Alt+Shift+PageUp selects a column", alt | shift | Qt::Key_PageUp},
        {"Alt+Shift+PageDown selects a column", alt | shift | Qt::Key_PageDown},
    };
    static_assert(std::size(keys) == 31);
    for (const auto& [name, key] : keys) {
        QTest::addRow("%s", name) << key << false;
        QTest::addRow("%s, selected", name) << key << true;
    }
}

void TestListMemo::noEditorKeys()
{
    QFETCH(QKeyCombination, key);
    QFETCH(bool, selected);
    // The key does on the memo what it does on Memo_Log's kind of box.
    QString texts[2];
    std::pair<int, int> selections[2];
    int i = 0;
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
        // Typed, so that there is an edit that an undo key could take back.
        box->setFocus();
        QTest::keyClicks(box, u"aB.example"_qs);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, u"cDd.example"_qs);
        QTest::keyClick(box, Qt::Key_Home);
        QTest::keyClick(box, Qt::Key_Right);
        if (selected) {
            QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
            QTest::keyClick(box, Qt::Key_Right, Qt::ShiftModifier);
        }
        QTest::keyClick(box, key.key(), key.keyboardModifiers());
        QAccessibleTextInterface* iface = textOf(box);
        int start = 0, end = 0;
        iface->selection(0, &start, &end);
        selections[i] = {start == end ? iface->cursorPosition() : start, end};
        // Typing still inserts, or replaces what is selected.
        QTest::keyClick(box, Qt::Key_X);
        texts[i++] = box == m_memo ? m_memo->toPlainText() : m_plain->toPlainText();
    }
    QCOMPARE(selections[0], selections[1]);
    QCOMPARE(texts[0], texts[1]);
}

void TestListMemo::keysAsMemoLog_data()
{
    // A text, where the caret starts, and keys pressed one after the other: after each key both
    // boxes hold the same text, caret and selection.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("keys");
    const QString wrapped = u"x.example\n"_qs + QStringList(12, u"alpha-beta.example"_qs).join(u' ') +
                            u"\nshort\n"_qs + QString(90, u'w') + u"\nend"_qs;
    const QString moves = u"right,right,down,down,down,end,up,up,home,ctrl+right,ctrl+right,ctrl+left,"
                          u"down,end,down,down,ctrl+end,up,ctrl+home"_qs;
    QTest::newRow("moves on wrapped rows") << wrapped << 0 << moves;
    QTest::newRow("moves keep their x") << u"a.very.long.example\nab\n\na.very.long.example"_qs << 14
                                        << u"down,down,down,up,up,up,right,down"_qs;
    QTest::newRow("selecting moves") << wrapped << 3
                                     << u"shift+right,shift+down,shift+down,shift+end,shift+ctrl+right,"
                                        u"shift+up,shift+home,shift+ctrl+end,shift+ctrl+home,left,right"_qs;
    QTest::newRow("pages") << (QStringList(60, u"line.example"_qs).join(u'\n') + u'\n' + wrapped) << 5
                           << u"pagedown,pagedown,pageup,shift+pagedown,pagedown,pagedown,pagedown,pageup,"
                              u"shift+pageup,pageup,pageup,pageup"_qs;
    QTest::newRow("cjk and surrogates") << u"中文.例子\na😀b\u0301c\n😀😀"_qs << 0
                                        << u"right,right,right,ctrl+right,down,right,right,right,right,"
                                           u"backspace,delete,left,delete,down,end,backspace,backspace"_qs;
    QTest::newRow("right to left") << u"abc\nשלום עולם\nxyz"_qs << 4
                                   << u"right,right,left,ctrl+right,ctrl+left,end,home,down,up"_qs;
    QTest::newRow("deleting words and lines")
        << u"one.example two-three\n\nfour"_qs << 4
        << u"ctrl+delete,ctrl+delete,ctrl+backspace,end,ctrl+backspace,delete,backspace,backspace"_qs;
    QTest::newRow("typing, breaks and tabs")
        << u"a\nb"_qs << 1 << u"x,return,y,tab,shift+return,z,shift+left,shift+left,x"_qs;
    QTest::newRow("over a selection")
        << u"a.example\nb.example"_qs << 2 << u"shift+down,x,shift+ctrl+left,backspace,ctrl+a,delete,q"_qs;
    QTest::newRow("at the ends") << u"ab\n"_qs << 0
                                 << u"left,up,backspace,ctrl+end,right,down,delete,return,backspace"_qs;
    // A line takes its direction from its first strong character, one inside an isolate too.
    QTest::newRow("isolates") << u"\u2066abc\u2069 שלום\n\u2067שלום\u2069 abc\nnext"_qs << 0
                              << u"end,left,left,right,home,right,down,end,left,left,home,right,"
                                 u"ctrl+right,ctrl+left,shift+left"_qs;
    // Keys that only some platforms bind: Ctrl+K, Ctrl+E, Ctrl+D, Ctrl+U, Ctrl+Shift+A, the Insert
    // and Delete pairs, Ctrl+Y and Ctrl+Shift+Z, and the Sun keyboard's keys; at the ends of lines
    // and on an empty one.
    QTest::newRow("keys of some platforms")
        << u"abc.example\n\nd.example\nlast"_qs << 3
        << u"ctrl+k,end,ctrl+k,ctrl+k,down,ctrl+k,down,ctrl+e,left,ctrl+k,home,ctrl+d,ctrl+u,"
           u"shift+ctrl+a,shift+right,ctrl+insert,shift+insert,shift+delete,ctrl+y,ctrl+z,"
           u"shift+ctrl+z,shift+ctrl+insert,f14,f16,f18,f20,ctrl+end,ctrl+k"_qs;
    // The view follows the caret: the caret's row comes wholly into view.
    const QString thirty = QStringList(30, u"row.example"_qs).join(u'\n');
    QTest::newRow("down past the bottom")
        << thirty << 0 << u"down,down,down,down,down,down,down,down,down,down,down,down,down,down,down"_qs;
    QTest::newRow("ctrl+end and back")
        << thirty << 0 << u"ctrl+end,ctrl+home,ctrl+end,up,up,pageup,ctrl+end"_qs;
    QTest::newRow("typing at the end")
        << thirty << 0 << u"ctrl+end,return,x,return,y,return,return,backspace,z"_qs;
    QTest::newRow("wrapped rows at the bottom")
        << (QStringList(14, u"row.example"_qs).join(u'\n') + u'\n' + QString(90, u'w') + u"\nend"_qs) << 0
        << u"ctrl+end,up,up,up,ctrl+home,down,down,down,down,down,down,down,down,down,down,down,down,"
           u"down,down,down,down,end"_qs;
}

void TestListMemo::keysAsMemoLog()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(QString, keys);
    m_memo->setTabChangesFocus(false);
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    layOutEveryLine(m_plain);
    // What the paste keys bring in.
    QGuiApplication::clipboard()->setText(u"clip.example\npaste.example"_qs);
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)})
        textOf(box)->setCursorPosition(start);
    int pressed = 0;
    for (const QString& key : keys.split(u',')) {
        const QKeyCombination combination = keyNamed(key);
        QString states[2];
        int i = 0;
        for (QAbstractScrollArea* box :
             {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
            box->setFocus();
            QTest::keyClick(box, combination.key(), combination.keyboardModifiers());
            states[i++] = stateOf(box);
        }
        QVERIFY2(states[0] == states[1],
                 qPrintable(u"after key %1 (%2): %3\nagainst %4"_qs.arg(
                     QString::number(++pressed), key, states[0].left(90), states[1].left(90))));
    }
}

void TestListMemo::ctrlK_data()
{
    // Ctrl+K deletes to the end of the line where the key bindings are X11's, and there only; at
    // the end of a line and on an empty line it deletes nothing, as in Memo_Log, rather than join
    // two domains. With the offscreen platform's bindings (Windows') it is no key of a text box.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    QTest::addColumn<QString>("x11"); // the text after Ctrl+K with X11's bindings
    QTest::addColumn<int>("x11Caret");
    QTest::newRow("inside a line") << u"abc.example\nd.example"_qs << 3 << 3 << u"abc\nd.example"_qs << 3;
    QTest::newRow("before the last character") << u"abc\nd"_qs << 2 << 2 << u"ab\nd"_qs << 2;
    QTest::newRow("at the end of a line") << u"abc\nd"_qs << 3 << 3 << u"abc\nd"_qs << 3;
    QTest::newRow("on an empty line") << u"a\n\nb"_qs << 2 << 2 << u"a\n\nb"_qs << 2;
    QTest::newRow("at the end of the text") << u"a\nbc"_qs << 4 << 4 << u"a\nbc"_qs << 4;
    QTest::newRow("before the last character of the text") << u"a\nbc"_qs << 3 << 3 << u"a\nb"_qs << 3;
    QTest::newRow("at the start of a line") << u"a\nbc\nd"_qs << 2 << 2 << u"a\n\nd"_qs << 2;
    QTest::newRow("a selection reaching across lines")
        << u"abc.example\nd\ne"_qs << 1 << 13 << u"a\ne"_qs << 1;
    QTest::newRow("a selection ending at a line's end") << u"abc\nd"_qs << 1 << 3 << u"a\nd"_qs << 1;
}

void TestListMemo::ctrlK()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    QFETCH(QString, x11);
    QFETCH(int, x11Caret);
    const QString expected = keybindings::x11() ? x11 : text;
    const int expectedCaret = keybindings::x11() ? x11Caret : caret;
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        box->setFocus();
        textOf(box)->setSelection(0, anchor, caret);
        QTest::keyClick(box, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(QAccessible::queryAccessibleInterface(box)->text(QAccessible::Value), expected);
        QCOMPARE(textOf(box)->cursorPosition(), expectedCaret);
    }
    QCOMPARE(stateOf(m_memo), stateOf(m_plain));
    QCOMPARE(m_memo->LinesCount(), int(expected.count(u'\n')) + 1);
}

void TestListMemo::followCaretAsMemoLog_data()
{
    // Edits that add rows, and selections dragged out of the box, after which the view follows the
    // caret as Memo_Log's does: the text, what the clipboard holds, and the steps (keys as in
    // keysAsMemoLog, or "paste", "undo", "redo", "drop" of the clipboard at the caret, "commit" of
    // an input method's word, "drag down" and "drag up" from the caret out of the box, "type" a
    // line and Enter).
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("steps");
    QTest::newRow("100 lines pasted, then ctrl+end")
        << QString() << numbered(100) << u"paste,ctrl+home,ctrl+end"_qs;
    QTest::newRow("60 lines pasted into an empty list") << QString() << numbered(60) << u"paste"_qs;
    QTest::newRow("select all, delete, undo")
        << numbered(60) << QString() << u"ctrl+end,ctrl+a,delete,undo,ctrl+home,redo,undo"_qs;
    QTest::newRow("a paste in the middle")
        << numbered(60) << numbered(30) << u"ctrl+home,down,paste,undo,redo"_qs;
    QTest::newRow("a paste of one long line")
        << numbered(10) << QStringList(40, u"long.example"_qs).join(u' ') << u"ctrl+end,paste,undo"_qs;
    QTest::newRow("a drop of many lines") << numbered(8) << numbered(40) << u"ctrl+end,drop,undo"_qs;
    QTest::newRow("a selection dragged out of the bottom")
        << numbered(60) << QString() << u"down,drag down,right,drag down"_qs;
    QTest::newRow("a selection dragged out of the top")
        << numbered(60) << QString() << u"ctrl+end,up,drag up,left,drag up"_qs;
    QTest::newRow("the selection dragged out of the box")
        << numbered(60) << QString()
        << u"down,drag down,drag down again,ctrl+end,up,drag up,drag up again"_qs;
    QTest::newRow("words of an input method at the end")
        << numbered(12) << QString() << u"ctrl+end,return,commit,return,commit,return,commit"_qs;
    QTest::newRow("typing line after line")
        << QString() << QString() << QStringList(30, u"type"_qs).join(u',');
}

void TestListMemo::followCaretAsMemoLog()
{
    QFETCH(QString, text);
    QFETCH(QString, clipboard);
    QFETCH(QString, steps);
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    layOutEveryLine(m_plain);
    QGuiApplication::clipboard()->setText(clipboard);
    int typed = 0;
    for (const QString& step : steps.split(u',')) {
        QString states[2];
        int i = 0;
        for (QAbstractScrollArea* box :
             {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
            box->setFocus();
            QWidget* viewport = box->viewport();
            const QPoint caret = box == m_memo ? m_memo->cursorRect(m_memo->cursorOffset()).center()
                                               : m_plain->cursorRect().center();
            if (step == u"paste") {
                QTest::keySequence(box, QKeySequence::Paste);
            } else if (step == u"undo") {
                QTest::keySequence(box, QKeySequence::Undo);
            } else if (step == u"redo") {
                QTest::keySequence(box, QKeySequence::Redo);
            } else if (step == u"drop") {
                const QMimeData* data = QGuiApplication::clipboard()->mimeData();
                QDragEnterEvent enter(caret, Qt::CopyAction, data, Qt::LeftButton, {});
                QCoreApplication::sendEvent(viewport, &enter);
                QDragMoveEvent move(caret, Qt::CopyAction, data, Qt::LeftButton, {});
                QCoreApplication::sendEvent(viewport, &move);
                QDropEvent drop(caret, Qt::CopyAction, data, Qt::LeftButton, {});
                QCoreApplication::sendEvent(viewport, &drop);
            } else if (step == u"commit") {
                QInputMethodEvent preedit(u"zhong"_qs, {});
                QCoreApplication::sendEvent(box, &preedit);
                QInputMethodEvent commit;
                commit.setCommitString(u"中文.example"_qs);
                QCoreApplication::sendEvent(box, &commit);
            } else if (step.startsWith(u"drag ")) {
                // Pressed at the caret, moved out of the box and released there at once, before
                // any scrolling along ("drag ... again": on the selection, which drags it).
                const QPoint out(caret.x(), step.startsWith(u"drag down") ? viewport->height() + 30 : -30);
                for (const auto& [type, at] :
                     {std::pair(QEvent::MouseButtonPress, caret), std::pair(QEvent::MouseMove, out),
                      std::pair(QEvent::MouseButtonRelease, out)}) {
                    QMouseEvent event(type, at, viewport->mapToGlobal(at),
                                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
                    QCoreApplication::sendEvent(viewport, &event);
                }
            } else if (step == u"type") {
                QTest::keyClicks(box, u"line%1.example"_qs.arg(typed));
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                const QKeyCombination key = keyNamed(step);
                QTest::keyClick(box, key.key(), key.keyboardModifiers());
            }
            states[i++] = stateOf(box);
        }
        QVERIFY2(states[0] == states[1], qPrintable(u"after %1: %2\nagainst %3"_qs.arg(
                                             step, states[0].left(90), states[1].left(90))));
        // The line being typed is never cut off at the bottom.
        if (step == u"type") {
            ++typed;
            QVERIFY2(caretRowShown(m_memo), qPrintable(u"after %1 lines"_qs.arg(typed)));
        }
    }
}

void TestListMemo::followCaretInTallBox()
{
    // A box that shows more lines than the list keeps laid out at once: bringing the caret into
    // view lays out every line above it on the page.
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)})
        box->resize(240, 1800);
    const QString text =
        numbered(400) + u'\n' + QStringList(40, u"wrapped.example"_qs).join(u' ') + u'\n' + numbered(10);
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    layOutEveryLine(m_plain);
    // Up from the end climbs into the rows of the wrapped line.
    const QStringList steps = QStringList{u"ctrl+end"_qs, u"ctrl+home"_qs, u"pagedown"_qs, u"ctrl+end"_qs} +
                              QStringList(14, u"up"_qs) + QStringList{u"ctrl+home"_qs, u"ctrl+end"_qs};
    for (const QString& step : steps) {
        QString states[2];
        int i = 0;
        for (QAbstractScrollArea* box :
             {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
            box->setFocus();
            const QKeyCombination key = keyNamed(step);
            QTest::keyClick(box, key.key(), key.keyboardModifiers());
            states[i++] = stateOf(box);
        }
        QVERIFY2(states[0] == states[1], qPrintable(u"after %1: %2\nagainst %3"_qs.arg(
                                             step, states[0].left(90), states[1].left(90))));
    }
}

void TestListMemo::scrollBarAsMemoLog()
{
    // A click in the scroll bar's track moves the view by what fits in it, as Memo_Log's does (the
    // first row not wholly in view goes to the top), and leaves the caret; an arrow moves one row.
    const QString text =
        numbered(40) + u'\n' + QStringList(20, u"wrapped.example"_qs).join(u' ') + u'\n' + numbered(40);
    m_memo->setPlainText(text);
    m_plain->setPlainText(text);
    layOutEveryLine(m_plain);
    const auto pointIn = [](QScrollBar* bar, QStyle::SubControl part) {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
    };
    const std::pair<const char*, QStyle::SubControl> clicks[] = {
        {"below the handle", QStyle::SC_ScrollBarAddPage}, {"below the handle", QStyle::SC_ScrollBarAddPage},
        {"below the handle", QStyle::SC_ScrollBarAddPage}, {"above the handle", QStyle::SC_ScrollBarSubPage},
        {"the down arrow", QStyle::SC_ScrollBarAddLine},   {"below the handle", QStyle::SC_ScrollBarAddPage},
        {"above the handle", QStyle::SC_ScrollBarSubPage}, {"the up arrow", QStyle::SC_ScrollBarSubLine},
        {"above the handle", QStyle::SC_ScrollBarSubPage}, {"above the handle", QStyle::SC_ScrollBarSubPage}};
    int moved = 0;
    for (const auto& [where, part] : clicks) {
        QString states[2];
        int i = 0;
        for (QAbstractScrollArea* box :
             {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
            QScrollBar* bar = box->verticalScrollBar();
            const int before = bar->value();
            QTest::mouseClick(bar, Qt::LeftButton, {}, pointIn(bar, part));
            moved += bar->value() != before;
            states[i++] = stateOf(box);
        }
        QVERIFY2(states[0] == states[1],
                 qPrintable(u"click %1: %2\nagainst %3"_qs.arg(QString::fromLatin1(where), states[0].left(60),
                                                               states[1].left(60))));
    }
    QCOMPARE(moved, 2 * int(std::size(clicks)));
}

void TestListMemo::accessibleCaretAsMemoLog()
{
    // A caret or selection that a screen reader sets is brought into view, as in Memo_Log.
    m_memo->setPlainText(numbered(100));
    m_plain->setPlainText(numbered(100));
    const std::pair<int, int> selections[] = {{300, 300}, {10, 200}, {500, 20}, {0, 0}, {640, 640}};
    for (const auto& [anchor, caret] : selections) {
        for (QAbstractScrollArea* box :
             {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
            if (anchor == caret)
                textOf(box)->setCursorPosition(caret);
            else
                textOf(box)->setSelection(0, anchor, caret);
        }
        QCOMPARE(stateOf(m_memo), stateOf(m_plain));
    }
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        textOf(box)->setSelection(0, 640, 0);
        box->verticalScrollBar()->setValue(60);
        textOf(box)->removeSelection(0);
    }
    QCOMPARE(stateOf(m_memo), stateOf(m_plain));
}

void TestListMemo::undoAsMemoLog_data()
{
    // Edits, then undo and redo: the steps they take back are those of Memo_Log's kind of box.
    QTest::addColumn<QString>("keys");
    QTest::newRow("typing is one step") << u"a,b,c,undo,redo,undo"_qs;
    QTest::newRow("a line break parts typing") << u"a,b,return,c,d,undo,undo,undo,redo"_qs;
    QTest::newRow("backspaces are one step") << u"a,b,c,d,left,backspace,backspace,undo,redo"_qs;
    QTest::newRow("deletes are one step") << u"a,b,c,d,home,delete,delete,undo,undo"_qs;
    QTest::newRow("backspace then typing") << u"a,b,backspace,c,undo,undo,redo"_qs;
    QTest::newRow("typing over a selection") << u"a,b,c,shift+left,shift+left,x,y,undo,undo"_qs;
    QTest::newRow("moving parts nothing") << u"a,b,left,right,c,undo"_qs;
    QTest::newRow("typing elsewhere parts typing") << u"a,b,home,c,undo,redo,undo,undo"_qs;
    QTest::newRow("undo, then new typing drops redo") << u"a,b,undo,x,redo,undo"_qs;
    QTest::newRow("a selection cut") << u"a,b,c,shift+home,cut,undo,redo"_qs;
    QTest::newRow("backspace over a break") << u"a,return,b,home,backspace,backspace,undo,undo"_qs;
}

void TestListMemo::undoAsMemoLog()
{
    QFETCH(QString, keys);
    m_memo->setPlainText(u"start\n"_qs);
    m_plain->setPlainText(u"start\n"_qs);
    for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)})
        textOf(box)->setCursorPosition(6);
    for (const QString& key : keys.split(u',')) {
        QString states[2];
        int i = 0;
        for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
            box->setFocus();
            if (key == u"undo")
                QTest::keySequence(box, QKeySequence::Undo);
            else if (key == u"redo")
                QTest::keySequence(box, QKeySequence::Redo);
            else if (key == u"cut")
                QTest::keySequence(box, QKeySequence::Cut);
            else if (key == u"return")
                QTest::keyClick(box, Qt::Key_Return);
            else if (key == u"backspace")
                QTest::keyClick(box, Qt::Key_Backspace);
            else if (key == u"delete")
                QTest::keyClick(box, Qt::Key_Delete);
            else if (key == u"left" || key == u"right" || key == u"home")
                QTest::keyClick(box, key == u"left"    ? Qt::Key_Left
                                     : key == u"right" ? Qt::Key_Right
                                                       : Qt::Key_Home);
            else if (key == u"shift+left" || key == u"shift+home")
                QTest::keyClick(box, key == u"shift+left" ? Qt::Key_Left : Qt::Key_Home, Qt::ShiftModifier);
            else
                QTest::keyClicks(box, key);
            states[i++] = stateOf(static_cast<QAbstractScrollArea*>(box));
        }
        QVERIFY2(states[0] == states[1],
                 qPrintable(u"after %1: %2 against %3"_qs.arg(key, states[0], states[1])));
    }
}

void TestListMemo::dropAsMemoLog()
{
    // Text dropped from another program goes in where it is dropped, its breaks made real ones, as
    // one step to undo; a drag of something that is not text is refused.
    QString texts[2];
    int i = 0;
    for (QAbstractScrollArea* box :
         {static_cast<QAbstractScrollArea*>(m_memo), static_cast<QAbstractScrollArea*>(m_plain)}) {
        const QString text = u"a.example\nb.example"_qs;
        if (box == m_memo)
            m_memo->setPlainText(text);
        else
            m_plain->setPlainText(text);
        const QPoint at = box == m_memo ? m_memo->cursorRect(12).center() : [this] {
            QTextCursor c(m_plain->document());
            c.setPosition(12);
            return m_plain->cursorRect(c).center();
        }();
        QMimeData image;
        image.setImageData(QImage(4, 4, QImage::Format_RGB32));
        QDragEnterEvent refused(at, Qt::CopyAction, &image, Qt::LeftButton, {});
        QCoreApplication::sendEvent(box->viewport(), &refused);
        QVERIFY(!refused.isAccepted());
        QMimeData data;
        data.setText(u"x.example\r\ny.example\rz"_qs);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(box->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(box->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(box->viewport(), &drop);
        QVERIFY(drop.isAccepted());
        texts[i] = box == m_memo ? m_memo->toPlainText() : m_plain->toPlainText();
        box->setFocus();
        QTest::keySequence(box, QKeySequence::Undo);
        QCOMPARE(box == m_memo ? m_memo->toPlainText() : m_plain->toPlainText(), text);
        ++i;
    }
    QCOMPARE(texts[0], texts[1]);
    QCOMPARE(texts[0], u"a.example\nb.x.example\ny.example\nzexample"_qs);
    QCOMPARE(m_memo->LinesCount(), 2);
}

void TestListMemo::randomKeysAsMemoLog_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QFont>("font");
    const QString few = u"www.example.com\n中国网站.cn\n"_qs + QString(70, u'q') + u"\na-b c\n\nz"_qs;
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
        QTest::addRow("seed %u", seed) << seed << few << QFont(u"Monospace"_qs, 10);
    // More lines than the box shows, so that the view scrolls along, in the window's font.
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << u"www.example%1.com"_qs.arg(i) << u"中国网站.cn"_qs << QString(40 + 3 * i, u'q');
    for (quint32 seed : {11u, 12u, 13u, 14u, 15u, 16u})
        QTest::addRow("seed %u, a long list", seed) << seed << many.join(u'\n') << songFont(15);
}

void TestListMemo::randomKeysAsMemoLog()
{
    // Long random runs of what a user types: after every key both boxes hold the same text, caret
    // and selection and show the same part of it, whatever the keys before it left behind.
    QFETCH(quint32, seed);
    QFETCH(QString, start);
    QFETCH(QFont, font);
    m_memo->setFont(font);
    m_plain->setFont(font);
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    m_memo->setTabChangesFocus(false);
    m_memo->setPlainText(start);
    m_plain->setPlainText(start);
    layOutEveryLine(m_plain);
    struct Key
    {
        Qt::Key key;
        QString text;
    };
    const Key keys[] = {{Qt::Key_Left, {}},       {Qt::Key_Right, {}},         {Qt::Key_Up, {}},
                        {Qt::Key_Down, {}},       {Qt::Key_Home, {}},          {Qt::Key_End, {}},
                        {Qt::Key_PageUp, {}},     {Qt::Key_PageDown, {}},      {Qt::Key_Backspace, {}},
                        {Qt::Key_Delete, {}},     {Qt::Key_Return, {}},        {Qt::Key_Tab, {}},
                        {Qt::Key_A, u"a"_qs},     {Qt::Key_Minus, u"-"_qs},    {Qt::Key_Period, u"."_qs},
                        {Qt::Key_Space, u" "_qs}, {Qt::Key_unknown, u"中"_qs}, {Qt::Key_unknown, u"😀"_qs}};
    const Qt::KeyboardModifiers modifiers[] = {Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier,
                                               Qt::ControlModifier, Qt::ControlModifier | Qt::ShiftModifier};
    // The mouse at the same places in each box (they are drawn alike): one click, one with Shift, a
    // double click, a drag, the wheel; and an input method's word.
    QPoint point;
    QPoint other;
    const auto click = [&point, &other](QWidget* viewport, int kind) {
        if (kind == 4) {
            // A drag from one place to another, which selects (or moves a selection it starts on).
            QTest::mousePress(viewport, Qt::LeftButton, {}, point);
            QMouseEvent move(QEvent::MouseMove, other, viewport->mapToGlobal(other), Qt::NoButton,
                             Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &move);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, other);
            return;
        }
        if (kind == 5) {
            QWheelEvent wheel(point, viewport->mapToGlobal(point), {}, QPoint(0, point.y() < 90 ? 120 : -120),
                              Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            return;
        }
        if (kind == 6) {
            // An input method composes a word, then commits it.
            QInputMethodEvent preedit(u"zhong"_qs, {});
            QCoreApplication::sendEvent(viewport->parentWidget(), &preedit);
            QInputMethodEvent commit;
            commit.setCommitString(u"中"_qs);
            QCoreApplication::sendEvent(viewport->parentWidget(), &commit);
            return;
        }
        if (kind == 2) {
            QTest::mouseClick(viewport, Qt::LeftButton, Qt::ShiftModifier, point);
            return;
        }
        const QPoint global = viewport->mapToGlobal(point);
        for (QEvent::Type type :
             {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, global, Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
            QCoreApplication::sendEvent(viewport, &event);
            if (kind == 1 && type == QEvent::MouseButtonRelease)
                break;
        }
    };
    QStringList trace;
    for (int step = 0; step < 500; ++step) {
        point = QPoint(int(next() % 200), int(next() % 180));
        other = QPoint(int(next() % 200), int(next() % 180));
        const Key& key = keys[next() % std::size(keys)];
        Qt::KeyboardModifiers held =
            key.text.isEmpty() ? modifiers[next() % std::size(modifiers)] : Qt::NoModifier;
        // Shift+Enter ends a line here; Qt's box puts a line separator inside the line instead.
        if (key.key == Qt::Key_Return)
            held &= ~Qt::ShiftModifier;
        const int clipboard = int(next() % 40);
        static const char* const commands[] = {"copy",  "paste",       "cut",          "select all",
                                               "click", "shift+click", "double click", "drag",
                                               "wheel", "composition", "undo",         "redo"};
        const QString action =
            clipboard < 12 ? u"%1 at %2,%3 (to %4,%5)"_qs.arg(QString::fromLatin1(commands[clipboard]))
                                 .arg(point.x())
                                 .arg(point.y())
                                 .arg(other.x())
                                 .arg(other.y())
                           : QKeySequence(key.key | held).toString() + key.text;
        QString states[2];
        int i = 0;
        for (QWidget* box : {static_cast<QWidget*>(m_memo), static_cast<QWidget*>(m_plain)}) {
            box->setFocus();
            if (clipboard == 0)
                QTest::keySequence(box, QKeySequence::Copy);
            else if (clipboard == 1)
                QTest::keySequence(box, QKeySequence::Paste);
            else if (clipboard == 2)
                QTest::keySequence(box, QKeySequence::Cut);
            else if (clipboard == 3)
                QTest::keySequence(box, QKeySequence::SelectAll);
            else if (clipboard == 10)
                QTest::keySequence(box, QKeySequence::Undo);
            else if (clipboard == 11)
                QTest::keySequence(box, QKeySequence::Redo);
            else if (clipboard >= 4 && clipboard <= 9)
                click(static_cast<QAbstractScrollArea*>(box)->viewport(), clipboard - 3);
            else if (key.text.isEmpty())
                QTest::keyClick(box, key.key, held);
            else
                QTest::sendKeyEvent(QTest::Click, box, key.key, key.text, held);
            // What the step left for the event loop (a scroll bar shown or hidden for a new range)
            // is done before the next, as between a user's keys.
            QCoreApplication::processEvents();
            states[i++] = stateOf(static_cast<QAbstractScrollArea*>(box));
        }
        // Qt's box counts the rows of lines an edit took apart again only as it lays them out; until
        // then its scroll range is short or long, and its view no guide. Where that was so, the
        // ranges must agree once Qt's box has counted every line, and its view is put where the
        // list's is, for the steps that follow.
        QScrollBar* plainBar = m_plain->verticalScrollBar();
        const std::pair plainRange(plainBar->maximum(), plainBar->pageStep());
        layOutEveryLine(m_plain);
        // Its own fitting of the scroll bar to what it has counted, which an edit does not always
        // bring about.
        QVERIFY(QMetaObject::invokeMethod(m_plain, "_q_adjustScrollbars"));
        if (std::pair(plainBar->maximum(), plainBar->pageStep()) != plainRange) {
            static const QRegularExpression scroll(u"scroll [0-9]+ of [0-9]+"_qs);
            for (QString& state : states)
                state.replace(scroll, u"scroll (Qt's box still counting)"_qs);
            QCOMPARE(plainBar->maximum(), m_memo->verticalScrollBar()->maximum());
            plainBar->setValue(m_memo->verticalScrollBar()->value());
        }
        // What led there, for finding the fault.
        trace << u"%1: %2 -> %3"_qs.arg(step).arg(action, states[1].section(u", text"_qs, 0, 0));
        QVERIFY2(states[0] == states[1],
                 qPrintable(u"step %1 (%2): %3\nagainst %4\nafter %5"_qs.arg(step).arg(
                     action, states[0], states[1],
                     trace.mid(std::max<qsizetype>(0, trace.size() - 8)).join(u"\n"_qs))));
        const QString text = m_memo->toPlainText();
        QCOMPARE(m_memo->LinesCount(),
                 int(text.count(u'\n')) + (text.isEmpty() || text.endsWith(u'\n') ? 0 : 1));
    }
}

int main(int argc, char** argv)
{
    TestApplication app(argc, argv);
    keybindings::applyFromEnvironment();
    TestListMemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_listmemo.moc"
