#include "platform/Concurrency.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace sw {
namespace {

TEST(ConcurrencyTest, ParallelLoopRunsEveryIterationOnce)
{
    for (std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(1000)}) {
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
    concurrentPerform(8, [&](std::size_t) {
        concurrentPerform(8, [&](std::size_t) {
            concurrentPerform(8, [&](std::size_t) { total.fetch_add(1); });
        });
    });
    ThreadAllowance::giveBack(taken);
    EXPECT_EQ(total.load(), 512);

    // And with the allowance back, deep nesting from many threads still completes.
    total = 0;
    concurrentPerform(16, [&](std::size_t) {
        concurrentPerform(16, [&](std::size_t) { concurrentPerform(4, [&](std::size_t) { total.fetch_add(1); }); });
    });
    EXPECT_EQ(total.load(), 16 * 16 * 4);
    EXPECT_EQ(ThreadAllowance::tryTake(ThreadAllowance::capacity()), ThreadAllowance::capacity());
    ThreadAllowance::giveBack(ThreadAllowance::capacity());
}

TEST(ConcurrencyTest, LockedBoxCopiesShareOneValue)
{
    LockedBox<std::vector<int>> box;
    const LockedBox<std::vector<int>> alias = box;
    TaskGroup group;
    for (int t = 0; t < 8; ++t)
        group.run([alias, t] {
            for (int i = 0; i < 100; ++i)
                alias.withLock([&](std::vector<int>& values) { values.push_back(t); });
        });
    group.wait();
    EXPECT_EQ(box.value().size(), 800u);
}

TEST(ConcurrencyTest, TasksThatWaitOnEachOtherDoNotStall)
{
    // A task group gives each task its own thread, so a task may block on another one.
    std::atomic<bool> released{false};
    std::atomic<bool> sawRelease{false};
    TaskGroup group;
    group.run([&] {
        while (!released.load())
            std::this_thread::yield();
        sawRelease = true;
    });
    group.run([&] { released = true; });
    group.wait();
    EXPECT_TRUE(sawRelease.load());
}

TEST(ConcurrencyTest, PostRunsOnTheMainThread)
{
    QThread* mainThread = QCoreApplication::instance()->thread();
    std::atomic<QThread*> ranOn{nullptr};
    std::thread worker([&] { postToMainThread([&] { ranOn = QThread::currentThread(); }); });
    worker.join();
    EXPECT_EQ(ranOn.load(), nullptr);
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOn.load(), mainThread);
}

} // namespace
} // namespace sw
