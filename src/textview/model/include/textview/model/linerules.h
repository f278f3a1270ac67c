// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What ends a line of the text box: CR, LF and CR LF, whatever brings the text in (keys, a paste, a
// drop, an input method, an import). In the box's text each is "\n", its one break; a line or
// paragraph separator is a character of its line.
namespace textview {

// Each CR LF, lone CR and lone LF becomes one "\n"; nothing else is a break. A text with no other
// break than "\n" comes back as it is, shared rather than copied.
QString normaliseLineBreaks(QString text);

} // namespace textview
