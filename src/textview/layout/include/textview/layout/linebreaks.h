// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringView>

#include <vector>

// Where a line of text may wrap, by the Unicode line breaking rules as Qt's text layout applies them
// (QTextBoundaryFinder::Line, QTextLayout), for the characters a domain list is made of: printable
// ASCII but the space, and the CJK Unified Ideographs U+4E00..U+9FFF. Each of them is a grapheme of
// its own and none is a blank, so a break opportunity is all that wrapping needs to know of them.
namespace linebreaks {

// Whether the rules here cover `c`.
bool isCovered(char16_t c);

// For a text of covered characters only: `breakBefore[i]` is true where the text may wrap before
// text[i]. breakBefore[0] is false; the vector is resized to text.size().
void opportunities(QStringView text, std::vector<bool>& breakBefore);

} // namespace linebreaks
