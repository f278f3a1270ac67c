// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/model/textbuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <new>
#include <tuple>
#include <utility>

namespace {

// The least room a grown gap leaves, so that typing into a short text reallocates seldom too.
constexpr int minSpare = 4096;
// A gap that an edit leaves larger than this and than the text is given back.
constexpr int sparseGap = 1 << 16;

int spareFor(int size)
{
    return std::max(size / 8, minSpare);
}

// The part of [from, from + length) that lies in [0, size]: start and length.
std::pair<int, int> clampRange(int from, int length, int size)
{
    const qint64 start = std::clamp<qint64>(from, 0, size);
    const qint64 end = std::clamp<qint64>(qint64(from) + std::max(length, 0), start, size);
    return {int(start), int(end - start)};
}

// Adds `delta` to each; in groups of 8, which GCC vectorises at -O2 as well.
void shift(int* begin, int* end, int delta)
{
    for (; end - begin >= 8; begin += 8) {
        for (int i = 0; i < 8; ++i)
            begin[i] += delta;
    }
    for (; begin != end; ++begin)
        *begin += delta;
}

// One pass with Qt's vectorised search (counting the breaks first would cost more than the search).
std::vector<int> lineStartsOf(QStringView text)
{
    std::vector<int> starts{0};
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        starts.push_back(int(i + 1));
    // Growth by doubling may have left up to half of it unused.
    if (starts.capacity() - starts.size() > starts.size() / 8)
        starts.shrink_to_fit();
    return starts;
}

} // namespace

TextBuffer::TextBuffer() = default;

int TextBuffer::size() const
{
    return int(m_store.size()) - gapLength();
}

int TextBuffer::lineCount() const
{
    return int(m_lineStarts.size());
}

int TextBuffer::lineStart(int line) const
{
    return m_lineStarts[size_t(std::clamp(line, 0, lineCount() - 1))];
}

int TextBuffer::lineEnd(int line) const
{
    line = std::clamp(line, 0, lineCount() - 1);
    return line + 1 < lineCount() ? m_lineStarts[size_t(line) + 1] - 1 : size();
}

int TextBuffer::lineAt(int offset) const
{
    offset = std::clamp(offset, 0, size());
    return int(std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), offset) - m_lineStarts.begin()) - 1;
}

char16_t TextBuffer::at(int offset) const
{
    if (offset < 0 || offset >= size())
        return 0;
    return m_store.at(offset < m_gapStart ? offset : offset + gapLength()).unicode();
}

void TextBuffer::copyOut(int from, int length, QChar* out) const
{
    const QChar* const store = m_store.constData();
    const int before = std::clamp(m_gapStart - from, 0, length);
    if (before > 0)
        std::memcpy(out, store + from, size_t(before) * sizeof(QChar));
    if (length > before)
        std::memcpy(out + before, store + from + before + gapLength(),
                    size_t(length - before) * sizeof(QChar));
}

QString TextBuffer::mid(int from, int length) const
{
    std::tie(from, length) = clampRange(from, length, size());
    if (length == 0)
        return {};
    QString text(length, Qt::Uninitialized);
    copyOut(from, length, text.data());
    return text;
}

QString TextBuffer::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    return mid(lineStart(index), lineLength(index));
}

QString TextBuffer::toString() const
{
    // Without a gap the storage is the text: shared, not copied.
    if (gapLength() == 0)
        return m_store;
    return mid(0, size());
}

QStringView TextBuffer::lineView(int index, QString& scratch) const
{
    if (index < 0 || index >= lineCount())
        return {};
    const int start = lineStart(index);
    const int end = lineEnd(index);
    if (end <= m_gapStart)
        return QStringView(m_store.constData() + start, end - start);
    if (start >= m_gapStart)
        return QStringView(m_store.constData() + start + gapLength(), end - start);
    scratch.resize(end - start);
    copyOut(start, end - start, scratch.data());
    return scratch;
}

bool TextBuffer::equals(QStringView text) const
{
    if (text.size() != size())
        return false;
    const QStringView store(m_store);
    return store.first(m_gapStart) == text.first(m_gapStart) &&
           store.sliced(m_gapEnd) == text.sliced(m_gapStart);
}

void TextBuffer::setText(QString text)
{
    if (text.size() > maxSize)
        throw std::bad_alloc();
    Q_ASSERT(!text.contains(u'\r'));
    // The index first: should it fail, the text is still the old one.
    std::vector<int> starts = lineStartsOf(text);
    m_store = std::move(text);
    m_gapStart = m_gapEnd = int(m_store.size());
    m_lineStarts = std::move(starts);
}

void TextBuffer::reallocate(int at, int gap)
{
    const int total = size();
    const qsizetype storage = qsizetype(total) + gap;
    // Storage that no one shares grows in place: realloc() moves a large block's pages instead of
    // copying them. A failure throws before the storage changes.
    if (storage > m_store.size() && m_store.isDetached()) {
        m_store.reserve(storage);
        m_store.resize(storage);
        QChar* const store = m_store.data();
        moveGap(store, at);
        std::memmove(store + at + gap, store + m_gapEnd, size_t(total - at) * sizeof(QChar));
        m_gapEnd = at + gap;
        return;
    }
    QString store(qsizetype(total) + gap, Qt::Uninitialized);
    QChar* const out = store.data();
    copyOut(0, at, out);
    copyOut(at, total - at, out + at + gap);
    m_store.swap(store);
    m_gapStart = at;
    m_gapEnd = at + gap;
}

void TextBuffer::moveGap(QChar* store, int to)
{
    if (to < m_gapStart) {
        const int count = m_gapStart - to;
        std::memmove(store + m_gapEnd - count, store + to, size_t(count) * sizeof(QChar));
        m_gapStart -= count;
        m_gapEnd -= count;
    } else if (to > m_gapStart) {
        const int count = to - m_gapStart;
        std::memmove(store + m_gapStart, store + m_gapEnd, size_t(count) * sizeof(QChar));
        m_gapStart += count;
        m_gapEnd += count;
    }
}

TextBuffer::Change TextBuffer::replace(int from, int length, QStringView text)
{
    const int total = size();
    std::tie(from, length) = clampRange(from, length, total);
    if (qint64(total) - length + text.size() > maxSize)
        throw std::bad_alloc();
    Q_ASSERT(!text.contains(u'\r'));
    // A view into this very text (a line copied within it) would move under the edit.
    QString copy;
    const std::less<const QChar*> before;
    if (!text.isEmpty() && !before(text.data(), m_store.constData()) &&
        before(text.data(), m_store.constData() + m_store.size())) {
        copy = text.toString();
        text = copy;
    }
    const int inserted = int(text.size());
    const int growth = inserted - length;

    // Line starts in (from, from + length] follow a removed break.
    const auto starts = m_lineStarts.begin();
    const size_t first = size_t(std::upper_bound(starts, m_lineStarts.end(), from) - starts);
    const size_t last = size_t(std::upper_bound(starts + first, m_lineStarts.end(), from + length) - starts);
    Change change;
    change.firstLine = int(first) - 1;
    change.removedBreaks = int(last - first);
    change.addedBreaks = int(text.count(u'\n'));
    if (length == 0 && inserted == 0)
        return change;

    // What can fail comes first, so that a failure leaves the text as it was: room in the storage
    // (or a copy of it, if it is shared), then in the index.
    if (growth > gapLength()) {
        // Growing by a share of the size keeps typing amortised O(1).
        const qint64 wanted = qint64(growth) + spareFor(total);
        reallocate(from, int(std::min(wanted, qint64(INT_MAX) - total)));
    }
    QChar* const store = m_store.data();
    const size_t lines = m_lineStarts.size() - size_t(change.removedBreaks) + size_t(change.addedBreaks);
    if (lines > m_lineStarts.capacity())
        m_lineStarts.reserve(std::max(lines, m_lineStarts.capacity() + m_lineStarts.capacity() / 2));

    moveGap(store, from);
    m_gapEnd += length;
    if (inserted > 0)
        std::memcpy(store + m_gapStart, text.data(), size_t(inserted) * sizeof(QChar));
    m_gapStart += inserted;

    // Within the reserved capacity: nothing below allocates.
    if (change.addedBreaks > change.removedBreaks)
        m_lineStarts.insert(m_lineStarts.begin() + qsizetype(last),
                            size_t(change.addedBreaks - change.removedBreaks), 0);
    else if (change.addedBreaks < change.removedBreaks)
        m_lineStarts.erase(m_lineStarts.begin() + qsizetype(first + size_t(change.addedBreaks)),
                           m_lineStarts.begin() + qsizetype(last));
    size_t index = first;
    for (qsizetype i = text.indexOf(u'\n'); i >= 0; i = text.indexOf(u'\n', i + 1))
        m_lineStarts[index++] = from + int(i) + 1;
    shift(m_lineStarts.data() + index, m_lineStarts.data() + m_lineStarts.size(), growth);

    // A large removal gives its room back; should that fail, the room stays.
    if (gapLength() > sparseGap && gapLength() > size()) {
        try {
            reallocate(m_gapStart, spareFor(size()));
        } catch (const std::bad_alloc&) {
        }
    }
    return change;
}
