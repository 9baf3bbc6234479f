// What failed password checks cost an account, apart from the daemon: the serial delay, the count
// over its window, the lock, and checks under way that could overshoot the limit.

#include "helper/FailedChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace sw::helper {
namespace {

using namespace std::chrono_literals;
using Clock = FailedChecks::Clock;

constexpr uid_t ann = 1000;
constexpr uid_t bob = 1001;

FailureRules rules(std::chrono::milliseconds delay, std::chrono::milliseconds window, int limit)
{
    FailureRules made;
    made.delay = delay;
    made.window = window;
    made.lockout = 60min;
    made.limit = limit;
    return made;
}

// Fails one check of `uid` that was allowed to run; when its reply may go.
Clock::time_point failOnce(FailedChecks& checks, uid_t uid)
{
    EXPECT_EQ(checks.begin(uid), std::nullopt);
    return checks.failed(uid);
}

// Each failure's reply waits the delay after the previous failure's reply of the same account;
// another account's failures do not queue behind them.
TEST(FailedChecks, AnAccountsFailuresAreAnsweredOneDelayApart)
{
    FailedChecks checks(rules(10s, 60min, 10));
    const Clock::time_point before = Clock::now();
    const Clock::time_point first = failOnce(checks, ann);
    const Clock::time_point second = failOnce(checks, ann);
    const Clock::time_point third = failOnce(checks, ann);
    const Clock::time_point others = failOnce(checks, bob);
    EXPECT_GE(first, before + 10s);
    EXPECT_EQ(second, first + 10s);
    EXPECT_EQ(third, second + 10s);
    EXPECT_LT(others, before + 11s);
}

// Only failures within the window count, and a passed check forgets the account's failures; the
// limit-th that counts locks the account, and the lock says how long it lasts.
TEST(FailedChecks, FailuresCountWithinTheWindowUntilACheckPasses)
{
    FailedChecks checks(rules(1ms, 300ms, 3));
    failOnce(checks, ann);
    failOnce(checks, ann);
    std::this_thread::sleep_for(350ms);
    failOnce(checks, ann);
    failOnce(checks, ann);
    ASSERT_EQ(checks.begin(ann), std::nullopt);
    checks.passed(ann);
    failOnce(checks, ann);
    failOnce(checks, ann);
    EXPECT_EQ(checks.begin(bob), std::nullopt); // another account is not locked
    checks.abandoned(bob);
    failOnce(checks, ann);
    const std::optional<std::chrono::milliseconds> locked = checks.begin(ann);
    ASSERT_TRUE(locked);
    EXPECT_GT(*locked, 59min);
    EXPECT_LE(*locked, 60min);
}

// Checks that run at the same time cannot take an account past its limit: while its failures and
// the checks under way could reach it, a further check waits for those to end, and is refused
// when they locked the account.
TEST(FailedChecks, ChecksUnderWayCannotOvershootTheLimit)
{
    FailedChecks checks(rules(1ms, 60min, 2));
    ASSERT_EQ(checks.begin(ann), std::nullopt);
    ASSERT_EQ(checks.begin(ann), std::nullopt);
    std::atomic<bool> decided = false;
    std::optional<std::chrono::milliseconds> third;
    std::thread waiting([&] {
        third = checks.begin(ann);
        decided = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(decided);
    checks.failed(ann);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(decided);
    checks.failed(ann);
    waiting.join();
    EXPECT_TRUE(third);
}

TEST(FailedChecks, TheLockSaysTheMinutesLeft)
{
    const std::vector<std::pair<std::chrono::milliseconds, const char*>> cases{
        {1ms, "Too many failed password checks: this account is locked for 1 more minute."},
        {60s, "Too many failed password checks: this account is locked for 1 more minute."},
        {60001ms, "Too many failed password checks: this account is locked for 2 more minutes."},
        {15min, "Too many failed password checks: this account is locked for 15 more minutes."},
    };
    for (const auto& [left, text] : cases)
        EXPECT_EQ(lockedAccountText(left), text) << left.count();
}

} // namespace
} // namespace sw::helper
