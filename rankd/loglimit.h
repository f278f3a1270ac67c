// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace rankd {

// Lets a message through at most once per interval; the repeats in between are counted and the
// count goes out with the next one let through, or when the limiter ends. A flood of refused
// connections then costs a line per second, not a line per connection. Thread-safe.
class RepeatLimiter
{
public:
    using Sink = std::function<void(std::string_view line)>;
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // `now` tells the time; a test passes a clock it steps itself.
    explicit RepeatLimiter(
        Sink sink, Clock::duration interval = std::chrono::seconds(1), Now now = [] { return Clock::now(); });
    ~RepeatLimiter();
    RepeatLimiter(const RepeatLimiter&) = delete;
    RepeatLimiter& operator=(const RepeatLimiter&) = delete;

    // `message` without a line break.
    void log(const std::string& message);

private:
    struct Seen
    {
        Clock::time_point shown;
        std::size_t held = 0; // repeats not shown yet
    };
    static std::string withCount(const std::string& message, std::size_t held);

    Sink sink_;
    Clock::duration interval_;
    Now now_;
    std::mutex mutex_;
    std::map<std::string, Seen, std::less<>> seen_;
};

} // namespace rankd
