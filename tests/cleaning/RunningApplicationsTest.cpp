// The process table as the list of running applications, with real application processes started
// from bundles of the test's tree.

#include "CleanerFixture.h"

#include <thread>

namespace sw::test {
namespace {

using namespace std::chrono_literals;

class RunningApplicationsTest : public CleanerFixture {
protected:
    void SetUp() override
    {
        CleanerFixture::SetUp();
        installCleanerServices(/*realApplications=*/true);
    }

    // A cleaner on the real clock with a short first wait, so that an application that ignores
    // the request to quit costs little.
    static Cleaner realCleaner()
    {
        Cleaner::Settings settings;
        settings.quitWait = 300ms;
        settings.forceQuitWait = 20s;
        settings.pollInterval = 10ms;
        return Cleaner(std::move(settings));
    }
};

TEST_F(RunningApplicationsTest, AProcessBelongsToTheBundleThatHoldsItsExecutable)
{
    ApplicationProcess viewer(tree, QStringLiteral("/Applications/Viewer.app"), QStringLiteral("com.example.Viewer"),
                              ApplicationProcess::OnQuitRequest::quits);
    ASSERT_TRUE(viewer.started()) << viewer.error().toStdString();
    const RunningApplications& system = Context::runningApplications();

    // Only processes inside this tree's view are applications of it: not this test program.
    const std::vector<RunningApplication> running = system.runningApplications();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].processIdentifier, viewer.pid());
    EXPECT_EQ(running[0].bundlePath, QStringLiteral("/Applications/Viewer.app"));
    EXPECT_FALSE(system.isTerminated(running[0]));

    EXPECT_EQ(system.applicationsWithBundleIdentifier(QStringLiteral("COM.EXAMPLE.VIEWER")), running);
    EXPECT_TRUE(system.applicationsWithBundleIdentifier(QStringLiteral("com.example.other")).empty());

    // A record whose start time is not the process's stands for an earlier process of that
    // identifier: it counts as ended and is never signalled.
    RunningApplication earlier = running[0];
    earlier.startTime += 1;
    EXPECT_TRUE(system.isTerminated(earlier));
    system.forceTerminate(earlier);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(system.isTerminated(running[0]));
}

TEST_F(RunningApplicationsTest, QuittingEndsAnApplicationAndForcesOneThatIgnoresTheRequest)
{
    for (const auto answer : {ApplicationProcess::OnQuitRequest::quits, ApplicationProcess::OnQuitRequest::ignores}) {
        SCOPED_TRACE(answer == ApplicationProcess::OnQuitRequest::quits ? "quits" : "ignores");
        ApplicationProcess viewer(tree, QStringLiteral("/Applications/Viewer.app"), QStringLiteral("com.example.Viewer"),
                                  answer);
        ASSERT_TRUE(viewer.started()) << viewer.error().toStdString();
        const std::vector<RunningApplication> before = Context::runningApplications().runningApplications();

        EXPECT_TRUE(realCleaner().quitApplication(QStringLiteral("/Applications/Viewer.app")));

        // Not reaped yet: a zombie counts as ended and is no longer listed.
        EXPECT_TRUE(viewer.hasEnded());
        ASSERT_EQ(before.size(), 1u);
        EXPECT_TRUE(Context::runningApplications().isTerminated(before[0]));
        EXPECT_TRUE(Context::runningApplications().runningApplications().empty());
    }
}

} // namespace
} // namespace sw::test
