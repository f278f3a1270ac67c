// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The text of a multi-line box: UTF-16, lines joined by "\n" and no other break, with an index of
// where each line starts. A gap is kept at the place of the last edit, so that typing costs the same
// anywhere in a text of a million lines, and a whole text taken in keeps the caller's storage.
class TextBuffer
{
public:
    // What an edit did to the lines: line `firstLine` (the one the edit began in) and the
    // `removedBreaks` lines after it were replaced by `addedBreaks + 1` lines starting there.
    struct Change
    {
        int firstLine = 0;
        int removedBreaks = 0;
        int addedBreaks = 0;
    };

    // The largest text in UTF-16 units: offsets are ints, as in Qt's accessibility and input
    // method interfaces.
    static constexpr int maxSize = 0x7fffff00;

    TextBuffer();

    int size() const;
    bool isEmpty() const { return size() == 0; }
    // At least 1: an empty text is one empty line, and "a\n" is two lines, the last one empty.
    int lineCount() const;
    // `line` is clamped to 0..lineCount()-1.
    int lineStart(int line) const;
    // The offset of the line's break, or size() for the last line.
    int lineEnd(int line) const;
    int lineLength(int line) const { return lineEnd(line) - lineStart(line); }
    // The line that holds `offset`; an offset on a break belongs to the line the break ends.
    // Offsets outside 0..size() are clamped.
    int lineAt(int offset) const;
    // 0 outside 0..size()-1.
    char16_t at(int offset) const;
    // Units [from, from + length), clamped to the text.
    QString mid(int from, int length) const;
    // Line `index` without its break; empty outside 0..lineCount()-1.
    QString line(int index) const;
    QString toString() const;
    // Line `index` without its break, as a view into the text; where the gap parts the line it is
    // copied into `scratch` and the view is of that. Valid until the next edit.
    QStringView lineView(int index, QString& scratch) const;
    bool equals(QStringView text) const;

    // Takes `text` whole, sharing its storage; it holds no break but "\n". Throws std::bad_alloc
    // above maxSize.
    void setText(QString text);
    // Replaces units [from, from + length), clamped to the text, by `text` (no break but "\n").
    // Throws std::bad_alloc when the result would exceed maxSize or memory runs out, leaving the
    // text as it was.
    Change replace(int from, int length, QStringView text);

private:
    int gapLength() const { return m_gapEnd - m_gapStart; }
    // Copies text units [from, from + length) to `out`.
    void copyOut(int from, int length, QChar* out) const;
    // New storage with a gap of `gap` units at text offset `at`.
    void reallocate(int at, int gap);
    void moveGap(QChar* store, int to);

    // [text before the gap][gap][text after it]; the gap's content is undefined. Never above INT_MAX
    // units, so that storage offsets are ints too.
    QString m_store;
    int m_gapStart = 0;
    int m_gapEnd = 0;
    // The text offset where each line starts; the first is 0.
    std::vector<int> m_lineStarts{0};
};
