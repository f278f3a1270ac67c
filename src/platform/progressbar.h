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
    // Moves the position on by Step. Steps taken while the UI thread serves a round of worker calls
    // move the bar together when the round ends: a busy run steps many times a round.
    void StepIt();
    // Sets the position at once. Steps not yet shown came before it, so they are dropped.
    void setValue(int value);

private:
    void showSteps();

    int m_pendingSteps = 0;
};
