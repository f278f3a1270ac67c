// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtime/framelimiter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <utility>

FrameLimiter::FrameLimiter(QWidget* window, std::function<void()> beforeFrame, int framesPerSecond)
    : m_window(window), m_beforeFrame(std::move(beforeFrame)), m_frameMs(1000 / framesPerSecond)
{
    m_deferred.setSingleShot(true);
    // The request held back earlier is the one Qt waits on before it asks again, so it must follow.
    connect(&m_deferred, &QTimer::timeout, this,
            [this] { QCoreApplication::postEvent(m_window, new QEvent(QEvent::UpdateRequest)); });
    m_window->installEventFilter(this);
}

bool FrameLimiter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return false;
    if (m_sinceLastPaint.isValid() && m_sinceLastPaint.elapsed() < m_frameMs) {
        if (!m_deferred.isActive())
            m_deferred.start(int(m_frameMs - m_sinceLastPaint.elapsed()));
        return true;
    }
    m_sinceLastPaint.start();
    if (m_beforeFrame)
        m_beforeFrame();
    return false;
}
