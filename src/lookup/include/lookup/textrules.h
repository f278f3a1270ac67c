// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The text rules the rank cuts are written in: positions count UTF-16 characters from 1, and
// out-of-range arguments give short or empty texts instead of failing.
namespace textrules {

// Position of the first occurrence of `keyword` in `text`, from 1; 0 when absent or either is empty.
int pos(const QString& keyword, const QString& text);

// `count` characters from position `start`. A start below 1 counts as 1 (count is not reduced),
// a start past the end or a negative count gives "", a count past the end stops at the end.
QString copy(const QString& text, int start, int count);

// Deletes every occurrence, found left to right without overlap; occurrences that only form
// where two remaining parts meet are kept.
QString removeAll(const QString& text, const QString& keyword);

// Everything from position `from` to the end.
QString rest(const QString& text, int from);

} // namespace textrules
