/*
 * Counts down outstanding items and runs the stored callback once: when the count reaches zero, or
 * posted to the main thread if it is already zero at notify().
 */
#include "window/MainThreadGroup.h"

#include "platform/Concurrency.h"

#include <utility>

namespace sw {

void MainThreadGroup::leave()
{
    // A leave at zero is ignored, so the count never goes negative.
    if (m_outstanding == 0)
        return;
    if (--m_outstanding == 0)
        fire();
}

void MainThreadGroup::notify(std::function<void()> callback)
{
    m_callback = std::move(callback);
    if (m_outstanding == 0 && m_callback)
        postToMainThread([callback = std::exchange(m_callback, {})] { callback(); });
}

void MainThreadGroup::fire()
{
    if (auto callback = std::exchange(m_callback, {}))
        callback();
}

} // namespace sw
