// SPDX-License-Identifier: GPL-3.0-or-later
#include "progressbar.h"

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {}

void TProgressBar::StepIt()
{
    const int span = maximum() - minimum();
    if (span <= 0)
        return;
    int position = value() + Step;
    if (position > maximum())
        position = (position - minimum()) % span + minimum();
    setValue(position);
}
