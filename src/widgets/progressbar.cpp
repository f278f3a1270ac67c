// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/progressbar.h"

#include <QScopeGuard>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

void TProgressBar::StepIt(int times)
{
    const int span = maximum() - minimum();
    if (times <= 0 || span <= 0)
        return;
    int position = value();
    for (int i = 0; i < times; ++i) {
        position += Step;
        if (position > maximum())
            position = (position - minimum()) % span + minimum();
    }
    // setValue repaints at once whenever the bar or its text visibly moves; with updates held, the
    // move becomes a plain update, drawn with the next frame.
    if (!updatesEnabled()) {
        setValue(position);
        return;
    }
    setUpdatesEnabled(false);
    const auto redraw = qScopeGuard([this] { setUpdatesEnabled(true); });
    setValue(position);
}
