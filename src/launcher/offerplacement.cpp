// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/offerplacement.h"

#include "widgets/placement.h"

namespace {

constexpr int gap = 8;

} // namespace

// The dialog goes right of the centred window, else left of it, else below with the right edges
// aligned: the first place wholly on the desktop wins.
QPoint offerPlace(const QRect& desktop, const QSize& windowFrame, const QSize& dialogFrame)
{
    const QRect window(desktopCentre(desktop, windowFrame), windowFrame);
    // QRect::right() is the last pixel inside: a window at x 100, 800 wide, ends at 899, so the
    // dialog starts at 908.
    const QRect right(QPoint(window.right() + 1 + gap, window.top()), dialogFrame);
    if (desktop.contains(right))
        return right.topLeft();
    const QRect left(QPoint(window.left() - gap - dialogFrame.width(), window.top()), dialogFrame);
    if (desktop.contains(left))
        return left.topLeft();
    const QRect below(QPoint(window.right() + 1 - dialogFrame.width(), window.bottom() + 1 + gap),
                      dialogFrame);
    if (desktop.contains(below))
        return below.topLeft();
    // Nowhere fits: the bottom right corner, over the window if need be. The max keeps the top
    // left corner on the desktop when the dialog is larger.
    return {std::max(desktop.left(), desktop.right() + 1 - dialogFrame.width()),
            std::max(desktop.top(), desktop.bottom() + 1 - dialogFrame.height())};
}
