// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/layout/wrapmetrics.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <utility>
#include <vector>

using rowwrap::AdvanceTable;
using rowwrap::Fixed;

namespace {

// QTextLine::setLineWidth() takes no more than QFIXED_MAX pixels.
constexpr qreal maxLineWidth = INT_MAX / 256;

Fixed toFixed(qreal pixels)
{
    return Fixed(pixels * 64);
}

// A text laid out by Qt on one line.
class OneLine
{
public:
    OneLine(const QString& text, const QFont& font) : m_layout(text, font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        m_layout.setTextOption(option);
        m_layout.beginLayout();
        m_line = m_layout.createLine();
        m_line.setLineWidth(maxLineWidth);
        m_layout.endLayout();
    }

    Fixed cursorX(int position) const { return Fixed(qRound(m_line.cursorToX(position) * 64)); }
    Fixed naturalWidth() const { return Fixed(qRound(m_line.naturalTextWidth() * 64)); }

    // The glyphs' x positions, left to right.
    std::vector<Fixed> glyphPositions() const
    {
        std::vector<Fixed> positions;
        for (const QGlyphRun& run : m_layout.glyphRuns()) {
            for (const QPointF& p : run.positions())
                positions.push_back(Fixed(qRound(p.x() * 64)));
        }
        std::sort(positions.begin(), positions.end());
        return positions;
    }

private:
    QTextLayout m_layout;
    QTextLine m_line;
};

// A character's advance alone, or `complex` when it draws past it or has none.
Fixed singleAdvance(const QFont& font, char16_t c)
{
    const OneLine line(QString(QChar(c)), font);
    const Fixed advance = line.cursorX(1);
    if (advance <= 0 || line.naturalWidth() > advance || QFontMetricsF(font).rightBearing(QChar(c)) < 0)
        return AdvanceTable::complex;
    return advance;
}

// The positions k of `text` where the glyph of text[k - 1], laid out with text[k] after it, does not
// advance as it does alone (kerning), or where the glyphs stop matching the characters one to one
// (a ligature; only the first such place, as the rest is shifted).
std::vector<qsizetype> misfits(const QString& text, const QFont& font, const AdvanceTable& advances)
{
    const OneLine line(text, font);
    const std::vector<Fixed> glyphs = line.glyphPositions();
    std::vector<qsizetype> found;
    const qsizetype size = text.size();
    if (size < 2)
        return found;
    Fixed x = 0;
    if (qsizetype(glyphs.size()) != size) {
        qsizetype k = 0;
        while (k < qsizetype(glyphs.size()) && k < size && glyphs[size_t(k)] == x)
            x += advances.advance(text[k++].unicode());
        found.push_back(std::clamp<qsizetype>(k, 1, size - 1));
        return found;
    }
    if (glyphs[0] != 0)
        found.push_back(1);
    for (qsizetype k = 1; k < size; ++k) {
        if (glyphs[size_t(k)] - glyphs[size_t(k - 1)] != advances.advance(text[k - 1].unicode()))
            found.push_back(k);
    }
    // The last glyph's own advance.
    if (line.cursorX(int(size)) - glyphs[size_t(size - 1)] != advances.advance(text[size - 1].unicode()))
        found.push_back(size - 1);
    return found;
}

// Every ordered pair of `chars` once, in texts of a few hundred characters that each start with
// `prefix`: a de Bruijn sequence of order 2 (the Lyndon words of length 1 and 2 in order), cut into
// pieces that overlap by one character. Short pieces keep each below Qt's longest script item (4096
// characters, and no shaping across items) and let a ligature, which hides what follows it in its
// text, hide little.
std::vector<QString> pairTexts(const QString& chars, const QString& prefix = {})
{
    QString sequence;
    sequence.reserve(chars.size() * chars.size() + 1);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        sequence += chars[i];
        for (qsizetype j = i + 1; j < chars.size(); ++j) {
            sequence += chars[i];
            sequence += chars[j];
        }
    }
    if (!chars.isEmpty())
        sequence += chars[0];
    constexpr qsizetype pieceLength = 256;
    std::vector<QString> texts;
    for (qsizetype from = 0; from + 1 < sequence.size(); from += pieceLength - 1)
        texts.push_back(prefix + sequence.mid(from, pieceLength));
    return texts;
}

// The ASCII characters whose advances are known and add up so far, all or only those of the Common
// script (digits, punctuation: Qt shapes them with their neighbours' script).
QString simpleAscii(const AdvanceTable& advances, bool commonOnly)
{
    QString chars;
    for (char16_t c = 0x21; c < 0x7F; ++c) {
        if (advances.advance(c) <= 0)
            continue;
        if (commonOnly && QChar::script(c) != QChar::Script_Common)
            continue;
        chars += QChar(c);
    }
    return chars;
}

} // namespace

WrapMetrics::WrapMetrics(const QFont& font) : m_font(font)
{
    measureAscii();
    findCombiningPairs();
}

int WrapMetrics::rows(QStringView line, qreal width)
{
    const Fixed fixedWidth = toFixed(std::clamp(width, -maxLineWidth, maxLineWidth));
    for (;;) {
        const rowwrap::Count count = m_counter.count(line, m_advances, fixedWidth);
        if (count.rows > 0 || count.unmeasured == 0)
            return count.rows;
        measureIdeograph(count.unmeasured);
    }
}

void WrapMetrics::measureAscii()
{
    for (char16_t c = 0x21; c < 0x7F; ++c)
        m_advances.setAdvance(c, singleAdvance(m_font, c));
}

// Kerning and ligatures show as glyphs that do not stand where the single advances put them. Each
// round lays out every ordered pair of the characters still simple, in a text with letters (a Latin
// script item) and, for digits and punctuation, in one without (a Common item); of the pairs that
// misfit, the character in most of them is marked complex until none is left, and the next round
// checks what remains.
void WrapMetrics::findCombiningPairs()
{
    for (;;) {
        std::set<std::pair<char16_t, char16_t>> pairs;
        for (bool commonOnly : {false, true}) {
            for (const QString& text : pairTexts(simpleAscii(m_advances, commonOnly))) {
                for (qsizetype k : misfits(text, m_font, m_advances)) {
                    const char16_t a = text[k - 1].unicode();
                    const char16_t b = text[k].unicode();
                    pairs.emplace(std::min(a, b), std::max(a, b));
                }
            }
        }
        if (pairs.empty())
            return;
        while (!pairs.empty()) {
            std::map<char16_t, int> counts;
            for (const auto& [a, b] : pairs) {
                ++counts[a];
                if (b != a)
                    ++counts[b];
            }
            const char16_t worst =
                std::max_element(counts.begin(), counts.end(), [](const auto& x, const auto& y) {
                    return x.second < y.second;
                })->first;
            m_advances.setAdvance(worst, AdvanceTable::complex);
            std::erase_if(pairs,
                          [worst](const auto& pair) { return pair.first == worst || pair.second == worst; });
        }
    }
}

void WrapMetrics::measureIdeograph(char16_t c)
{
    m_advances.setAdvance(c, singleAdvance(m_font, c));
    if (m_advances.advance(c) <= 0)
        return;
    if (!m_hanContextChecked) {
        m_hanContextChecked = true;
        // Digits and punctuation between ideographs, in pairs of their own.
        for (const QString& text : pairTexts(simpleAscii(m_advances, true), QString(QChar(c)))) {
            if (!misfits(text, m_font, m_advances).empty()) {
                m_hanContextAddsUp = false;
                break;
            }
        }
    }
    if (!m_hanContextAddsUp || !ideographAddsUp(c))
        m_advances.setAdvance(c, AdvanceTable::complex);
}

// The ideograph next to itself and before and after each digit and punctuation mark.
bool WrapMetrics::ideographAddsUp(char16_t ideograph) const
{
    QString text;
    for (QChar c : simpleAscii(m_advances, true)) {
        text += QChar(ideograph);
        text += c;
    }
    text += QChar(ideograph);
    text += QChar(ideograph);
    return misfits(text, m_font, m_advances).empty();
}
