// SPDX-License-Identifier: GPL-3.0-or-later
#include "loglimit.h"

#include <utility>

namespace rankd {
namespace {
// Messages that vary (addresses, numbers) must not grow the table without end.
constexpr std::size_t maxRemembered = 256;
} // namespace

// Shows the first of a run of equal messages, counts those that follow within the interval, and
// puts the count on the next one shown. log decides under the mutex; the destructor sends what is
// still held without taking it, so no thread may be logging by then.
RepeatLimiter::RepeatLimiter(Sink sink, Clock::duration interval, Now now)
    : sink_(std::move(sink)), interval_(interval), now_(std::move(now))
{
}

RepeatLimiter::~RepeatLimiter()
{
    for (const auto& [message, seen] : seen_) {
        if (seen.held > 0)
            sink_(withCount(message, seen.held));
    }
}

std::string RepeatLimiter::withCount(const std::string& message, std::size_t held)
{
    return message + " (" + std::to_string(held) + (held == 1 ? " more time" : " more times") +
           " since the last report)";
}

void RepeatLimiter::log(const std::string& message)
{
    const auto now = now_();
    std::string line;
    {
        const std::lock_guard lock(mutex_);
        auto it = seen_.find(message);
        if (it == seen_.end()) {
            if (seen_.size() >= maxRemembered) {
                // Only entries with nothing held and their interval over go: such a message would
                // be shown again anyway, and no count is lost.
                for (auto old = seen_.begin(); old != seen_.end();)
                    old = (old->second.held == 0 && now - old->second.shown >= interval_) ? seen_.erase(old)
                                                                                          : std::next(old);
            }
            seen_.emplace(message, Seen{now, 0});
            line = message;
        } else if (now - it->second.shown < interval_) {
            ++it->second.held;
            return;
        } else {
            // With a one-second interval, a message at 0, 0.3, 0.6 and 1.2 s is shown at 0 and,
            // with "2 more times", at 1.2.
            line = it->second.held > 0 ? withCount(message, it->second.held) : message;
            it->second = {now, 0};
        }
    }
    // Outside the lock, so a slow sink does not hold up other callers.
    sink_(line);
}

} // namespace rankd
