#pragma once

#include <condition_variable>
#include <mutex>

namespace sw {

// Counts outstanding tasks so that one thread can wait until all of them have finished: each task
// is entered before it starts and leaves once when it ends, whatever way it ends. Thread-safe.
class DispatchGroup {
public:
    DispatchGroup() = default;
    DispatchGroup(const DispatchGroup&) = delete;
    DispatchGroup& operator=(const DispatchGroup&) = delete;

    // Counts one more outstanding task.
    void enter();
    // Counts one task as finished and wakes the waiters when none is left. Leaving a group that
    // counts no task is a programming error; the count stays at 0.
    void leave();
    // Returns once no task is outstanding (at once when none was entered). No time limit.
    void wait() const;
    // How many tasks are outstanding right now.
    int outstanding() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_allLeft;
    int m_outstanding = 0;
};

// Leaves `group` once when it goes out of scope, also when an exception passes through.
class DispatchGroupLeaver {
public:
    explicit DispatchGroupLeaver(DispatchGroup& group) : m_group(group) {}
    ~DispatchGroupLeaver() { m_group.leave(); }
    DispatchGroupLeaver(const DispatchGroupLeaver&) = delete;
    DispatchGroupLeaver& operator=(const DispatchGroupLeaver&) = delete;

private:
    DispatchGroup& m_group;
};

} // namespace sw
