// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/listmemolayout.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QTextLine>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// Enough for the lines of a screen or two, and the caret's.
constexpr std::size_t cacheSize = 64;
// The most lines an edit puts in that are laid out at once when their rows cannot be counted.
constexpr int exactEditLines = 64;
} // namespace

// setFont() does the rest of the set-up and ends with a count of the whole text, so m_text and
// m_left have to be initialised before the body runs.
ListMemoLayout::ListMemoLayout(const TextBuffer& text, qreal left, const QFont& font)
    : m_text(text), m_left(left)
{
    setFont(font);
}

ListMemoLayout::~ListMemoLayout() = default;

// The metrics, the average advance and the row height come first, because countAll() measures with
// them. countAll() also drops the layouts made with the old font.
void ListMemoLayout::setFont(const QFont& font)
{
    m_font = font;
    m_metrics.emplace(font);
    m_averageAdvance = std::max(1.0, QFontMetricsF(font).averageCharWidth());
    // The row height is read from a real laid-out row, so it includes the leading just as the rows
    // made by layOut() do.
    QTextLayout probe(QStringLiteral("x"), font);
    layOut(probe);
    m_rowHeight = std::max(1.0, probe.lineAt(0).height());
    countAll();
}

// A width of 0 or less stands for no wrapping: layOut() then uses a practically endless line and
// guessRows() answers 1.
void ListMemoLayout::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    countAll();
}

void ListMemoLayout::textReset()
{
    // The index still has the old number of lines here. That does no harm: setRows() ignores a
    // line past its end, and countAll() rebuilds everything next.
    clearPreedit();
    countAll();
}

// Each replacement is one character for one, so positions in the shown text equal positions in the
// buffer's line. Left as it is, a line separator would make QTextLayout start a new row.
QString ListMemoLayout::shownText(QStringView line)
{
    QString shown = line.toString();
    for (QChar& c : shown) {
        if (c == QChar::LineSeparator)
            c = QChar(0x21B5); // ↵, Qt's own mark for a line separator
        else if (c == QChar::ParagraphSeparator)
            c = QChar(0x00B6); // ¶
    }
    return shown;
}

void ListMemoLayout::layOut(QTextLayout& layout) const
{
    // As QPlainTextDocumentLayout lays out a block of a document with the default text option.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(80);
    layout.setTextOption(option);
    const qreal width = m_width > 0 ? m_width : qreal(INT_MAX);
    qreal y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        line.setPosition(QPointF(m_left, y));
        y += line.height();
        // A negative leading lets rows overlap, and ceil() rounds it towards zero: with a height
        // of 20 and a leading of -1.5, the next row starts 19 below this one.
        if (line.leading() < 0)
            y += std::ceil(line.leading());
    }
    layout.endLayout();
}

// Takes exact counts: it clears the line's guess mark and lowers m_guesses with it. A guessed
// count must go straight to m_rows instead, or countSome() would never revisit the line.
void ListMemoLayout::setRows(int line, int rows)
{
    if (line < 0 || line >= int(m_guessed.size()))
        return;
    if (m_rows.rows(line) != rows) {
        m_rows.setRows(line, rows);
        m_rowsChanged = true;
    }
    if (m_guessed[line]) {
        m_guessed[line] = 0;
        --m_guesses;
    }
}

int ListMemoLayout::guessRows(QStringView line) const
{
    if (m_width <= 0)
        return 1;
    // 250 characters of average advance 8 in a width of 600 give 2000 / 600, rounded up to 4 rows.
    // An empty line still gets 1.
    return std::max(1, int(std::ceil(line.size() * m_averageAdvance / m_width)));
}

// Tries the cheap ways first: no wrapping, then the metrics, then either a real layout or a guess.
// It marks a guess but does not store it; the caller writes the result to m_rows.
int ListMemoLayout::countRows(int line, QString& scratch, bool exact)
{
    const QStringView text = m_text.lineView(line, scratch);
    if (m_width <= 0 && !text.contains(u'\t'))
        return 1;
    if (const int rows = m_metrics->rows(text, m_width); rows > 0)
        return rows;
    // layout() also caches the line and records its rows through setRows().
    if (exact)
        return layout(line).lineCount();
    // m_guesses must equal the number of marks in m_guessed, so a line already marked is not
    // counted twice.
    if (!m_guessed[line]) {
        m_guessed[line] = 1;
        ++m_guesses;
    }
    return guessRows(text);
}

// Lays out no line: those the metrics cannot count are guessed and left to countSome(), which
// keeps a change of width or font quick on a long text.
void ListMemoLayout::countAll()
{
    m_cache.clear();
    const int lines = m_text.lineCount();
    m_rows.reset(lines, 1);
    m_guessed.assign(std::size_t(lines), 0);
    m_guesses = 0;
    m_nextGuess = 0;
    QString scratch;
    for (int line = 0; line < lines; ++line) {
        const int rows = countRows(line, scratch, false);
        if (rows != 1)
            m_rows.setRows(line, rows);
    }
    m_rowsChanged = true;
}

void ListMemoLayout::textChanged(const TextBuffer::Change& change)
{
    const int first = change.firstLine;
    const int removed = change.removedBreaks + 1;
    const int added = change.addedBreaks + 1;
    // Laid-out lines after the edit keep their layouts under their new numbers.
    const int shift = added - removed;
    // Must come before the shift below, as this range is in the old numbering.
    forgetLines(first, first + removed - 1);
    for (Cached& c : m_cache) {
        if (c.line >= first + removed)
            c.line += shift;
    }
    if (m_preeditLine >= first + removed) {
        m_preeditLine += shift;
    } else if (m_preeditLine >= first) {
        // The composition's line was edited: the widget shows it again where it now belongs.
        m_preeditLine = -1;
        m_preeditText.clear();
        m_preeditFormats.clear();
    }

    const auto at = m_guessed.begin() + first;
    // The marks about to be erased leave the total first, while they can still be counted.
    m_guesses -= int(std::count(at, at + removed, quint8(1)));
    m_guessed.erase(at, at + removed);
    m_guessed.insert(m_guessed.begin() + first, std::size_t(added), 0);
    m_rows.replaceLines(first, removed, added, 1);
    m_nextGuess = std::min(m_nextGuess, first);
    // A keystroke's lines are laid out at once if they must be; a large paste's are guessed and
    // counted in idle time, as an import's are.
    const bool exact = added <= exactEditLines;
    QString scratch;
    for (int line = first; line < first + added; ++line) {
        const int rows = countRows(line, scratch, exact);
        // setRows() would clear the mark that countRows() has just set.
        if (m_guessed[line])
            m_rows.setRows(line, rows);
        else
            setRows(line, rows);
    }
    m_rowsChanged = true;
}

// The reference lasts until the line is forgotten or pushed out of the cache, which a later call
// for another line can do. Growth of m_cache does not move the layout itself, since it is held by
// pointer.
QTextLayout& ListMemoLayout::layout(int line)
{
    ++m_uses;
    for (Cached& c : m_cache) {
        if (c.line == line) {
            c.used = m_uses;
            return *c.layout;
        }
    }
    if (m_cache.size() >= cacheSize) {
        // Drops the layout whose last use is oldest, going by the m_uses stamp.
        m_cache.erase(std::min_element(m_cache.begin(), m_cache.end(),
                                       [](const Cached& a, const Cached& b) { return a.used < b.used; }));
    }
    QString scratch;
    auto layout = std::make_unique<QTextLayout>(shownText(m_text.lineView(line, scratch)), m_font);
    layout->setCacheEnabled(true);
    if (line == m_preeditLine) {
        layout->setPreeditArea(m_preeditPosition, m_preeditText);
        layout->setFormats(m_preeditFormats);
    }
    layOut(*layout);
    // A real layout settles the count, so merely showing a guessed line can change its rows and
    // shift the lines below it.
    setRows(line, layout->lineCount());
    m_cache.push_back({line, std::move(layout), m_uses});
    return *m_cache.back().layout;
}

qreal ListMemoLayout::height(int line)
{
    const QTextLayout& l = layout(line);
    if (l.lineCount() == 0)
        return 0;
    // As QPlainTextDocumentLayout measures a block: to the bottom of its last line.
    const QTextLine last = l.lineAt(l.lineCount() - 1);
    return last.y() + last.height();
}

// Both ends are included. The row counts stay as they are, so the caller has to see to a recount.
void ListMemoLayout::forgetLines(int first, int last)
{
    std::erase_if(m_cache, [&](const Cached& c) { return c.line >= first && c.line <= last; });
}

// A composition on another line is cleared first, so that line is recounted without it. The new
// one is stored before layout() runs, because layout() reads it from the members and records the
// rows it adds.
void ListMemoLayout::setPreedit(int line, int position, const QString& text, int cursor,
                                const QList<QTextLayout::FormatRange>& formats)
{
    if (m_preeditLine >= 0 && m_preeditLine != line)
        clearPreedit();
    m_preeditLine = line;
    m_preeditPosition = position;
    m_preeditCursor = cursor;
    m_preeditText = text;
    m_preeditFormats = formats;
    forgetLines(line, line);
    layout(line);
}

void ListMemoLayout::clearPreedit()
{
    if (m_preeditLine < 0)
        return;
    const int line = m_preeditLine;
    // Reset before the recount, or layout() would put the composition back into the line.
    m_preeditLine = -1;
    m_preeditText.clear();
    m_preeditFormats.clear();
    forgetLines(line, line);
    if (line < m_text.lineCount()) {
        QString scratch;
        setRows(line, countRows(line, scratch, true));
    }
}

std::optional<std::pair<int, int>> ListMemoLayout::preeditAt() const
{
    if (m_preeditLine < 0 || m_preeditText.isEmpty())
        return std::nullopt;
    return std::pair(m_preeditLine, m_preeditPosition);
}

// With the line at 100 and a composition of 2 characters at position 3, its cursor at 1, offset
// 102 gives 2, offset 103 gives 4 and offset 104 gives 6.
int ListMemoLayout::layoutPosition(int line, int offset) const
{
    int position = offset - m_text.lineStart(line);
    if (const auto preedit = preeditAt(); preedit && preedit->first == line) {
        if (position == preedit->second)
            position += m_preeditCursor;
        else if (position > preedit->second)
            position += int(m_preeditText.size());
    }
    return position;
}

// The way back from layoutPosition(): places inside the composition fall to where it stands. With
// 2 characters at position 3, positions 4 and 5 both give 3, and 6 gives 4.
int ListMemoLayout::textOffset(int line, int position) const
{
    if (const auto preedit = preeditAt(); preedit && preedit->first == line) {
        if (position >= preedit->second + m_preeditText.size())
            position -= int(m_preeditText.size());
        else if (position > preedit->second)
            position = preedit->second;
    }
    return std::min(m_text.lineStart(line) + position, m_text.lineEnd(line));
}

// Replaces guesses by exact counts and returns whether some remain. The clock is read after each
// line, so a call with guesses left settles at least one, and a very long line can overrun the
// budget.
bool ListMemoLayout::countSome(std::chrono::nanoseconds budget)
{
    QElapsedTimer clock;
    clock.start();
    const int lines = int(m_guessed.size());
    while (m_guesses > 0) {
        if (m_nextGuess >= lines)
            m_nextGuess = 0;
        const auto found = std::find(m_guessed.begin() + m_nextGuess, m_guessed.end(), quint8(1));
        // With m_guesses above 0, the marks left must lie before the starting point, so the search
        // wraps to the top and is sure to find one.
        if (found == m_guessed.end()) {
            m_nextGuess = 0;
            continue;
        }
        const int line = int(found - m_guessed.begin());
        m_nextGuess = line + 1;
        // A layout of its own, so that the lines on screen stay laid out.
        QString scratch;
        QTextLayout counted(shownText(m_text.lineView(line, scratch)), m_font);
        layOut(counted);
        setRows(line, counted.lineCount());
        if (clock.nsecsElapsed() >= budget.count())
            break;
    }
    return m_guesses > 0;
}
