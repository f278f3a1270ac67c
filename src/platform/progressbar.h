// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProgressBar>

// A progress bar with a step size; a step past the maximum starts over from the minimum.
class TProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit TProgressBar(QWidget* parent = nullptr);

    int Step = 10;
    void StepIt();
};
