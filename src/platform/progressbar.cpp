// SPDX-License-Identifier: GPL-3.0-or-later
#include "progressbar.h"

#include "application.h"

#include <QScopeGuard>

#include <utility>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

void TProgressBar::StepIt()
{
    if (++m_pendingSteps == 1)
        Application::atRoundEnd(this, &TProgressBar::showSteps);
}

void TProgressBar::setValue(int value)
{
    m_pendingSteps = 0;
    QProgressBar::setValue(value);
}

void TProgressBar::showSteps()
{
    const int steps = std::exchange(m_pendingSteps, 0);
    const int span = maximum() - minimum();
    if (steps == 0 || span <= 0)
        return;
    int position = value();
    for (int i = 0; i < steps; ++i) {
        position += Step;
        if (position > maximum())
            position = (position - minimum()) % span + minimum();
    }
    // setValue repaints at once whenever the bar or its text visibly moves; the step is drawn with the
    // next frame instead. The value itself changes now.
    if (!updatesEnabled()) {
        QProgressBar::setValue(position);
        return;
    }
    setUpdatesEnabled(false);
    const auto redraw = qScopeGuard([this] { setUpdatesEnabled(true); });
    QProgressBar::setValue(position);
}
