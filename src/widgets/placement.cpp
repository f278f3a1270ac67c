// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/placement.h"

#include <algorithm>

QPoint desktopCentre(const QRect& desktop, const QSize& frame)
{
    const int left = desktop.left() + desktop.width() / 2 - frame.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - frame.height() / 2;
    return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}
