#include "platform/Concurrency.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

namespace sw {

namespace {

int allowanceCapacity()
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(4, cores * 4);
}

std::atomic<int>& allowanceLeft()
{
    static std::atomic<int> left{allowanceCapacity()};
    return left;
}

} // namespace

int ThreadAllowance::capacity()
{
    static const int total = allowanceCapacity();
    return total;
}

int ThreadAllowance::tryTake(int wanted)
{
    if (wanted <= 0)
        return 0;
    auto& left = allowanceLeft();
    int available = left.load(std::memory_order_relaxed);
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

void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body)
{
    if (iterations == 0)
        return;
    if (iterations == 1) {
        body(0);
        return;
    }
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const int wanted = static_cast<int>(std::min(iterations, cores) - 1);
    const int extra = ThreadAllowance::tryTake(wanted);

    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < iterations; i = next.fetch_add(1))
            body(i);
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(extra));
    for (int i = 0; i < extra; ++i)
        helpers.emplace_back(work);
    work();
    for (auto& helper : helpers)
        helper.join();
    ThreadAllowance::giveBack(extra);
}

void postToMainThread(std::function<void()> task)
{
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

} // namespace

void startWorkItem(WorkPriority priority, std::function<void()> work)
{
    auto& count = workItemCount();
    {
        std::lock_guard guard(count.lock);
        ++count.running;
    }
    std::thread([priority, work = std::move(work)] {
        if (priority == WorkPriority::utility)
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); // this thread only
        work();
        auto& count = workItemCount();
        std::lock_guard guard(count.lock);
        if (--count.running == 0)
            count.idle.notify_all();
    }).detach();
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
    count.idle.wait(guard, [&] { return count.running == 0; });
}

} // namespace sw
