// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Top-left corner that centres a window of `frame` size on the whole desktop (all screens together),
// never above or left of the desktop's own top-left corner.
QPoint desktopCentre(const QRect& desktop, const QSize& frame);
