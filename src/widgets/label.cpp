// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/label.h"

#include <QMouseEvent>

void TLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

QSize StatusPanel::sizeHint() const
{
    return minimumSizeHint();
}

QSize StatusPanel::minimumSizeHint() const
{
    const QMargins frame = contentsMargins();
    const int extra = 2 * margin();
    return {frame.left() + frame.right() + extra,
            fontMetrics().height() + frame.top() + frame.bottom() + extra};
}
