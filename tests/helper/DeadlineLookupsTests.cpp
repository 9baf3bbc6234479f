// Lookups run with a deadline: one that never answers costs its caller the deadline once and is
// not started again while it waits; the others are answered meanwhile; and when it answers at
// last, its owner hears of it.

#include "helper/DeadlineLookups.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sw::helper {
namespace {

using namespace std::chrono_literals;

// Holds the jobs that wait on it until it is opened.
class Gate {
public:
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

TEST(HelperDeadlineLookups, AJobThatNeverAnswersHoldsUpNoOtherAndIsNotStartedAgain)
{
    struct Shared {
        Gate gate;
        std::atomic<int> starts[6] = {};
    };
    const auto shared = std::make_shared<Shared>();
    const std::vector<std::string> keys{"quick 0", "stuck 1", "quick 2", "stuck 3", "quick 4", "quick 5"};
    const auto jobs = [&] {
        std::vector<std::function<int()>> made;
        for (int i = 0; i < 6; ++i) {
            made.push_back([shared, i, stuck = keys[std::size_t(i)].starts_with("stuck")] {
                ++shared->starts[i];
                if (stuck)
                    shared->gate.wait();
                return i * 10;
            });
        }
        return made;
    };
    const auto waiting = std::make_shared<WaitingLookups>();
    const std::vector<std::optional<int>> expected{0, std::nullopt, 20, std::nullopt, 40, 50};

    // Two threads, both held by the stuck jobs: others take the quick jobs in their place.
    EXPECT_EQ(runWithDeadline(jobs(), keys, 100ms, waiting, 2), expected);
    EXPECT_TRUE(waiting->isWaiting("stuck 1"));
    EXPECT_FALSE(waiting->isWaiting("quick 2"));
    EXPECT_FALSE(waiting->takeLateAnswer());

    // Asked again while they still wait: not started again, and no deadline waited for them.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(runWithDeadline(jobs(), keys, 10s, waiting, 2), expected);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(shared->starts[1], 1);
    EXPECT_EQ(shared->starts[3], 1);
    EXPECT_EQ(shared->starts[0], 2);

    // They answer at last: their owner hears of it once, and they are asked again next time.
    shared->gate.open();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while ((waiting->isWaiting("stuck 1") || waiting->isWaiting("stuck 3")) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(waiting->takeLateAnswer());
    EXPECT_FALSE(waiting->takeLateAnswer());
    EXPECT_EQ(runWithDeadline(jobs(), keys, 10s, waiting, 2),
              (std::vector<std::optional<int>>{0, 10, 20, 30, 40, 50}));
}

} // namespace
} // namespace sw::helper
