// SPDX-License-Identifier: GPL-3.0-or-later
#include "label.h"

#include <QMouseEvent>

// Raises clicked() on a left-button release inside the label; dragging off before releasing
// cancels it.
void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}
