#pragma once

#include <condition_variable>
#include <mutex>

namespace sw::test {

// A gate that worker threads wait at until the test opens it. Thread-safe.
class Gate {
public:
    void open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void wait() const
    {
        std::unique_lock guard(m_lock);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_open; });
    }
    // How many waits have started.
    int waiting() const
    {
        std::lock_guard guard(m_lock);
        return m_waiting;
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_open = false;
    mutable int m_waiting = 0;
};

} // namespace sw::test
