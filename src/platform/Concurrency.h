#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sw {

// A value shared by reference between threads, with the lock that guards every access to it.
// Copies of a LockedBox share one value.
template <typename T>
class LockedBox {
public:
    explicit LockedBox(T initial = T{}) : m_state(std::make_shared<State>(std::move(initial))) {}

    // Runs `body` with the value while holding the lock and returns what it returns.
    template <typename F>
    decltype(auto) withLock(F&& body) const
    {
        std::lock_guard guard(m_state->lock);
        return std::forward<F>(body)(m_state->value);
    }

    T value() const
    {
        std::lock_guard guard(m_state->lock);
        return m_state->value;
    }

    void setValue(T value) const
    {
        std::lock_guard guard(m_state->lock);
        m_state->value = std::move(value);
    }

private:
    struct State {
        explicit State(T v) : value(std::move(v)) {}
        std::mutex lock;
        T value;
    };
    std::shared_ptr<State> m_state;
};

// A process-wide allowance of extra threads for parallel helpers (parallel loops, folder walks).
// Asking never waits: a helper that gets fewer threads than it wanted does the rest of the work
// on the threads it has, its caller's included. This keeps nested and concurrent parallel work
// from piling up threads while guaranteeing that every caller makes progress on its own.
class ThreadAllowance {
public:
    // Grants between 0 and `wanted` threads; each granted thread must be given back.
    static int tryTake(int wanted);
    static void giveBack(int count);
    // How many threads the allowance holds in all.
    static int capacity();
};

// Runs body(0) ... body(iterations - 1), spread over the calling thread and up to one extra
// thread per core (as the allowance permits), and returns when every iteration is done. The
// calling thread always takes part, so nested loops and loops called from worker threads finish
// even when no extra thread can be had (or one cannot be started). When iterations throw, every
// other iteration still runs, and the first exception caught is then rethrown on the caller; the
// threads taken from the allowance are always given back.
void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body);

// Runs each task on a thread of its own and waits for all of them: for blocking work (scans of one
// rule each) that must never wait in a shared pool behind other blocking work. A task whose thread
// cannot be started runs on the caller of run() instead. A task that throws ends only itself: the
// others run to their end, and wait() rethrows the first exception caught.
class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    // Joins whatever is still running; an exception not collected by wait() is dropped.
    ~TaskGroup();

    void run(std::function<void()> task);

    // Returns when every task started so far has finished; then rethrows the first exception one
    // of them threw since the last wait(), if any.
    void wait();

private:
    void joinAll();
    void keepFirstException();

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::exception_ptr m_firstException;
};

// How task groups, parallel loops and work items start their threads: std::thread by default.
// Tests install a starter that fails (throws std::system_error, as std::thread does when the
// system refuses a thread) to see the work done on the caller. Change it only while none of them
// is starting a thread; nullptr puts the default back.
using ThreadStarter = std::thread (*)(std::function<void()> body);
void setThreadStarter(ThreadStarter starter);

// Queues `task` to run on the main thread's event loop (the thread of the QCoreApplication).
void postToMainThread(std::function<void()> task);

// How urgent a background work item is: work the user waits for, or work that may yield.
enum class WorkPriority { userInitiated, utility };

// Runs `work` on a thread of its own (a utility item at a lower scheduling priority), never in a
// fixed-size pool, so a blocking scan cannot hold up other work. The item hands its results to
// the main thread itself (postToMainThread). What `work` throws ends the item only (it is logged);
// when no thread can be started, `work` runs on the caller.
void startWorkItem(WorkPriority priority, std::function<void()> work);

// How many work items are running now; waitForWorkItems() returns once none is (tests, shut-down).
int runningWorkItems();
void waitForWorkItems();

// Ends the background work before the program does: asks every running work item to stop early,
// waits until none runs, then lets work run normally again. The long walks and loops of the
// scans look at workItemsCancelled() between steps and end with what they have, so this takes
// moments even during a scan of a large tree; what the items produce meanwhile is partial and
// nobody is left to take it. Main thread, after its event loop has ended (a clean or an uninstall
// is not cut off: the quit waits for those first).
void cancelWorkItemsAndWait();
// Whether work is being cancelled (cancelWorkItemsAndWait()). Cheap; any thread.
bool workItemsCancelled();

} // namespace sw
