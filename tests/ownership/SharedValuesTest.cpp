#include "ownership/DiscoveredApplicationRegistry.h"
#include "ownership/InstalledAppIndex.h"
#include "ownership/NameSets.h"

#include "support/ForwardingFileSystem.h"
#include "support/MacTree.h"
#include "support/RulesFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace sw {
namespace {

using namespace std::chrono_literals;
using test::MacTree;

constexpr int threadCount = 8;

// Runs `body(thread)` on eight threads that start together, and waits for them.
template <typename Body>
void onEightThreads(const Body& body)
{
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < threadCount; ++thread) {
        threads.emplace_back([&, thread] {
            ++ready;
            while (ready.load() < threadCount)
                std::this_thread::yield();
            body(thread);
        });
    }
    for (auto& thread : threads)
        thread.join();
}

// A build that takes its time: it counts itself, then waits until every thread has asked (or a
// moment has passed) and a little longer, so that threads which do not wait for it would have
// started builds of their own by then.
class SlowBuild {
public:
    // Called by each thread just before it asks for the value.
    void asking() { ++m_asking; }

    // Counts a build and lets the others catch up.
    void run()
    {
        ++m_builds;
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while (m_asking.load() < threadCount && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        std::this_thread::sleep_for(50ms);
    }

    int builds() const { return m_builds.load(); }

private:
    std::atomic<int> m_asking{0};
    std::atomic<int> m_builds{0};
};

class SharedValuesTest : public test::RulesTest {};

TEST_F(SharedValuesTest, ThreadsThatFindTheValueMissingTogetherWaitForOneBuild)
{
    CachedValue<QString> cached;
    SlowBuild build;
    std::vector<QString> values(threadCount);
    onEightThreads([&](int thread) {
        build.asking();
        values[std::size_t(thread)] = cached.get([&] {
            build.run();
            return QStringLiteral("built");
        });
    });
    EXPECT_EQ(build.builds(), 1);
    for (const QString& value : values)
        EXPECT_EQ(value, QStringLiteral("built"));
}

TEST_F(SharedValuesTest, AStaleValueIsRebuiltOnceForAllThreads)
{
    CachedValue<int> cached;
    int generation = 0;
    EXPECT_EQ(cached.get([&] { return ++generation; }), 1);
    clock->advance(CachedValue<int>::maximumAge);
    SlowBuild build;
    std::vector<int> values(threadCount);
    onEightThreads([&](int thread) {
        build.asking();
        values[std::size_t(thread)] = cached.get([&] {
            build.run();
            return ++generation;
        });
    });
    EXPECT_EQ(build.builds(), 1);
    for (int value : values)
        EXPECT_EQ(value, 2);
}

TEST_F(SharedValuesTest, AFailedBuildLeavesNoThreadWaitingAndTheNextOneBuilds)
{
    CachedValue<int> cached;
    SlowBuild build;
    std::atomic<int> failures{0};
    std::vector<int> values(threadCount, -1);
    onEightThreads([&](int thread) {
        build.asking();
        try {
            values[std::size_t(thread)] = cached.get([&] {
                build.run();
                if (build.builds() == 1)
                    throw std::runtime_error("first build fails");
                return 7;
            });
        } catch (const std::runtime_error&) {
            ++failures;
        }
    });
    // The failure reaches the thread that built; one waiting thread builds again and the rest take
    // its value.
    EXPECT_EQ(failures.load(), 1);
    EXPECT_EQ(build.builds(), 2);
    EXPECT_EQ(std::count(values.begin(), values.end(), 7), threadCount - 1);
    EXPECT_EQ(cached.get([] { return 8; }), 7);
}

TEST_F(SharedValuesTest, ADerivedValueIsBuiltOncePerSource)
{
    DerivedValue<NameSet, qsizetype> derived;
    const NameSet first{QStringLiteral("a"), QStringLiteral("b")};
    SlowBuild build;
    std::vector<qsizetype> values(threadCount);
    onEightThreads([&](int thread) {
        build.asking();
        // Each thread has its own copy of an equal source.
        const NameSet source = thread % 2 ? first : NameSet{QStringLiteral("b"), QStringLiteral("a")};
        values[std::size_t(thread)] = derived.get(source, [&](const NameSet& names) {
            build.run();
            return names.size();
        });
    });
    EXPECT_EQ(build.builds(), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), 2), threadCount);

    int builds = 0;
    const auto size = [&](const NameSet& names) {
        ++builds;
        return names.size();
    };
    EXPECT_EQ(derived.get(first, size), 2);
    EXPECT_EQ(builds, 0);
    EXPECT_EQ(derived.get(NameSet{QStringLiteral("c")}, size), 1);
    EXPECT_EQ(builds, 1);
}

// Counts the listings of one folder and holds each for a while, as a deep folder would.
class SlowFolder final : public test::ForwardingFileSystem {
public:
    SlowFolder(std::shared_ptr<const FileSystem> inner, QString folder)
        : ForwardingFileSystem(std::move(inner)), m_folder(std::move(folder))
    {
    }

    Result<std::vector<DirectoryEntry>> listDirectoryEntries(const QString& path) const override
    {
        if (path == m_folder)
            m_build.run();
        return ForwardingFileSystem::listDirectoryEntries(path);
    }

    SlowBuild& build() const { return m_build; }

private:
    QString m_folder;
    mutable SlowBuild m_build;
};

// An application built into Xcode's DerivedData, the folder whose listing marks a registry build,
// seen through a file system that makes that listing slow.
class SharedRegistryTest : public SharedValuesTest {
protected:
    std::optional<ScopedContext> slowScope;

    std::shared_ptr<SlowFolder> slowDerivedData()
    {
        const QString derivedData = QStringLiteral("~/Library/Developer/Xcode/DerivedData");
        tree.makeBundle(derivedData + QStringLiteral("/P/Build/Products/Debug/Built.app"),
                        {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Built")}});
        auto slow = std::make_shared<SlowFolder>(tree.fileSystem(), tree.logical(derivedData));
        Services services = *Context::current();
        services.fileSystem = slow;
        slowScope.emplace(std::move(services));
        return slow;
    }
};

TEST_F(SharedRegistryTest, TheDiscoveredRegistryIndexIsBuiltOnceForThreadsAskingTogether)
{
    const std::shared_ptr<SlowFolder> slow = slowDerivedData();

    const DiscoveredApplicationRegistry registry;
    std::atomic<int> found{0};
    onEightThreads([&](int) {
        slow->build().asking();
        if (registry.urlForApplication(QStringLiteral("com.example.built")))
            ++found;
    });
    EXPECT_EQ(slow->build().builds(), 1);
    EXPECT_EQ(found.load(), threadCount);
}

TEST_F(SharedRegistryTest, ThePreparedRegistryIndexServesTheQuestionsAfterIt)
{
    const std::shared_ptr<SlowFolder> slow = slowDerivedData();
    for (int thread = 0; thread < threadCount; ++thread)
        slow->build().asking(); // nobody else is coming: the build need not wait

    const DiscoveredApplicationRegistry registry;
    registry.prepare();
    EXPECT_EQ(slow->build().builds(), 1);
    EXPECT_TRUE(registry.urlForApplication(QStringLiteral("com.example.built")));
    registry.prepare();
    EXPECT_EQ(slow->build().builds(), 1);
    clock->advance(CachedValue<int>::maximumAge);
    registry.prepare();
    EXPECT_EQ(slow->build().builds(), 2);
}

} // namespace
} // namespace sw
