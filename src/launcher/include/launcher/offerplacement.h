// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the offer of current data goes: beside the window, which its own program centres on the
// desktop, so that it covers none of the window's controls. To its right where there is room, else
// to its left, else below it, else in the desktop's bottom-right corner.
QPoint offerPlace(const QRect& desktop, const QSize& windowFrame, const QSize& dialogFrame);
