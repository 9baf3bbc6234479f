#pragma once

// What a failed password check costs an account. Failures are counted per user (the uid the
// kernel recorded for the connection), not per connection, so that a program that opens many
// connections guesses no faster than one: the delay comes before a check, which starts no sooner
// than the delay after the account's previous failure and after the start of its previous check,
// whichever connection they were on; and an account that reaches the limit within the window has
// its checks refused for the lockout, without asking PAM (as pam_faillock locks an account). A
// cancelled check is a failed one. Root needs no check and is never counted.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <sys/types.h>

namespace sw::helper {

struct FailureRules {
    // No check of an account starts sooner than this after the account's previous failure or the
    // start of its previous check (or its previous refusal while locked).
    std::chrono::milliseconds delay{2000};
    // Failures are counted over this span; `limit` of them lock the account for `lockout`.
    std::chrono::milliseconds window{15 * 60 * 1000};
    std::chrono::milliseconds lockout{15 * 60 * 1000};
    int limit = 10;
};

// Thread-safe: one instance serves every connection thread.
class FailedChecks {
public:
    using Clock = std::chrono::steady_clock;

    explicit FailedChecks(FailureRules rules) : m_rules(rules) {}

    // Asks to run a check of `uid`; waits first until the account's delay has passed since its
    // previous failure and the start of its previous check. Nothing when the check may run; it is
    // then under way until passed(), failed() or abandoned() is called for it. While the account's
    // failures and the checks under way could reach the limit, this waits for those checks to
    // end, so that no more than `limit` checks ever fail before the lock. The time the account
    // stays locked when it is (a refusal that counts as a start for the delay).
    std::optional<std::chrono::milliseconds> begin(uid_t uid);

    // A check under way passed: the account's failures are forgotten.
    void passed(uid_t uid);
    // A check under way failed: counts it (the limit-th within the window locks the account); the
    // account's next check starts the delay after it.
    void failed(uid_t uid);
    // A check under way ended without an outcome (the caller went away).
    void abandoned(uid_t uid);

private:
    struct Account {
        std::deque<Clock::time_point> failures; // within the window, oldest first
        int underway = 0;
        Clock::time_point lockedUntil{};
        Clock::time_point nextCheck{}; // no check of the account starts before this
        Clock::time_point afterFailure{}; // the delay after the account's last failure ends here
    };

    // Forgets the failures of `account` that lie outside the window. Under m_mutex.
    void dropExpired(Account& account, Clock::time_point now) const;
    // Ends a check under way of `uid`; drops what the account no longer needs. Under m_mutex.
    Account& end(uid_t uid, Clock::time_point now);
    void forgetWhenIdle(uid_t uid, Clock::time_point now);

    const FailureRules m_rules;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<uid_t, Account> m_accounts; // guarded by m_mutex
};

// The reply to a check of a locked account that stays locked for `left`.
std::string lockedAccountText(std::chrono::milliseconds left);

} // namespace sw::helper
