/*
 * Implements the threading helpers. A process-wide allowance of extra threads is held in one
 * atomic counter, and the parallel loop draws its helpers from it. Task groups start one thread
 * per task, and detached work items are counted under a lock so shut-down can wait for them. Every
 * thread is created through startThread, which uses the installed starter if there is one, and
 * each helper runs the work on the caller when starting a thread throws.
 */
#include "platform/Concurrency.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

namespace sw {

namespace {

int allowanceCapacity()
{
    // hardware_concurrency may report 0 when it is unknown, so it is raised to 1. The allowance is
    // four threads per core with a floor of 4: 8 on 2 cores, 4 on 1 core.
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(4, cores * 4);
}

std::atomic<int>& allowanceLeft()
{
    // The counter starts full and is initialized on first use.
    static std::atomic<int> left{allowanceCapacity()};
    return left;
}

} // namespace

int ThreadAllowance::capacity()
{
    // Computed once, so it keeps reporting the starting total however many threads are taken.
    static const int total = allowanceCapacity();
    return total;
}

int ThreadAllowance::tryTake(int wanted)
{
    if (wanted <= 0)
        return 0;
    auto& left = allowanceLeft();
    int available = left.load(std::memory_order_relaxed);
    // On failure the weak compare-exchange reloads available, so the loop retries with the current
    // count. For example, 3 left and 5 wanted grants 3 and leaves 0, and a counter at 0 returns 0
    // at once without waiting.
    while (available > 0) {
        const int granted = std::min(available, wanted);
        if (left.compare_exchange_weak(available, available - granted, std::memory_order_acq_rel))
            return granted;
    }
    return 0;
}

void ThreadAllowance::giveBack(int count)
{
    if (count > 0)
        allowanceLeft().fetch_add(count, std::memory_order_acq_rel);
}

namespace {

std::atomic<ThreadStarter>& threadStarter()
{
    static std::atomic<ThreadStarter> starter{nullptr};
    return starter;
}

std::thread startThread(std::function<void()> body)
{
    if (const ThreadStarter starter = threadStarter().load(std::memory_order_acquire))
        return starter(std::move(body));
    return std::thread(std::move(body));
}

// Threads taken from the allowance, given back however the scope is left.
class AllowanceGrant {
public:
    // The grant may be 0. The destructor gives back exactly the count granted, even when the loop
    // throws.
    explicit AllowanceGrant(int wanted) : m_count(ThreadAllowance::tryTake(wanted)) {}
    ~AllowanceGrant() { ThreadAllowance::giveBack(m_count); }
    AllowanceGrant(const AllowanceGrant&) = delete;
    AllowanceGrant& operator=(const AllowanceGrant&) = delete;
    int count() const { return m_count; }

private:
    int m_count;
};

} // namespace

void setThreadStarter(ThreadStarter starter)
{
    threadStarter().store(starter, std::memory_order_release);
}

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body)
{
    if (iterations == 0)
        return;
    if (iterations == 1) {
        body(0);
        return;
    }
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // One fewer than the desired parallelism, since the caller works too. For example, 100
    // iterations on 4 cores ask for 3 extra threads, and 3 iterations on 8 cores ask for 2.
    const AllowanceGrant extra(static_cast<int>(std::min(iterations, cores) - 1));

    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr firstFailure;
    auto work = [&] {
        // Each thread claims the next index with fetch_add, so every index below iterations runs
        // exactly once, on whichever thread claims it.
        for (std::size_t i = next.fetch_add(1); i < iterations; i = next.fetch_add(1)) {
            try {
                body(i);
            } catch (...) {
                std::lock_guard guard(failureLock);
                if (!firstFailure)
                    firstFailure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(extra.count()));
    for (int i = 0; i < extra.count(); ++i) {
        try {
            helpers.push_back(startThread(work));
        } catch (...) {
            // The caller's own share of the loop takes over what this thread would have done.
            break;
        }
    }
    // The caller works before joining, so the loop completes even when no helper was started.
    work();
    for (auto& helper : helpers)
        helper.join();
    // Rethrown only after every helper has joined, so no thread still uses the locals captured by
    // reference.
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

TaskGroup::~TaskGroup()
{
    joinAll();
}

void TaskGroup::run(std::function<void()> task)
{
    auto guarded = [this, task = std::move(task)] {
        try {
            task();
        } catch (...) {
            keepFirstException();
        }
    };
    // Room first, so that keeping a thread that has started cannot fail.
    if (m_threads.size() == m_threads.capacity())
        m_threads.reserve(std::max<std::size_t>(8, 2 * m_threads.capacity()));
    std::thread thread;
    try {
        // The task captures this; the destructor's joinAll keeps the group alive until every
        // thread has ended.
        thread = startThread(guarded);
    } catch (...) {
        // No thread to be had: the task still runs, on the caller.
        guarded();
        return;
    }
    m_threads.push_back(std::move(thread));
}

void TaskGroup::wait()
{
    joinAll();
    std::exception_ptr first;
    {
        std::lock_guard guard(m_lock);
        // Swapping clears the stored exception, so any one exception is rethrown by at most one
        // wait().
        std::swap(first, m_firstException);
    }
    if (first)
        std::rethrow_exception(first);
}

void TaskGroup::joinAll()
{
    for (auto& thread : m_threads)
        thread.join();
    m_threads.clear();
}

void TaskGroup::keepFirstException()
{
    const std::exception_ptr thrown = std::current_exception();
    std::lock_guard guard(m_lock);
    if (!m_firstException)
        m_firstException = thrown;
}

void postToMainThread(std::function<void()> task)
{
    // A queued invocation posts the functor to the event loop of the application object's thread
    // instead of calling it here.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

namespace {

struct WorkItemCount {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};

WorkItemCount& workItemCount()
{
    static auto* count = new WorkItemCount; // outlives threads still running at exit
    return *count;
}

std::atomic<bool> cancellingWorkItems{false};

} // namespace

void startWorkItem(WorkPriority priority, std::function<void()> work)
{
    auto& count = workItemCount();
    {
        std::lock_guard guard(count.lock);
        // The item is counted before its thread exists, so waitForWorkItems cannot return in the
        // gap between this call and the thread's start.
        ++count.running;
    }
    // The thread's copy and the caller's share the work: whichever runs it takes it out, so that
    // everything it holds is freed before the item counts as ended.
    auto held = std::make_shared<std::function<void()>>(std::move(work));
    auto item = [held] {
        {
            const std::function<void()> taken = std::move(*held);
            *held = nullptr;
            try {
                taken();
            } catch (const std::exception& error) {
                // The item ends; the program goes on.
                qWarning("A background work item stopped: %s", error.what());
            } catch (...) {
                qWarning("A background work item stopped");
            }
        }
        // The count drops only after the inner block has destroyed taken, so waiters never return
        // while the work's captures still exist.
        auto& count = workItemCount();
        std::lock_guard guard(count.lock);
        // Waiters are notified only on reaching zero, which matches the predicate in
        // waitForWorkItems.
        if (--count.running == 0)
            count.idle.notify_all();
    };
    try {
        startThread([priority, item] {
            if (priority == WorkPriority::utility)
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); // this thread only
            item();
        }).detach();
    } catch (...) {
        // No thread to be had: the item still runs, on the caller.
        item();
    }
}

int runningWorkItems()
{
    auto& count = workItemCount();
    std::lock_guard guard(count.lock);
    return count.running;
}

void waitForWorkItems()
{
    auto& count = workItemCount();
    std::unique_lock guard(count.lock);
    // The predicate covers spurious wake-ups and returns at once when nothing is running.
    count.idle.wait(guard, [&] { return count.running == 0; });
}

void cancelWorkItemsAndWait()
{
    // Ordering is relaxed because items only poll the flag between steps; seeing it late only
    // delays their stop.
    cancellingWorkItems.store(true, std::memory_order_relaxed);
    waitForWorkItems();
    // Clearing the flag lets later items run normally. An item started during the wait also sees
    // the flag set while it lasts.
    cancellingWorkItems.store(false, std::memory_order_relaxed);
}

bool workItemsCancelled()
{
    return cancellingWorkItems.load(std::memory_order_relaxed);
}

} // namespace sw
