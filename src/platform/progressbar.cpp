// SPDX-License-Identifier: GPL-3.0-or-later
#include "progressbar.h"

#include <QScopeGuard>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

void TProgressBar::StepIt()
{
    const int span = maximum() - minimum();
    if (span <= 0)
        return;
    int position = value() + Step;
    if (position > maximum())
        position = (position - minimum()) % span + minimum();
    // setValue repaints at once whenever the bar or its text visibly moves; a busy run steps many
    // times per frame, so the step is drawn with the next frame instead. The value itself changes now.
    if (!updatesEnabled()) {
        setValue(position);
        return;
    }
    setUpdatesEnabled(false);
    const auto redraw = qScopeGuard([this] { setUpdatesEnabled(true); });
    setValue(position);
}
