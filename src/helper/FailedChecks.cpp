#include "helper/FailedChecks.h"

#include <algorithm>

namespace sw::helper {

void FailedChecks::dropExpired(Account& account, Clock::time_point now) const
{
    while (!account.failures.empty() && now - account.failures.front() >= m_rules.window)
        account.failures.pop_front();
}

std::optional<std::chrono::milliseconds> FailedChecks::begin(uid_t uid)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Looked up anew after every wait: an idle account may have been forgotten meanwhile.
        Account& account = m_accounts[uid];
        dropExpired(account, now);
        if (now < account.nextCheck) {
            // A failure that ends meanwhile may put the start later still; it notifies.
            m_changed.wait_until(lock, account.nextCheck);
            continue;
        }
        if (account.lockedUntil > now) {
            account.nextCheck = now + m_rules.delay;
            return std::chrono::ceil<std::chrono::milliseconds>(account.lockedUntil - now);
        }
        if (int(account.failures.size()) + account.underway < m_rules.limit) {
            ++account.underway;
            account.nextCheck = now + m_rules.delay;
            return std::nullopt;
        }
        // Only checks under way can bring the account here (the limit-th failure locks it and
        // clears the count); each of them ends with a notification.
        m_changed.wait(lock);
    }
}

FailedChecks::Account& FailedChecks::end(uid_t uid, Clock::time_point now)
{
    Account& account = m_accounts[uid];
    --account.underway;
    dropExpired(account, now);
    m_changed.notify_all();
    return account;
}

void FailedChecks::forgetWhenIdle(uid_t uid, Clock::time_point now)
{
    const auto found = m_accounts.find(uid);
    if (found != m_accounts.end() && found->second.underway == 0 && found->second.failures.empty()
        && found->second.lockedUntil <= now && found->second.nextCheck <= now)
        m_accounts.erase(found);
}

void FailedChecks::passed(uid_t uid)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    Account& account = end(uid, now);
    account.failures.clear();
    // A check that passed spaces nothing: the next starts when a failure's delay allows.
    account.nextCheck = account.afterFailure;
    forgetWhenIdle(uid, now);
}

void FailedChecks::failed(uid_t uid)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    Account& account = end(uid, now);
    account.failures.push_back(now);
    if (int(account.failures.size()) >= m_rules.limit) {
        account.lockedUntil = now + m_rules.lockout;
        account.failures.clear();
    }
    account.afterFailure = std::max(account.afterFailure, now + m_rules.delay);
    account.nextCheck = std::max(account.nextCheck, account.afterFailure);
}

void FailedChecks::abandoned(uid_t uid)
{
    const std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    end(uid, now);
    forgetWhenIdle(uid, now);
}

std::string lockedAccountText(std::chrono::milliseconds left)
{
    const long minutes = std::max<long>(1, long(std::chrono::ceil<std::chrono::minutes>(left).count()));
    return "Too many failed or cancelled password checks: this account is locked for " + std::to_string(minutes)
        + (minutes == 1 ? " more minute." : " more minutes.");
}

} // namespace sw::helper
