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
    // Moves the position on by Step, `times` times over. The value changes at once; the bar is drawn
    // with the window's next frame rather than repainted on the spot, as a busy run steps it many
    // times a second.
    void StepIt(int times = 1);
};
