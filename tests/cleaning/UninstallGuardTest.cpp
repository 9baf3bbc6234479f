// The uninstall guard: which bundles are refused, and how running instances are quit.

#include "CleanerFixture.h"

#include "support/MachOWriter.h"

#include <functional>

namespace sw::test {
namespace {

using namespace std::chrono_literals;
using Answer = FakeRunningApplications::Answer;
using Request = FakeRunningApplications::Request;

// Builds on CleanerFixture's fake tree, clock and running applications, adding helpers for signed
// bundles and for the expected refusal.
class UninstallGuardTest : public CleanerFixture {
protected:
    // A bundle whose main executable carries a signature with the given platform byte.
    void makeSignedBundle(const QString& path, quint8 platform) const
    {
        // The bundle names Main as its executable, and that file is then filled with a Mach-O
        // image whose signature carries the given platform value. The tests treat 1 as part of the
        // operating system and 0 as another developer.
        tree.makeBundle(path, {{QStringLiteral("CFBundleExecutable"), QStringLiteral("Main")}});
        SignatureRecipe recipe;
        recipe.platform = platform;
        tree.makeFileWithContents(path + QStringLiteral("/Contents/MacOS/Main"), machOWithSignature(recipe));
    }

    static CleanFailure refusal(const QString& path)
    {
        // This is the failure validateApplicationsForRemoval returns for a refused bundle: a
        // remove on that path, attributed to Sweepwright, with 1 and the refusal text. A bundle
        // that could not be quit gets 2 and its own text instead.
        return statedFailure(path, CleanAction::remove, QStringLiteral("Sweepwright"), 1, refusalText);
    }
};

TEST_F(UninstallGuardTest, RefusesProtectedBundlesBeforeQuittingAnything)
{
    struct Case {
        const char* name;
        QString path;
        std::function<void()> prepare;
    };
    // Each case prepares a tree in which the path is protected. The causes are: lying under
    // /System or /Library/Apple, directly or through a link; being immutable; sitting on a
    // read-only volume; being the program's own bundle, written with ./ and a trailing slash or
    // reached through a linked folder; or being signed as part of the operating system.
    const std::vector<Case> cases{
        {"inside /System", QStringLiteral("/System/Applications/Calculator.app"),
         [&] { tree.makeBundle(QStringLiteral("/System/Applications/Calculator.app")); }},
        {"a link resolving into /System", QStringLiteral("~/Links/Calculator.app"),
         [&] {
             tree.makeBundle(QStringLiteral("/System/Applications/Calculator.app"));
             tree.makeSymlink(QStringLiteral("~/Links"), QStringLiteral("/System/Applications"));
         }},
        {"inside /Library/Apple", QStringLiteral("/Library/Apple/System/Library/Setup.app"),
         [&] { tree.makeBundle(QStringLiteral("/Library/Apple/System/Library/Setup.app")); }},
        {"immutable", QStringLiteral("/Applications/Locked.app"),
         [&] {
             tree.makeBundle(QStringLiteral("/Applications/Locked.app"));
             tree.fileSystem()->markImmutable(QStringLiteral("/Applications/Locked.app"));
         }},
        {"on a read-only volume", QStringLiteral("/Volumes/Installer/Setup.app"),
         [&] {
             tree.makeBundle(QStringLiteral("/Volumes/Installer/Setup.app"));
             tree.fileSystem()->markReadOnlyVolume(QStringLiteral("/Volumes/Installer"));
         }},
        {"the program's own bundle", QStringLiteral("/Applications/./Sweepwright.app/"),
         [&] { tree.makeBundle(ownBundle); }},
        {"the program's own bundle through a linked folder", QStringLiteral("~/AppsLink/Sweepwright.app"),
         [&] {
             tree.makeBundle(ownBundle);
             tree.makeSymlink(QStringLiteral("~/AppsLink"), QStringLiteral("/Applications"));
         }},
        {"part of the operating system", QStringLiteral("/Applications/Safari.app"),
         [&] { makeSignedBundle(QStringLiteral("/Applications/Safari.app"), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults marked by an earlier case are cleared, so each case is refused only for its own
        // reason.
        tree.fileSystem()->clearFaults();
        c.prepare();
        // Links in the path are left in place, so the cases reached through a link check that the
        // guard resolves them itself.
        const QString expanded = tree.logical(c.path);
        // A running instance is launched so the checks below can show it was left alone.
        const qint32 pid = launch(expanded);
        const Clock::TimePoint start = clock->now();

        EXPECT_EQ(cleaner().validateApplicationsForRemoval({expanded}), refusal(expanded));

        // The refusal comes before any quit request: none is sent, the fake clock has not moved,
        // and the instance is still running.
        EXPECT_TRUE(applications->requests().empty());
        EXPECT_EQ(elapsedSince(start), 0ms);
        EXPECT_FALSE(Context::runningApplications().isTerminated(RunningApplication{pid, quint64(pid) * 7, expanded}));
    }
}

TEST_F(UninstallGuardTest, ABundleSignedByAnotherDeveloperThatIsNotRunningPassesAtOnce)
{
    // Platform value 0 means signed, but not as part of the operating system.
    makeSignedBundle(QStringLiteral("/Applications/Editor.app"), 0);
    const Clock::TimePoint start = clock->now();
    EXPECT_EQ(cleaner().validateApplicationsForRemoval({QStringLiteral("/Applications/Editor.app")}), std::nullopt);
    // With no instance running nothing is waited for, so the fake clock stays put.
    EXPECT_EQ(elapsedSince(start), 0ms);
    EXPECT_FALSE(Cleaner::isApplePlatformApplication(QStringLiteral("/Applications/Editor.app")));
    // An empty list passes.
    EXPECT_EQ(cleaner().validateApplicationsForRemoval({}), std::nullopt);
}

TEST_F(UninstallGuardTest, AsksToQuitThenForcesWhatKeepsRunning)
{
    // Each case scripts how the instance answers a polite request and a forced one. It also states
    // whether a forced request is expected, whether the bundle passes, and the range the fake
    // clock must advance.
    struct Case {
        const char* name;
        FakeRunningApplications::Application script;
        bool forced;
        bool passes;
        std::chrono::milliseconds minimumWait;
        std::chrono::milliseconds maximumWait;
    };
    // The ranges fit about two seconds of waiting after each request. One that quits 1500 ms after
    // asking passes at 1500 ms. One that ignores is forced at 2000 ms and, quitting 300 ms later,
    // passes by 2300 ms. One that ignores both is given up at 4000 ms. One that leaves the list
    // passes at once.
    const std::vector<Case> cases{
        {"quits within the wait", {.whenAsked = Answer::quits, .quitDelay = 1500ms}, false, true, 1500ms, 1600ms},
        {"ignores the request", {.whenAsked = Answer::ignores, .quitDelay = 300ms}, true, true, 2300ms, 2400ms},
        {"survives being forced", {.whenAsked = Answer::ignores, .whenForced = Answer::ignores}, true, false, 4000ms, 4100ms},
        {"leaves the list but never reports ending", {.leavesListWhenAsked = true}, false, true, 0ms, 0ms},
    };
    const QString bundle = QStringLiteral("/Applications/Viewer.app");
    tree.makeBundle(bundle, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.viewer")}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fake and reinstalled services for each case, so requests and instances from the
        // previous case do not carry over.
        applications = std::make_shared<FakeRunningApplications>();
        installCleanerServices();
        const qint32 pid = launch(bundle, c.script);
        const Clock::TimePoint start = clock->now();

        const std::optional<CleanFailure> failure = cleaner().validateApplicationsForRemoval({bundle});

        if (c.passes)
            EXPECT_EQ(failure, std::nullopt);
        else
            EXPECT_EQ(failure, statedFailure(bundle, CleanAction::remove, QStringLiteral("Sweepwright"), 2, couldNotQuitText));
        // The polite request always comes first, and a forced one follows only where the case
        // expects it.
        std::vector<Request> expected{{pid, false}};
        if (c.forced)
            expected.push_back({pid, true});
        EXPECT_EQ(applications->requests(), expected);
        EXPECT_GE(elapsedSince(start), c.minimumWait);
        EXPECT_LE(elapsedSince(start), c.maximumWait);
    }
}

TEST_F(UninstallGuardTest, FindsEveryInstanceByIdentifierAndLocationOnce)
{
    const QString bundle = QStringLiteral("/Applications/Foo.app");
    tree.makeBundle(bundle, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.foo")}});
    tree.makeBundle(QStringLiteral("/Applications/Bar.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.bar")}});
    tree.makeSymlink(QStringLiteral("~/Links"), QStringLiteral("/Applications"));

    // Instances match by bundle identifier, ignoring case, or by lying at or inside the bundle's
    // path. Bar, the look-alike Foo.appendix.app with its own identifier, and the terminated
    // instance are left out. Each match is listed once, in launch order here.
    const qint32 copyElsewhere = launch(QStringLiteral("/Users/tester/Downloads/Foo 2.app"),
                                        {.bundleIdentifier = QStringLiteral("COM.EXAMPLE.FOO")});
    const qint32 itself = launch(bundle);
    const qint32 nested = launch(bundle + QStringLiteral("/Contents/Helpers/Helper.app"),
                                 {.bundleIdentifier = QStringLiteral("com.example.helper")});
    launch(QStringLiteral("/Applications/Bar.app"));
    launch(QStringLiteral("/Applications/Foo.appendix.app"), {.bundleIdentifier = QStringLiteral("com.example.other")});
    const qint32 ended = launch(bundle);
    // Ended: its path matches, yet it must not be reported.
    Context::runningApplications().terminate(RunningApplication{ended, quint64(ended) * 7, bundle});

    // Only the process identifiers are compared, so the check ignores the other fields of each
    // instance.
    const auto pids = [](const std::vector<RunningApplication>& instances) {
        std::vector<qint32> result;
        for (const RunningApplication& instance : instances)
            result.push_back(instance.processIdentifier);
        return result;
    };
    const std::vector<qint32> expected{copyElsewhere, itself, nested};
    EXPECT_EQ(pids(cleaner().runningApplications(bundle)), expected);
    // Through a linked folder the bundle's resolved path finds the same instances.
    EXPECT_EQ(pids(cleaner().runningApplications(QStringLiteral("/Users/tester/Links/Foo.app"))), expected);
}

TEST_F(UninstallGuardTest, TheFirstRefusalEndsTheList)
{
    tree.makeBundle(QStringLiteral("/System/Applications/Clock.app"));
    tree.makeBundle(QStringLiteral("/Applications/Viewer.app"));
    launch(QStringLiteral("/Applications/Viewer.app"), {.whenAsked = Answer::ignores});

    // Clock is refused first, so Viewer, running and set to ignore a quit, is never asked:
    // validation stops at the first refusal.
    const std::optional<CleanFailure> failure = cleaner().validateApplicationsForRemoval(
        {QStringLiteral("/System/Applications/Clock.app"), QStringLiteral("/Applications/Viewer.app")});

    EXPECT_EQ(failure, refusal(QStringLiteral("/System/Applications/Clock.app")));
    EXPECT_TRUE(applications->requests().empty());
}

} // namespace
} // namespace sw::test
