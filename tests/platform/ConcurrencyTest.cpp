/*
 * Tests the platform concurrency layer: concurrentPerform loops, TaskGroup, LockedBox, the shared
 * ThreadAllowance, work items, replaceable thread starters and posting to the main thread. Several
 * tests check with allowanceIsWhole that every share of the allowance came back after a loop,
 * including loops that threw or could not start threads, so a leaked share would also starve later
 * tests. ThreadStarterScope installs a refusing starter for one test and passes nullptr to
 * setThreadStarter when it ends. The main-thread test needs a QCoreApplication instance to exist.
 */
#include "platform/Concurrency.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace sw {
namespace {

TEST(ConcurrencyTest, ParallelLoopRunsEveryIterationOnce)
{
    // Counts 0, 1 and 2 cover the edges; with 0 the vector is empty, so the test only checks that
    // the call returns.
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(1000)}) {
        // Atomic counters because iterations may run on several threads at once; a value of 2 at
        // any index would mean an iteration ran twice, 0 that it was skipped.
        std::vector<std::atomic<int>> hits(count);
        concurrentPerform(count, [&](std::size_t i) { hits[i].fetch_add(1); });
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(hits[i].load(), 1) << "iteration " << i << " of " << count;
    }
}

TEST(ConcurrencyTest, NestedLoopsFinishWhenNoExtraThreadIsLeft)
{
    // Take the whole allowance: every loop must then run on its caller alone.
    const int taken = ThreadAllowance::tryTake(ThreadAllowance::capacity());
    std::atomic<int> total{0};
    // 8 × 8 × 8 = 512 innermost calls; with no shares left, every level must run its iterations on
    // the calling thread instead of waiting for a thread that can never be granted.
    concurrentPerform(8, [&](std::size_t) {
        concurrentPerform(8, [&](std::size_t) {
            concurrentPerform(8, [&](std::size_t) { total.fetch_add(1); });
        });
    });
    ThreadAllowance::giveBack(taken);
    EXPECT_EQ(total.load(), 512);

    // And with the allowance back, deep nesting from many threads still completes.
    total = 0;
    // 16 × 16 × 4 = 1024 calls; outer iterations may now hold shares while inner loops ask for
    // more, so inner loops must still finish when only part of the allowance is free.
    concurrentPerform(16, [&](std::size_t) {
        concurrentPerform(16, [&](std::size_t) { concurrentPerform(4, [&](std::size_t) { total.fetch_add(1); }); });
    });
    EXPECT_EQ(total.load(), 16 * 16 * 4);
    // Taking the full capacity succeeding again proves every nested loop returned its shares; the
    // next line returns them for later tests.
    EXPECT_EQ(ThreadAllowance::tryTake(ThreadAllowance::capacity()), ThreadAllowance::capacity());
    ThreadAllowance::giveBack(ThreadAllowance::capacity());
}

TEST(ConcurrencyTest, LockedBoxCopiesShareOneValue)
{
    LockedBox<std::vector<int>> box;
    // A copy is a second handle to the same value, so pushes made through alias show up in box; an
    // independent copy would leave box empty.
    const LockedBox<std::vector<int>> alias = box;
    TaskGroup group;
    for (int t = 0; t < 8; ++t)
        group.run([alias, t] {
            for (int i = 0; i < 100; ++i)
                alias.withLock([&](std::vector<int>& values) { values.push_back(t); });
        });
    group.wait();
    // 800 = 8 tasks × 100 pushes; any push lost to a race would make this smaller.
    EXPECT_EQ(box.value().size(), 800u);
}

TEST(ConcurrencyTest, TasksThatWaitOnEachOtherDoNotStall)
{
    // A task group gives each task its own thread, so a task may block on another one.
    std::atomic<bool> released{false};
    std::atomic<bool> sawRelease{false};
    TaskGroup group;
    // This task spins until the second one has run, so the group finishes only if both tasks run
    // at the same time.
    group.run([&] {
        while (!released.load())
            std::this_thread::yield();
        sawRelease = true;
    });
    group.run([&] { released = true; });
    group.wait();
    EXPECT_TRUE(sawRelease.load());
}

// Whether the whole thread allowance is free again (and leaves it so).
bool allowanceIsWhole()
{
    // Takes whatever is free and returns exactly that, so the check leaves the allowance as it
    // found it even when part of it is held.
    const int taken = ThreadAllowance::tryTake(ThreadAllowance::capacity());
    ThreadAllowance::giveBack(taken);
    return taken == ThreadAllowance::capacity();
}

TEST(ConcurrencyTest, ThrowingTaskEndsOnlyItselfAndReachesTheCaller)
{
    TaskGroup group;
    std::atomic<int> finished{0};
    for (int i = 0; i < 6; ++i)
        group.run([&finished, i] {
            // Tasks 2 and 4 throw different types; which one reaches wait depends on which thread
            // throws first, so both catch clauses are accepted.
            if (i == 2)
                throw std::runtime_error("task failed");
            if (i == 4)
                throw 42; // not even a std::exception
            ++finished;
        });
    bool caught = false;
    try {
        // wait rethrows a single stored exception only after every task has ended; the other
        // exception is dropped.
        group.wait();
    } catch (const std::runtime_error& error) {
        caught = true;
        EXPECT_STREQ(error.what(), "task failed");
    } catch (int value) {
        caught = true;
        EXPECT_EQ(value, 42);
    }
    EXPECT_TRUE(caught) << "the first exception reaches the caller";
    EXPECT_EQ(finished.load(), 4) << "the other tasks ran to their end";

    // Collected once: the group goes on without it.
    group.run([&finished] { ++finished; });
    // After wait has thrown once the group holds no exception, so this wait returns normally and
    // finished reaches 5.
    EXPECT_NO_THROW(group.wait());
    EXPECT_EQ(finished.load(), 5);

    // A group that is never waited for drops what its tasks threw.
    {
        // Destroying a group with an uncollected exception must neither throw nor end the process;
        // reaching the end of the test shows it.
        TaskGroup dropped;
        dropped.run([] { throw std::runtime_error("never collected"); });
    }
}

TEST(ConcurrencyTest, ThrowingIterationsLeaveTheOthersRunAndTheAllowanceBack)
{
    // With count 1 the only iteration throws (0 % 7 == 0); 500 has 72 throwing indices, 0, 7, …
    // 497.
    for (std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(500)}) {
        std::vector<std::atomic<int>> hits(count);
        EXPECT_THROW(concurrentPerform(count,
                                       [&](std::size_t i) {
                                           // The counter rises before the throw, so every index,
                                           // throwing or not, must read 1: a throw does not stop
                                           // the remaining iterations.
                                           hits[i].fetch_add(1);
                                           if (i % 7 == 0)
                                               throw std::runtime_error("iteration failed");
                                       }),
                     std::runtime_error)
            << count << " iterations";
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(hits[i].load(), 1) << "iteration " << i << " of " << count;
        EXPECT_TRUE(allowanceIsWhole()) << count << " iterations";
    }
}

// Thread starters that refuse threads, as the system does when it has none left.
std::atomic<int> startsBeforeRefusal{0};

// The argument is ignored; the signature matches ThreadStarter so the function can be installed
// with setThreadStarter.
std::thread refuseEveryThread(std::function<void()>)
{
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

std::thread refuseAfterSomeThreads(std::function<void()> body)
{
    // fetch_sub returns the value before it decrements: with 2 allowed, the first two calls see 2
    // and 1 and start threads, and every later call sees 0 or less and throws.
    if (startsBeforeRefusal.fetch_sub(1) <= 0)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

class ThreadStarterScope {
public:
    // The destructor passes nullptr so later tests do not keep a refusing starter.
    explicit ThreadStarterScope(ThreadStarter starter) { setThreadStarter(starter); }
    ~ThreadStarterScope() { setThreadStarter(nullptr); }
};

TEST(ConcurrencyTest, WorkWhoseThreadCannotStartRunsOnTheCaller)
{
    struct Case {
        const char* name;
        ThreadStarter starter;
        int startsAllowed;
    };
    for (const Case& test : {Case{"no thread at all", refuseEveryThread, 0},
                             Case{"two threads, then none", refuseAfterSomeThreads, 2}}) {
        SCOPED_TRACE(test.name);
        // Reset before each phase because the previous phase used up the counter.
        startsBeforeRefusal = test.startsAllowed;
        const ThreadStarterScope scope(test.starter);
        const std::thread::id caller = std::this_thread::get_id();

        TaskGroup group;
        std::atomic<int> onCaller{0};
        std::atomic<int> ran{0};
        for (int i = 0; i < 5; ++i)
            group.run([&] {
                ++ran;
                if (std::this_thread::get_id() == caller)
                    ++onCaller;
            });
        group.wait();
        EXPECT_EQ(ran.load(), 5);
        // With two starts allowed two tasks get threads and the other three run on the caller: 5 −
        // 2 = 3; with none, all 5 run there.
        EXPECT_EQ(onCaller.load(), 5 - test.startsAllowed);

        startsBeforeRefusal = test.startsAllowed;
        std::vector<std::atomic<int>> hits(200);
        // Threads are refused partway or entirely, yet all 200 iterations must run exactly once
        // and the shares reserved for unstarted threads must come back.
        concurrentPerform(hits.size(), [&](std::size_t i) { hits[i].fetch_add(1); });
        for (std::size_t i = 0; i < hits.size(); ++i)
            ASSERT_EQ(hits[i].load(), 1) << "iteration " << i;
        EXPECT_TRUE(allowanceIsWhole());

        // No starts left in either case, so the work item has no thread of its own and must still
        // run before waitForWorkItems returns.
        startsBeforeRefusal = 0;
        std::atomic<bool> itemRan{false};
        startWorkItem(WorkPriority::utility, [&] { itemRan = true; });
        waitForWorkItems();
        EXPECT_TRUE(itemRan.load());
    }
}

TEST(ConcurrencyTest, ThrowingWorkItemEndsOnlyItself)
{
    // A std::exception and a plain int thrown from work items must not escape; after
    // waitForWorkItems none is counted as running.
    startWorkItem(WorkPriority::utility, [] { throw std::runtime_error("work item failed"); });
    startWorkItem(WorkPriority::userInitiated, [] { throw 7; });
    waitForWorkItems();
    EXPECT_EQ(runningWorkItems(), 0);
}

TEST(ConcurrencyTest, PostRunsOnTheMainThread)
{
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<QThread*> ranOn{nullptr};
    // The worker is joined first, so the post has surely been queued before the checks.
    std::thread worker([&] { postToMainThread([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    // Queued work does not run until the main thread processes events.
    EXPECT_EQ(ranOn.load(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn.load(), mainThread);
}

} // namespace
} // namespace sw
