// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the event loop was busy while it runs: the largest gap between the ticks of a
// timer that should fire every `periodMs`, less that period.
class StallMeter
{
public:
    explicit StallMeter(int periodMs = 10) : m_period(periodMs)
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_sinceTick.restart()); });
    }

    void start()
    {
        m_longest = 0;
        m_sinceTick.start();
        m_ticker.start(m_period);
    }
    void stop() { m_ticker.stop(); }
    qint64 longestMs() const { return std::max<qint64>(0, m_longest - m_period); }

private:
    int m_period;
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    qint64 m_longest = 0;
};
