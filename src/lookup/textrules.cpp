// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookup/textrules.h"

#include <algorithm>
#include <limits>

namespace textrules {

// Positions pass between these functions counted from 1. Qt's index from 0, or -1 for absent,
// becomes that by adding 1, and copy subtracts it again.
int pos(const QString& keyword, const QString& text)
{
    if (keyword.isEmpty() || text.isEmpty())
        return 0;
    return static_cast<int>(text.indexOf(keyword, 0, Qt::CaseSensitive)) + 1;
}

QString copy(const QString& text, int start, int count)
{
    // mid would take a count of -1 as everything up to the end.
    if (count < 0)
        return {};
    const qsizetype from = std::max(start, 1) - 1;
    if (from >= text.size())
        return {};
    return text.mid(from, count);
}

QString removeAll(const QString& text, const QString& keyword)
{
    if (keyword.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // Searching the original text (not the result) keeps reformed occurrences.
    for (qsizetype hit = text.indexOf(keyword, from); hit >= 0; hit = text.indexOf(keyword, from)) {
        // Keeps the part between two hits: "aabb" without "ab" gives "ab".
        out += QStringView(text).mid(from, hit - from);
        from = hit + keyword.size();
    }
    out += QStringView(text).mid(from);
    return out;
}

QString rest(const QString& text, int from)
{
    // A position of 0 from pos gives the whole text.
    return copy(text, from, std::numeric_limits<int>::max());
}

} // namespace textrules
