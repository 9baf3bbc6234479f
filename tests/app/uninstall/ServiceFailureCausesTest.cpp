// The Finder service's failure alert says why each item stayed, in the words of what refused it:
// the privileged route's password check, its missing pkexec and the daemon's lock, and a file
// system mounted below the application.

#include "UninstallTestSupport.h"

#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "app/uninstall/UninstallConfirmationView.h"
#include "cleaning/CleanerFixture.h"
#include "platform/Concurrency.h"
#include "support/FakeHelperDaemon.h"
#include "support/PrivateMounts.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>

namespace sw {
namespace {

namespace protocol = helper::protocol;
using test::FakeHelperDaemon;
using test::PrivateMounts;
using Fault = FaultInjectingFileSystem::Operation;
using Alerts = QList<QPair<QString, QString>>;

// Plans exactly the application row it was given, whatever it is asked.
class FixedPlanner final : public UninstallPlanner {
public:
    explicit FixedPlanner(CategoryItem application) : m_application(std::move(application)) {}

    // Ignores the requested paths and always returns the single application plan.
    FileSystemScanner::BackgroundUninstallPlans plans(const QStringList&) const override
    {
        FileSystemScanner::BackgroundUninstallPlans result;
        // The second field is the access-denied flag, which is false here.
        result.plans.push_back({m_application, false});
        return result;
    }
    CategoryItem remeasure(const CategoryItem& item) const override { return item; }

private:
    CategoryItem m_application;
};

// Each test runs the real cleaner from CleanerFixture. The tree's file system can be made to fail
// operations, and the helper registry, elevator, password owner and helper daemon are scripted so
// each privileged route fails in a known way.
class ServiceFailureCauses : public test::CleanerFixture {
protected:
    const QString bundle = QStringLiteral("/Applications/SwProbeDemo.app");
    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    // Counts terminations instead of quitting, for as long as the fixture lives.
    test::TerminationRecorder recorder;

    void SetUp() override
    {
        CleanerFixture::SetUp();
        Shell::instance().setActivationPolicy(Shell::ActivationPolicy::regular);
    }

    // Runs one service request for the application row `application` through the real cleaner,
    // confirmed in the panel; the alerts it showed.
    Alerts uninstall(const CategoryItem& application)
    {
        // A new coordinator is built for each call, so any state from an earlier case is gone;
        // only the shared alert list needs clearing here.
        alerts->alerts.clear();
        BackgroundUninstallCoordinator coordinator(std::make_shared<FixedPlanner>(application),
                                                   std::make_shared<CleanerPort>(cleaner()), alerts);
        coordinator.handleServiceRequest({QUrl::fromLocalFile(application.pathDescription)});
        EXPECT_TRUE(QTest::qWaitFor([&] { return coordinator.panel() || !coordinator.isBusy(); }, 60000));
        // Confirms with the Uninstall button when a panel came up; otherwise the flow already
        // ended and its alerts are returned.
        if (BackgroundUninstallConfirmationPanel* panel = coordinator.panel())
            panel->view().uninstallButton()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator.isBusy(); }, 60000));
        // Drains the work items and deferred deletions before the coordinator goes out of scope.
        waitForWorkItems();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return alerts->alerts;
    }
};

TEST_F(ServiceFailureCauses, APrivilegedRouteThatCannotServeSaysWhy)
{
    struct Case {
        const char* name;
        bool helperEnabled;
        ElevationStatus elevation;
        FakeHelperDaemon::Check check;
        QString cause;
    };
    const QString locked = QStringLiteral("Too many failed or cancelled password checks: this account is locked for 15 more minutes.");
    const std::vector<Case> cases{
        {"three wrong passwords", true, ElevationStatus::failed, FakeHelperDaemon::passwordCheck(),
         QStringLiteral("The password was not accepted.")},
        {"no pkexec for a standard user", false, ElevationStatus::missing, {},
         QStringLiteral("Administrator rights need polkit's pkexec, which is not installed.")},
        {"a locked account", true, ElevationStatus::failed,
         [&locked](const FakeHelperDaemon::Ask&) { return protocol::Reply{false, locked.toStdString()}; }, locked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's faults before rebuilding the bundle, so each case starts from
        // one intact bundle.
        tree.fileSystem()->clearFaults();
        tree.makeBundle(bundle);
        // Moving the bundle to the Trash fails with EACCES, which sends the cleaner to the
        // privileged route the case sets up.
        tree.fileSystem()->failOperation(Fault::trashItem, bundle, EACCES);
        // The helper counts as enabled only in cases that use it; for the pkexec case it is not
        // registered.
        registry->current = c.helperEnabled ? ServiceStatus::enabled : ServiceStatus::notRegistered;
        elevator->script({}, c.elevation);
        // A password is always offered; the case's check decides whether the daemon accepts it.
        owner->setAnswer(QStringLiteral("wrong horse"));
        // Every request the daemon receives would succeed, so the failure in each case comes from
        // the check or the elevation status.
        FakeHelperDaemon daemon(socketPath(),
                                      [](const protocol::Request&) { return protocol::Reply{true, std::nullopt}; }, c.check);

        // The expected line names the bundle's last path part and its parent folder, followed by
        // the case's cause.
        EXPECT_EQ(uninstall(test::makeApplicationRow(bundle, {})),
                  (Alerts{{QStringLiteral("Deletion Failed"),
                           QStringLiteral("Could not move “SwProbeDemo.app” from /Applications to the Trash: ") + c.cause}}));
        // Every route failed, so the bundle is still in place.
        EXPECT_TRUE(tree.fileSystem()->fileExists(bundle));
    }
}

TEST_F(ServiceFailureCauses, AFileSystemMountedBelowTheApplicationIsNamedByItsPath)
{
    const QString support = QStringLiteral("~/Library/Application Support/SwProbeDemo");
    tree.makeBundle(bundle);
    const QString below = support + QStringLiteral("/Cache");
    tree.makeDirectory(below);
    std::string why;
    // Private mounts may be unavailable on the host; the test is then skipped and gives the
    // reason.
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    ASSERT_TRUE(mounts->mountTmpfs(tree.hostPath(below).toStdString(), why)) << why;
    // This file lives on the tmpfs, not on the tree's own file system.
    tree.makeFile(below + QStringLiteral("/kept"), 5000);
    // A view opened now sees the mount.
    Services services = *Context::current();
    services.fileSystem = makeRootedFileSystem(tree.rootFolder());
    services.sharedInstances = std::make_shared<SharedInstances>();
    // Resetting first ends the old scope before the new one, built from the rebuilt services,
    // takes its place.
    scope.reset();
    scope.emplace(std::move(services));
    // Elevation is granted, so the bundle can be removed and only the mount stops the support
    // folder.
    elevator->script({}, ElevationStatus::granted);

    const QString mounted = tree.logical(below);
    // Because of the mount below it, the support folder is refused as a whole, and the message
    // names the mount's logical path.
    EXPECT_EQ(uninstall(test::makeApplicationRow(bundle, {tree.logical(support)})),
              (Alerts{{QStringLiteral("Deletion Failed"),
                       QStringLiteral("Could not move “SwProbeDemo” from ~/Library/Application Support to the Trash: "
                                      "Another file system is mounted at ")
                           + mounted + QStringLiteral("; nothing was moved to the Trash.")}}));
    EXPECT_FALSE(Context::fileSystem().fileExists(bundle));
    // The bundle is gone while the file on the mount remains, showing that the refusal was limited
    // to the support folder.
    EXPECT_TRUE(Context::fileSystem().fileExists(mounted + QStringLiteral("/kept")));
}

} // namespace
} // namespace sw
