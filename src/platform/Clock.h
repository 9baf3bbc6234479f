#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace sw {

// A monotonic clock for cache ages, so that setting the wall clock back cannot keep stale data
// alive. Thread-safe.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Duration = std::chrono::steady_clock::duration;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// The machine's steady clock.
std::shared_ptr<Clock> makeSteadyClock();

// A clock that moves only when told to, for tests.
class ManualClock final : public Clock {
public:
    TimePoint now() const override { return TimePoint(Duration(m_ticks.load())); }
    void advance(Duration by) { m_ticks.fetch_add(by.count()); }

private:
    std::atomic<Duration::rep> m_ticks{Duration(std::chrono::hours(1)).count()};
};

} // namespace sw
