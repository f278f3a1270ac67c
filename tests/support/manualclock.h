// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <functional>

// A steady clock that stands still until the test moves it on, for code that asks an injected clock
// for the time: a test steps it instead of sleeping.
class ManualClock
{
public:
    using Clock = std::chrono::steady_clock;

    Clock::time_point now() const { return m_now; }
    void advance(Clock::duration by) { m_now += by; }
    // What the code under test calls; valid while the clock lives.
    std::function<Clock::time_point()> source() const
    {
        return [this] {
            return m_now;
        };
    }

private:
    Clock::time_point m_now = Clock::now();
};
