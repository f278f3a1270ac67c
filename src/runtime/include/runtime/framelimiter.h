// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

// Caps how often a window repaints. A busy run changes the window thousands of times a second; painting
// each change would keep the UI thread from serving the workers, so changes are gathered and painted
// at most once per frame. `beforeFrame` runs just before each frame is painted, for work whose result
// only a frame shows.
class FrameLimiter : public QObject
{
public:
    FrameLimiter(QWidget* window, std::function<void()> beforeFrame, int framesPerSecond = 60);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* const m_window;
    const std::function<void()> m_beforeFrame;
    const int m_frameMs;
    QElapsedTimer m_sinceLastPaint;
    QTimer m_deferred;
};
