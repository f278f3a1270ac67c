// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/widget/accessibility.h"
#include "textview/widget/listmemo.h"

#include <QAccessibleWidget>
#include <QTextCursor>
#include <QTextDocument>

namespace {
// What Qt's own text boxes offer assistive technology, over the memo's UTF-16 offsets.
class ListMemoAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    // Offsets pass unchanged between Qt's interface and the memo, whose text methods use the same
    // UTF-16 positions. What is added here is the translation to screen coordinates, Qt's rules
    // for offsets out of range, and the search for boundaries.
    explicit ListMemoAccessible(TListMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    // The two text interfaces are separate base classes at different addresses within the object.
    // As the result is a void pointer, each must be cast to its own base first, or the caller
    // would use the wrong part.
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        s.editable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        // The value is the whole text; name, description and the rest come from the base class.
        if (t == QAccessible::Value)
            return memo()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value)
            memo()->setPlainText(text);
        else
            QAccessibleWidget::setText(t, text);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // The memo has one selection at most, numbered 0. For another index, or when nothing is
        // selected, both offsets stay at the 0 set above.
        const auto [start, end] = memo()->selectionOffsets();
        if (selectionIndex != 0 || start == end)
            return;
        *startOffset = start;
        *endOffset = end;
    }
    int selectionCount() const override
    {
        const auto [start, end] = memo()->selectionOffsets();
        return start == end ? 0 : 1;
    }
    // With room for a single selection, adding one replaces the one there is.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        // Anchor and caret are both put at the caret, so the selection goes and the caret stays.
        if (selectionIndex == 0)
            memo()->selectOffsets(memo()->cursorOffset(), memo()->cursorOffset());
    }
    // As Qt's text boxes set their cursor (QTextCursor::setPosition, then setTextCursor): a place
    // outside the text is ignored, each end of a selection on its own, and the caret is brought
    // into view all the same.
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        // Example in a text of 10 characters with anchor 2 and caret 4: asking for 50 to 7 ignores
        // the 50 and selects 2 to 7, while asking for 3 to 50 puts both ends at 3 and selects
        // nothing.
        int anchor = memo()->anchorOffset();
        int cursor = memo()->cursorOffset();
        if (inText(startOffset))
            anchor = cursor = startOffset;
        if (inText(endOffset))
            cursor = endOffset;
        memo()->selectOffsets(anchor, cursor);
    }
    int cursorPosition() const override { return memo()->cursorOffset(); }
    void setCursorPosition(int position) override
    {
        const int cursor = inText(position) ? position : memo()->cursorOffset();
        memo()->selectOffsets(cursor, cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        return memo()->textBetween(startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override
    {
        const auto around = boundaries(offset, boundaryType);
        // The unit before is the one found just ahead of the start of the unit at the offset. For
        // characters, offset 5 lies in 5 to 6, so the search goes on at 4. At the start of the
        // text, within() falls back to the offset and the first unit is returned again.
        return answer(boundaries(within(around.first - 1, offset), boundaryType), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override
    {
        const auto around = boundaries(offset, boundaryType);
        // A range's end is exclusive, so it is also where the next unit begins: for characters,
        // offset 5 gives 5 to 6 and the search goes on at 6.
        return answer(boundaries(within(around.second, offset), boundaryType), startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        return answer(boundaries(offset, boundaryType), startOffset, endOffset);
    }
    int characterCount() const override { return memo()->characterCount(); }
    QRect characterRect(int offset) const override
    {
        const QRect r = memo()->characterRect(offset);
        // The memo answers in viewport coordinates and assistive technology expects screen ones. A
        // null rectangle is passed on as it is, since moving it would make it look like a real
        // place.
        return r.isNull() ? r : QRect(memo()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return memo()->characterAt(memo()->viewport()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        memo()->scrollToOffsets(startIndex, endIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        // As Qt's text boxes answer for plain text: -2 asks at the caret, -1 and the end of the
        // text at its last character; the run is the line's text, or its break alone.
        const int count = characterCount();
        // The order of these steps matters: -2 becomes the caret first, and a caret at the end of
        // the text then becomes the last character. In an empty text that gives -1, which the next
        // check answers with -1 for both offsets and no attributes.
        if (offset == -2)
            offset = cursorPosition();
        if (offset == -1 || offset == count)
            offset = count - 1;
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return {};
        }
        // In "ab\ncd" the first line runs from 0 to 2. Offset 1 reports the run 0 to 2; offset 2
        // is the break itself and reports 2 to 3.
        const auto [lineStart, lineEnd] = memo()->lineOffsets(offset);
        *startOffset = offset < lineEnd ? lineStart : lineEnd;
        *endOffset = offset < lineEnd ? lineEnd : lineEnd + 1;
        return describeFormat(memo()->font(), memo()->isRightToLeftAt(offset));
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override
    {
        // Deleting and inserting are both replacements, by an empty text and of an empty range, so
        // the three edits share one path into the control.
        memo()->replaceOffsets(startOffset, endOffset, {});
    }
    void insertText(int offset, const QString& text) override
    {
        memo()->replaceOffsets(offset, offset, text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        memo()->replaceOffsets(startOffset, endOffset, text);
    }

private:
    TListMemo* memo() const { return static_cast<TListMemo*>(widget()); }
    // The end of the text counts as inside, because the caret can stand after the last character.
    bool inText(int offset) const { return offset >= 0 && offset <= characterCount(); }

    // The attributes Qt's text boxes give a run of plain text in `font`, in their words and order.
    static QString describeFormat(const QFont& font, bool rightToLeft)
    {
        QString family = font.families().value(0);
        // The backslash has to come first; later, it would double the backslashes put in front of
        // the other characters. A family named A;B becomes A\;B, so its semicolon does not end the
        // attribute.
        for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(special, QString(u'\\') + special);
        QString attributes;
        const auto add = [&attributes](const char* key, const QString& value) {
            attributes += QLatin1String(key) + u':' + value + u';';
        };
        if (!family.isEmpty())
            add("font-family", u'"' + family + u'"');
        if (const int size = int(font.pointSize()))
            add("font-size", QString::number(size) + u"pt"_qs);
        // There are just two words for the weight, so whatever is heavier than normal, medium
        // included, is reported as bold.
        add("font-weight", font.weight() > QFont::Normal ? u"bold"_qs : u"normal"_qs);
        add("font-style", font.style() == QFont::StyleItalic    ? u"italic"_qs
                          : font.style() == QFont::StyleOblique ? u"oblique"_qs
                                                                : u"normal"_qs);
        if (font.underline()) {
            add("text-underline-style", u"solid"_qs);
            add("text-underline-type", u"single"_qs);
        }
        if (rightToLeft)
            add("writing-mode", u"rl"_qs);
        add("text-position", u"baseline"_qs);
        add("text-align", u"left"_qs);
        return attributes;
    }

    // Word, sentence and line boundaries as Qt's text boxes find them, on the lines around the offset
    // alone: a text box's lines never join words or sentences across a break. A line boundary is
    // that of the screen row.
    std::pair<int, int> boundaries(int offset, QAccessible::TextBoundaryType type) const
    {
        const int count = memo()->characterCount();
        if (type == QAccessible::NoBoundary)
            return {0, count};
        if (offset < 0 || offset > count)
            return {-1, -1};
        if (type == QAccessible::LineBoundary)
            return memo()->screenRowOffsets(offset);
        int start = 0;
        QTextDocument lines;
        // The scratch document holds just the text around the offset, so positions shift by its
        // start. With start 100, offset 105 is position 5 there, and a word found at 4 to 8 is
        // returned as 104 to 108.
        lines.setPlainText(memo()->textAround(offset, &start));
        QTextCursor cursor(&lines);
        cursor.setPosition(offset - start);
        const QPair<int, int> found = QAccessible::qAccessibleTextBoundaryHelper(cursor, type);
        return {found.first + start, found.second + start};
    }

    // Qt's text boxes stay where they were when asked to step outside the text.
    int within(int offset, int otherwise) const
    {
        return offset >= 0 && offset <= characterCount() ? offset : otherwise;
    }

    QString answer(std::pair<int, int> range, int* startOffset, int* endOffset) const
    {
        *startOffset = range.first;
        *endOffset = range.second;
        // The offsets are written before this check, so the caller sees -1 for both along with the
        // empty text.
        if (range.first < 0)
            return {};
        return text(range.first, range.second);
    }
};

// Qt calls the factory with the object's class name and then those of its base classes, so a class
// derived from the memo is served too. Null lets Qt go on to other factories. Qt takes ownership
// of the interface returned.
QAccessibleInterface* listMemoAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TListMemo") && object && object->isWidgetType())
        return new ListMemoAccessible(static_cast<TListMemo*>(object));
    return nullptr;
}
} // namespace

namespace textview {

// May be called repeatedly: the static initializer runs once, so the factory is installed once. Qt
// keeps the interface it first makes for an object, so this should run before a memo is first
// asked for its own.
void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(listMemoAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace textview
