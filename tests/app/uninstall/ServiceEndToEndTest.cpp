// A second launch of the program asks the running instance to uninstall an application: the
// command line's client side runs in a process of its own, the instance (this test) serves the
// single-instance socket over a fixture tree with the real scanner and cleaner.
#include "UninstallTestSupport.h"

#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "app/uninstall/FinderUninstallServiceProvider.h"
#include "app/uninstall/UninstallConfirmationView.h"
#include "platform/Concurrency.h"
#include "platform/desktop/SingleInstanceAddress.h"
#include "platform/desktop/SingleInstanceServer.h"
#include "support/ExtensionFixture.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace sw {
namespace {

// Each test gets a tree holding a signed Notebook bundle plus support, cache and preference files.
// The coordinator uses the real planner and cleaner with recorded alerts, and the provider serves
// a single-instance socket inside the tree.
class ServiceEndToEnd : public test::ExtensionRulesTest {
protected:
    const QString notebook = QStringLiteral("/Applications/Notebook.app");
    const QString support = QStringLiteral("~/Library/Application Support/Notebook");
    const QString cache = QStringLiteral("~/Library/Caches/com.example.Notebook");
    const QString preferences = QStringLiteral("~/Library/Preferences/com.example.Notebook.plist");

    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    std::unique_ptr<BackgroundUninstallCoordinator> coordinator;
    std::unique_ptr<FinderUninstallServiceProvider> provider;
    std::unique_ptr<SingleInstanceServer> server;

    void SetUp() override
    {
        ExtensionRulesTest::SetUp();
        installSigned(notebook, QStringLiteral("com.example.Notebook"));
        tree.makeFile(support + QStringLiteral("/notes.db"), 100);
        tree.makeFile(cache + QStringLiteral("/cache.bin"), 100);
        tree.makeFile(preferences, 10);

        coordinator = std::make_unique<BackgroundUninstallCoordinator>(std::make_shared<ScannerUninstallPlanner>(),
                                                                       std::make_shared<CleanerPort>(), alerts);
        provider = std::make_unique<FinderUninstallServiceProvider>(*coordinator);
        QString error;
        // The socket path is derived from the tree root; the second launch gets the same root
        // through SWEEPWRIGHT_ROOT, so both sides meet at the same socket.
        const std::optional<QString> socketPath = SingleInstanceAddress::socketPath(tree.rootFolder(), &error);
        ASSERT_TRUE(socketPath) << error.toStdString();
        server = std::make_unique<SingleInstanceServer>(*socketPath);
        // The provider is installed before listening starts, so it is in place before any client
        // can connect.
        provider->install(*server);
        ASSERT_TRUE(server->listen(&error)) << error.toStdString();
    }

    void TearDown() override
    {
        // Waits until the coordinator is idle and its work items are done, so no background work
        // outlives the objects destroyed next.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !coordinator->isBusy(); }, 60000));
        waitForWorkItems();
        // Destroys in reverse order of construction: the provider holds a reference to the
        // coordinator and is installed on the server.
        server.reset();
        provider.reset();
        coordinator.reset();
        // Deletes objects queued with deleteLater, such as a closed panel, before the next test
        // begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    struct Run {
        // Stays -1 when the process did not exit normally, for example after a crash.
        int exitCode = -1;
        QByteArray standardError;
    };

    // Runs the second launch with `arguments` in the logical folder `workingFolder` of the tree
    // while this instance keeps serving.
    Run runSecondLaunch(const QStringList& arguments, const QString& workingFolder)
    {
        QProcess process;
        process.setProgram(QStringLiteral(SW_SERVICE_CLIENT));
        process.setArguments(QStringList{QStringLiteral("--service"), QStringLiteral("uninstallApplications")} + arguments);
        // A relative path given to the client resolves against the host folder behind this logical
        // folder.
        process.setWorkingDirectory(tree.hostPath(workingFolder));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SWEEPWRIGHT_ROOT"), tree.rootFolder());
        environment.insert(QStringLiteral("SWEEPWRIGHT_HOME"), tree.home());
        process.setProcessEnvironment(environment);
        process.start();
        EXPECT_TRUE(process.waitForStarted(30000));
        // qWaitFor keeps this process's event loop running, so the server can answer the client
        // while the test waits for it to finish.
        EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60000));
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
    }

    bool exists(const QString& path) const { return QFileInfo::exists(tree.hostPath(path)); }
    // Trashed items are looked up under the tree's own "~/.Trash".
    bool inTrash(const QString& name) const { return exists(QStringLiteral("~/.Trash/") + name); }
};

TEST_F(ServiceEndToEnd, ASecondLaunchHandsARelativePathToTheRunningInstance)
{
    // "--" ends the options, and the relative "Notebook.app" resolves against "/Applications" to
    // the installed bundle.
    const Run run = runSecondLaunch({QStringLiteral("--"), QStringLiteral("Notebook.app")}, QStringLiteral("/Applications"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.toStdString();

    // Stops waiting either when the confirmation panel appears or when the flow ends without one;
    // the next line tells the two apart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator->panel() || !coordinator->isBusy(); }, 60000));
    EXPECT_TRUE(coordinator->receivedServiceRequest());
    BackgroundUninstallConfirmationPanel* panel = coordinator->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Uninstall Notebook?"));
    const auto& rows = panel->model().rows();
    int cacheRow = -1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows and fixture paths are compared in logical form, because row paths may be written
        // differently from the fixture's strings.
        if (tree.logical(rows[i].path) == tree.logical(cache))
            cacheRow = int(i);
    }
    ASSERT_GE(cacheRow, 0);
    // Clearing the cache row's checkbox keeps that folder out of the uninstall.
    panel->view().checkbox(cacheRow)->click();
    panel->view().uninstallButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator->isBusy(); }, 60000));

    EXPECT_TRUE(alerts->alerts.isEmpty());
    EXPECT_TRUE(inTrash(QStringLiteral("Notebook.app")));
    EXPECT_TRUE(inTrash(QStringLiteral("Notebook/notes.db")));
    EXPECT_TRUE(inTrash(QStringLiteral("com.example.Notebook.plist")));
    EXPECT_FALSE(exists(notebook));
    // The unchecked cache stays in place and never reaches the Trash; every checked item was moved
    // there.
    EXPECT_TRUE(exists(cache + QStringLiteral("/cache.bin")));
    EXPECT_FALSE(inTrash(QStringLiteral("com.example.Notebook")));
}

TEST_F(ServiceEndToEnd, ASecondLaunchWithoutPathsPrintsTheErrorAndFails)
{
    // With no path arguments, the running instance answers with the not-an-application error and
    // the client exits with 1.
    const Run run = runSecondLaunch({}, QStringLiteral("/"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, QByteArray("The selection is not an application bundle.\n"));
    // The flag is checked only after events run, once the provider has handed the empty request
    // on.
    QCoreApplication::processEvents();
    EXPECT_TRUE(coordinator->receivedServiceRequest());
    EXPECT_FALSE(coordinator->isBusy());
    EXPECT_TRUE(alerts->alerts.isEmpty());
}

TEST_F(ServiceEndToEnd, ASecondLaunchWithoutARunningInstanceSaysSo)
{
    // With the server gone nobody listens, so the client reports its own status 3 and the
    // coordinator never sees a request.
    server.reset();
    const Run run = runSecondLaunch({QStringLiteral("Notebook.app")}, QStringLiteral("/Applications"));
    EXPECT_EQ(run.exitCode, 3); // the test program's "no instance"
    EXPECT_FALSE(coordinator->receivedServiceRequest());
}

} // namespace
} // namespace sw
