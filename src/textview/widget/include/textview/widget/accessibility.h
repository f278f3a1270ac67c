// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace textview {

// Adds the text box's accessible interface to Qt's accessibility factories: without it assistive
// technology is told the box as a plain scroll area; with it, what Qt's own text boxes offer (text,
// boundaries, caret, selection, editing). The application calls it once as it starts; a second
// call changes nothing.
void installAccessibility();

} // namespace textview
