// What failed password checks cost an account, apart from the daemon: the delay before its next
// check, the count over its window, the lock, and checks under way that could overshoot the limit.

#include "helper/FailedChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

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

// Fails one check of `uid` that was allowed to run.
void failOnce(FailedChecks& checks, uid_t uid)
{
    EXPECT_EQ(checks.begin(uid), std::nullopt);
    checks.failed(uid);
}

// The delay comes before a check: an account's next check starts no sooner than the delay after
// its previous failure; another account's check waits for none of it.
TEST(FailedChecks, AnAccountsNextCheckStartsTheDelayAfterItsFailure)
{
    FailedChecks checks(rules(2s, 60min, 10));
    EXPECT_EQ(checks.begin(ann), std::nullopt);
    const Clock::time_point failing = Clock::now();
    checks.failed(ann);
    EXPECT_EQ(checks.begin(bob), std::nullopt);
    EXPECT_LT(Clock::now() - failing, 1s);
    checks.abandoned(bob);
    EXPECT_EQ(checks.begin(ann), std::nullopt);
    EXPECT_GE(Clock::now() - failing, 2s);
}

// Checks of one account asked for at once, as parallel connections ask, start one delay apart:
// however many connections guess, the account's checks run no faster than one connection's.
TEST(FailedChecks, ChecksAskedForAtOnceStartOneDelayApart)
{
    constexpr auto delay = 300ms;
    FailedChecks checks(rules(delay, 60min, 10));
    const Clock::time_point asked = Clock::now();
    std::vector<Clock::time_point> started(4);
    std::vector<std::thread> connections;
    for (Clock::time_point& start : started) {
        connections.emplace_back([&checks, &start] {
            EXPECT_EQ(checks.begin(ann), std::nullopt);
            start = Clock::now();
        });
    }
    for (std::thread& connection : connections)
        connection.join();
    std::sort(started.begin(), started.end());
    EXPECT_GE(started.back() - asked, 3 * delay);
}

// A check that passed delays no other (the window's and the Finder service's connections each
// asking in turn), while a failure of a check that ran beside it still does.
TEST(FailedChecks, APassedCheckDelaysTheNextOnlyByAFailuresDelay)
{
    FailedChecks checks(rules(2s, 60min, 10));
    EXPECT_EQ(checks.begin(ann), std::nullopt);
    checks.passed(ann);
    const Clock::time_point passing = Clock::now();
    EXPECT_EQ(checks.begin(ann), std::nullopt);
    EXPECT_LT(Clock::now() - passing, 1s);
    checks.passed(ann);

    failOnce(checks, ann);
    const Clock::time_point failing = Clock::now();
    EXPECT_EQ(checks.begin(ann), std::nullopt);
    checks.passed(ann);
    EXPECT_EQ(checks.begin(ann), std::nullopt);
    EXPECT_GE(Clock::now() - failing, 2s);
    EXPECT_LT(Clock::now() - failing, 3s);
    checks.abandoned(ann);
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
        {1ms, "Too many failed or cancelled password checks: this account is locked for 1 more minute."},
        {60s, "Too many failed or cancelled password checks: this account is locked for 1 more minute."},
        {60001ms, "Too many failed or cancelled password checks: this account is locked for 2 more minutes."},
        {15min, "Too many failed or cancelled password checks: this account is locked for 15 more minutes."},
    };
    for (const auto& [left, text] : cases)
        EXPECT_EQ(lockedAccountText(left), text) << left.count();
}

} // namespace
} // namespace sw::helper
