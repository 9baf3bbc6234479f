/*
 * A counter guarded by one mutex: enter and leave change it under the lock, the leave that brings
 * it to zero notifies every waiter, and wait sleeps on the condition variable until the count
 * reads zero.
 */
#include "analysis/DispatchGroup.h"

#include <QtGlobal>

namespace sw {

void DispatchGroup::enter()
{
    std::lock_guard guard(m_lock);
    ++m_outstanding;
}

void DispatchGroup::leave()
{
    std::lock_guard guard(m_lock);
    Q_ASSERT_X(m_outstanding > 0, "DispatchGroup::leave", "left more often than entered");
    if (m_outstanding > 0 && --m_outstanding == 0)
        m_allLeft.notify_all();
}

void DispatchGroup::wait() const
{
    std::unique_lock guard(m_lock);
    m_allLeft.wait(guard, [this] { return m_outstanding == 0; });
}

int DispatchGroup::outstanding() const
{
    std::lock_guard guard(m_lock);
    return m_outstanding;
}

} // namespace sw
