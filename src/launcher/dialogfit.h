// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLayout>
#include <QWidget>

#include <algorithm>

// A dialog made `width` wide, or as wide as its buttons need when they need more, and as high as
// its texts need at that width, now: whatever it shows, no line of a label and no button's text is
// cut. Call after every change of text or of what is shown.
inline void fitToWidth(QWidget& dialog, int width)
{
    dialog.layout()->setSizeConstraint(QLayout::SetNoConstraint);
    dialog.layout()->invalidate();
    dialog.setFixedWidth(std::max(width, dialog.layout()->minimumSize().width()));
    dialog.layout()->activate();
    const int height = dialog.heightForWidth(dialog.width());
    dialog.setFixedHeight(height > 0 ? height : dialog.sizeHint().height());
    dialog.layout()->activate();
}
