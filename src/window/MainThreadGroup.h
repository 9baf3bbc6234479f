#pragma once

#include <functional>

namespace sw {

// Counts the outstanding work items of one load on the main thread and runs a callback once the
// count returns to zero: items enter before they start and leave from the main thread when their
// result has been handled (also when it was dropped). Main thread only; shared between work items
// through a shared_ptr, which only ever copies it on other threads.
class MainThreadGroup {
public:
    MainThreadGroup() = default;
    MainThreadGroup(const MainThreadGroup&) = delete;
    MainThreadGroup& operator=(const MainThreadGroup&) = delete;

    void enter() { ++m_outstanding; }
    // Counts one item as done; at zero, runs the callback given to notify() (once).
    void leave();
    // Runs `callback` once no item is outstanding: on a later turn of the main event loop when none
    // is now, else when the last one leaves.
    void notify(std::function<void()> callback);

private:
    void fire();

    int m_outstanding = 0;
    std::function<void()> m_callback;
};

} // namespace sw
