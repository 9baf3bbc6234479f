// Start-up of the whole application in this process: the real shell, delegate, main window and
// Finder-service provider over a fixture tree, with a manual grace period, a recording updater
// and terminations counted instead of carried out.
#include "app/AboutBox.h"
#include "app/LaunchInformation.h"
#include "app/SweepwrightApp.h"
#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"
#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "app/uninstall/FinderUninstallServiceProvider.h"
#include "app/uninstall/UninstallPlanner.h"
#include "app/updates/AppUpdater.h"
#include "app/updates/FakeUpdater.h"
#include "app/uninstall/UninstallTestSupport.h"
#include "platform/desktop/Pasteboard.h"
#include "platform/desktop/Shell.h"
#include "support/ExtensionFixture.h"
#include "support/ShownText.h"
#include "window/ContentView.h"
#include "window/ContentViewModel.h"
#include "window/ScanModeSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace sw {
namespace {

using Policy = Shell::ActivationPolicy;

// Fixture that runs the real application over a fixture tree holding one signed application and
// two user files. Planning and the main window's cleaning are each held at a gate, so a test can
// stop the uninstall flow or a clean part-way through. The coordinator belongs to the fixture and
// not to the application, so the tests can still query it after `app` has been reset.
class StartUp : public test::ExtensionRulesTest {
protected:
    // The one application installed by SetUp. Service requests target it, and the uninstall list
    // shows it as the category "Notebook".
    const QString notebook = QStringLiteral("/Applications/Notebook.app");

    // Planning waits at this gate until a test opens it. While it waits, `coordinator->isBusy()`
    // stays true, which lets a test keep a background uninstall running for as long as it needs.
    std::shared_ptr<test::GatedPlanner> planner = std::make_shared<test::GatedPlanner>();
    // Every model built by `launch` gets this cleaner, so a clean started from the main window
    // stays running until the gate opens. TearDown opens it before it waits.
    std::shared_ptr<test::GatedCleaner> windowCleaner = std::make_shared<test::GatedCleaner>();
    std::shared_ptr<test::RecordingAlerts> alerts = std::make_shared<test::RecordingAlerts>();
    // Handed to the application as a raw pointer, so it must outlive `app`. TearDown resets `app`
    // first, and the fixture destroys this afterwards. Its cleaner is a plain `CleanerPort`, so
    // only planning can be held for the background flow.
    std::unique_ptr<BackgroundUninstallCoordinator> coordinator;
    // Each termination the application asks for is counted here instead of being carried out. The
    // tests compare this running count, and it is never reset within a test.
    std::unique_ptr<test::TerminationRecorder> terminations;
    // The task the application schedules for its grace period. It is stored and never timed, so a
    // test ends the grace period by calling it. It stays empty when no grace period was scheduled.
    std::function<void()> graceTask;
    // Not owned: it points at the FakeUpdater the factory made last. It is null until an
    // AppUpdater is built, so a launch that builds none reads zero starts.
    test::FakeUpdater* updater = nullptr;
    std::unique_ptr<SweepwrightApp> app;

    void SetUp() override
    {
        // The base SetUp runs first because it builds `tree`, and the installs below write into
        // that tree.
        ExtensionRulesTest::SetUp();
        installSigned(notebook, QStringLiteral("com.example.Notebook"));
        tree.makeFile(QStringLiteral("~/Library/Application Support/Notebook/notes.db"), 100);
        tree.makeFile(QStringLiteral("~/Library/Logs/old.log"), 4096);

        // The factory must be in place before any launch so that the AppUpdater gets the fake. The
        // fixture keeps the raw pointer, while ownership passes to the caller.
        AppUpdater::setUpdaterFactory([this] {
            auto fake = std::make_unique<test::FakeUpdater>();
            updater = fake.get();
            return fake;
        });
        coordinator = std::make_unique<BackgroundUninstallCoordinator>(planner, std::make_shared<CleanerPort>(), alerts);
        terminations = std::make_unique<test::TerminationRecorder>();
        // `Shell` is process-wide and a background launch switches it to accessory. Every test
        // therefore starts from the regular policy.
        Shell::instance().setActivationPolicy(Policy::regular);
    }

    void TearDown() override
    {
        // Opening both gates first lets any held plan or clean run to its end. Without this, the
        // wait below would spend its full 20 s and fail.
        planner->gate.open();
        windowCleaner->gate.open();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !coordinator->isBusy() && !(app && app->mainWindowIsCleaning()); }, 20000));
        // Work items are drained before the application is destroyed, so none can run against an
        // application that no longer exists.
        waitForWorkItems();
        app.reset();
        // Clears the factory so a later test cannot call a lambda that captured this fixture after
        // it is gone.
        AppUpdater::setUpdaterFactory({});
        ExtensionRulesTest::TearDown();
    }

    void launch(const std::optional<QVariantMap>& information)
    {
        // `std::nullopt` stands for a launch with no launch information at all.
        SweepwrightApp::Options options;
        options.launchInformation = information;
        options.coordinator = coordinator.get();
        // The delay is ignored and the task is only stored. Nothing runs until a test calls
        // `graceTask`.
        options.scheduler = [this](std::chrono::milliseconds, std::function<void()> task) { graceTask = std::move(task); };
        options.makeModel = [this] { return std::make_unique<ContentViewModel>(nullptr, windowCleaner); };
        app = std::make_unique<SweepwrightApp>(std::move(options));
        app->launch();
        // Runs the start-up work that was queued, so the checks after `launch` see its effects.
        QCoreApplication::processEvents();
    }

    // Counts the "start" calls the fake has recorded. The result is 0 when no updater was created
    // during this launch.
    int updaterStarts() const { return updater ? static_cast<int>(updater->calls.count(QStringLiteral("start"))) : 0; }

    // Dereferences the main window without a check, so it needs a launched `app`.
    ContentView& window() const { return *app->mainWindow(); }
    ScanModeSession& uninstallList() const { return window().model().uninstallSession(); }

    // A service message as the Finder sends it, with these paths as file URLs.
    void sendServiceRequest(const QStringList& paths)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        data.setUrls(urls);
        QString error;
        // Goes through the application's own service provider, as a real request would. The user
        // data is empty and the error text is not examined. `processEvents` then lets the
        // coordinator act on the request.
        app->serviceProvider()->uninstallApplications(Pasteboard(data), QString(), &error);
        QCoreApplication::processEvents();
    }
};

TEST_F(StartUp, TheLaunchInformationDecidesWhatTheUserSees)
{
    // Each row gives some launch information and whether it must count as a background launch. For
    // example, `launchInformation(false)` is background, while the default-launch key holding the
    // integer 0 is treated like a plain launch.
    const struct {
        const char* what;
        std::optional<QVariantMap> information;
        bool background;
    } cases[] = {
        {"no information", std::nullopt, false},
        {"a plain launch", launchInformation(true), false},
        {"a service launch", launchInformation(false), true},
        {"not a Boolean", QVariantMap{{AppDelegate::launchIsDefaultLaunchKey, 0}}, false},
    };
    for (const auto& c : cases) {
        updater = nullptr;
        // Each case runs in its own context, with a new SharedInstances. The factory therefore
        // runs again and `updaterStarts` counts only this launch. The scope ends with the
        // iteration, after `app.reset()`.
        Services services = *Context::current();
        services.sharedInstances = std::make_shared<SharedInstances>(); // a fresh AppUpdater
        ScopedContext scope(std::move(services));
        Shell::instance().setActivationPolicy(Policy::regular); // the policy at every launch
        launch(c.information);
        // A background launch must be hidden, accessory, have no updater start and have a
        // scheduled grace task. Every other launch is visible, regular, has one start and has no
        // grace task.
        EXPECT_EQ(window().isVisible(), !c.background) << c.what;
        EXPECT_EQ(Shell::instance().activationPolicy(), c.background ? Policy::accessory : Policy::regular) << c.what;
        EXPECT_EQ(updaterStarts(), c.background ? 0 : 1) << c.what;
        EXPECT_EQ(static_cast<bool>(graceTask), c.background) << c.what;
        // Cleared so the next case's check sees only what that case scheduled.
        graceTask = nullptr;
        // The list's scan must finish before the application is destroyed at the end of the
        // iteration.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !uninstallList().isBusy(); }, 20000));
        app.reset();
    }
}

TEST_F(StartUp, ABackgroundLaunchKeepsTheWindowHiddenAndScansNothing)
{
    launch(launchInformation(false));
    // A second pass of the event loop shows that nothing starts late, such as a deferred scan or
    // updater start.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(uninstallList().isScanning());
    EXPECT_FALSE(uninstallList().hasLoaded());
    EXPECT_EQ(updaterStarts(), 0);
}

TEST_F(StartUp, TheGracePeriodWithoutARequestPromotesAndTheListLoads)
{
    launch(launchInformation(false));
    ASSERT_TRUE(graceTask);
    // Ends the grace period with no request received. The expected outcome is promotion to
    // regular, a visible window, one updater start and a scan of the uninstall list.
    graceTask();
    EXPECT_EQ(Shell::instance().activationPolicy(), Policy::regular);
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(updaterStarts(), 1);
    EXPECT_TRUE(uninstallList().isScanning() || uninstallList().hasLoaded());
    ASSERT_TRUE(QTest::qWaitFor([this] { return uninstallList().hasLoaded() && !uninstallList().isBusy(); }, 20000));
    // Only Notebook is installed in SetUp, so exactly one category can appear.
    ASSERT_EQ(uninstallList().categories().size(), 1u);
    EXPECT_EQ(uninstallList().categories()[0].name, QStringLiteral("Notebook"));
}

TEST_F(StartUp, ARequestWithinTheGracePeriodKeepsTheLaunchInTheBackground)
{
    const struct {
        const char* what;
        QStringList paths;
    } cases[] = {
        {"nothing selected", {}},
        {"not an application", {tree.logical(QStringLiteral("~/Library/Logs/old.log"))}},
    };
    for (const auto& c : cases) {
        launch(launchInformation(false));
        sendServiceRequest(c.paths);
        // Both requests are rejected, yet the grace task that runs afterwards must not promote the
        // launch. Any request that arrives within the grace period keeps the application in the
        // background.
        graceTask();
        EXPECT_EQ(Shell::instance().activationPolicy(), Policy::accessory) << c.what;
        EXPECT_FALSE(window().isVisible()) << c.what;
        EXPECT_EQ(updaterStarts(), 0) << c.what;
        app.reset();
    }
}

TEST_F(StartUp, ReopenPromotesAnIdleBackgroundLaunchAndShowsAClosedWindow)
{
    launch(launchInformation(true));
    window().close();
    // An ordinary launch: reopen shows again a window the user closed.
    app->reopen();
    EXPECT_TRUE(window().isVisible()) << "an ordinary application shows its window again";

    launch(launchInformation(false));
    // From here the coordinator stays busy until the planner gate opens, which gives `reopen` an
    // uninstall to collide with.
    sendServiceRequest({notebook}); // planning waits at the gate: the flow is busy
    ASSERT_TRUE(coordinator->isBusy());
    app->reopen();
    EXPECT_TRUE(app->delegate().isBackgroundServiceLaunch()) << "a reopen during an uninstall changes nothing";
    EXPECT_FALSE(window().isVisible());

    planner->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return coordinator->panel() != nullptr; }, 20000));
    // Closing the panel ends the flow without removing anything. The Notebook bundle is checked
    // below to confirm it is still there.
    coordinator->panel()->close(); // the panel's close button: nothing removed, the flow ends
    ASSERT_TRUE(QTest::qWaitFor([this] { return !coordinator->isBusy(); }, 20000));
    EXPECT_EQ(terminations->terminations, 1) << "the flow of a background launch ends the application";
    app->lastWindowClosed();
    // A background flow's end already terminated the application once. The later last-window
    // signal must not add a second termination.
    EXPECT_EQ(terminations->terminations, 1) << "the last window adds no second termination";
    EXPECT_TRUE(QFileInfo::exists(tree.hostPath(notebook)));
}

TEST_F(StartUp, TheLastWindowEndsOnlyAnIdleOrdinaryApplication)
{
    launch(launchInformation(true));
    ASSERT_TRUE(QTest::qWaitFor([this] { return uninstallList().hasLoaded() && !uninstallList().isBusy(); }, 20000));
    // An idle ordinary launch whose list has loaded: closing the last window terminates it once.
    app->lastWindowClosed();
    EXPECT_EQ(terminations->terminations, 1);

    // A clean of the main window is running (held at the gate): closing the last window and
    // choosing Quit both wait.
    ContentViewModel& model = window().model();
    model.selectMode(ScanMode::safeCleanup);
    ScanModeSession& safeCleanup = model.safeCleanupSession();
    // Waits until the mode switch is done and the safe-cleanup scan has loaded and is idle, so its
    // rows can be searched.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.scanMode() == ScanMode::safeCleanup && safeCleanup.hasLoaded() && !safeCleanup.isBusy(); }, 20000));
    const auto logs = std::find_if(safeCleanup.categories().begin(), safeCleanup.categories().end(),
                                   [](const CategoryItem& row) { return row.name == QStringLiteral("System Logs"); });
    ASSERT_NE(logs, safeCleanup.categories().end());
    // The gated window cleaner holds this clean, so `mainWindowIsCleaning` stays true until the
    // gate opens.
    model.clean(*logs, &safeCleanup);
    ASSERT_TRUE(app->mainWindowIsCleaning());
    app->lastWindowClosed();
    app->requestQuit();
    // The count is still 1 from the first phase. Neither the close nor the quit may terminate
    // while the clean runs, and the quit is only marked as pending.
    EXPECT_EQ(terminations->terminations, 1);
    EXPECT_TRUE(app->isQuitPending());
    windowCleaner->gate.open();
    // Opening the gate lets the clean finish, and the pending quit then adds the second
    // termination.
    ASSERT_TRUE(QTest::qWaitFor([this] { return terminations->terminations == 2; }, 20000));
    EXPECT_FALSE(app->mainWindowIsCleaning());
}

// Quit at any moment of a scan of a large tree: once the application is gone, nothing of its
// window's background work runs any more, so nothing is left to use what the end of `main`
// destroys (the shared texts, the services). The scan's walks give up when asked, so the end
// comes at once.
TEST_F(StartUp, QuittingDuringAScanLeavesNothingRunning)
{
    // 1500 folders with two files each, 3000 files in all, one of them four folders deep. This
    // makes the scan long enough for the quits to land inside it.
    for (int index = 0; index < 1500; ++index) {
        const QString folder = QStringLiteral("~/Library/Application Support/Gone %1/").arg(index);
        tree.makeFile(folder + QStringLiteral("Logs/run.log"), 10);
        tree.makeFile(folder + QStringLiteral("a/b/c/d/settings.plist"), 10);
    }
    constexpr int rounds = 24;
    int busyAtQuit = 0;
    for (int round = 0; round < rounds; ++round) {
        launch(launchInformation(true));
        ContentViewModel& model = window().model();
        model.selectMode(ScanMode::safeCleanup);
        // From before the scan has started to the measuring of its rows.
        QTest::qWait((round * 3) % 72);
        // Counts the rounds in which work was still running at the moment of the quit. The last
        // check needs at least one such round.
        busyAtQuit += runningWorkItems() > 0 ? 1 : 0;
        QElapsedTimer timer;
        timer.start();
        app->requestQuit();
        // The whole quit is timed, including destroying the application. Afterwards no work item
        // may still run, and the quit must take less than 5 s.
        app.reset();
        EXPECT_EQ(runningWorkItems(), 0) << "round " << round;
        EXPECT_LT(timer.elapsed(), 5000) << "round " << round;
    }
    EXPECT_GT(busyAtQuit, 0) << "the quits are meant to come while the scan runs";
}

TEST_F(StartUp, AboutShowsTheNameVersionPurposeAndCopyrightUnderAWholeTitle)
{
    const QString version = QCoreApplication::applicationVersion();
    // A fixed version makes the expected message exact. The saved version is restored at the end.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    launch(std::nullopt);
    // About is the Help menu's, as in every desktop program.
    QAction* about = nullptr;
    // Searches the items of every top-level menu. The About item must appear exactly once, and
    // under "&Help".
    for (QAction* menu : window().menuBar()->actions()) {
        if (!menu->menu())
            continue;
        for (QAction* action : menu->menu()->actions()) {
            if (action->text() == QLatin1String("About Sweepwright")) {
                EXPECT_EQ(menu->text(), QStringLiteral("&Help"));
                EXPECT_FALSE(about) << "one About item";
                about = action;
            }
        }
    }
    ASSERT_TRUE(about);
    about->trigger();
    AboutBox* box = app->aboutBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // The program's icon shows without any icon theme that knows it: it is in the program itself.
    EXPECT_FALSE(QIcon::hasThemeIcon(SweepwrightApp::desktopEntryName)) << "the test's icon theme has the icon";
    const auto* iconLabel = box->findChild<QLabel*>(QStringLiteral("aboutIconLabel"));
    ASSERT_TRUE(iconLabel);
    EXPECT_TRUE(iconLabel->isVisible());
    const QImage icon = iconLabel->pixmap().toImage();
    ASSERT_FALSE(icon.isNull());
    // Counts the pixels whose alpha is above zero. More than a quarter must be painted: for a
    // 64×64 image, that means more than 1024 pixels.
    int painted = 0;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            painted += qAlpha(icon.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(painted, icon.width() * icon.height() / 4) << "the icon is drawn";
    EXPECT_EQ(box->windowTitle(), QStringLiteral("About Sweepwright"));
    EXPECT_TRUE(test::labelShowing(*box, QStringLiteral("Sweepwright")));
    const QString message = QStringLiteral("Version 0.1.0\n") + AboutBox::descriptionLine() + QStringLiteral("\n")
        + QStringLiteral("Copyright \u00A9 2026 Kestrel Hollows");
    EXPECT_TRUE(test::labelShowing(*box, message)) << box->message().toStdString();
    // The heading is the box's own label, larger and bolder than the message; no message box's
    // private label stands in for it.
    const QLabel* heading = test::labelShowing(*box, QStringLiteral("Sweepwright"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading, box->heading());
    EXPECT_EQ(heading->objectName(), QStringLiteral("aboutHeadingLabel"));
    EXPECT_TRUE(heading->isVisible());
    EXPECT_TRUE(heading->font().bold());
    EXPECT_GT(QFontInfo(heading->font()).pixelSize(), QFontInfo(box->font()).pixelSize());
    // `qt_msgbox_label` is the name of QMessageBox's own text label. It must be absent, so the
    // heading cannot be that label.
    EXPECT_FALSE(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
    EXPECT_FALSE(AboutBox::descriptionLine().isEmpty());
    // The title fits, in the bold face a title bar uses, with room for the frame's buttons.
    QFont bold = box->font();
    bold.setBold(true);
    // The title's advance in bold, plus 100 px. For example, a title 180 px wide needs a box at
    // least 280 px wide.
    EXPECT_GE(box->width(), QFontMetrics(bold).horizontalAdvance(box->windowTitle()) + 100);
    // A second request raises the same box.
    about->trigger();
    // A second trigger must return the same box pointer, not open a second box.
    EXPECT_EQ(app->aboutBox(), box);
    box->close();
    QCoreApplication::setApplicationVersion(version);
}

TEST(Identity, TheWindowsAndTheDesktopEntryNameTheSameApplication)
{
    // The identity is saved first, because `setUpIdentity` changes process-wide values. They are
    // restored at the end.
    const QString organization = QCoreApplication::organizationName();
    const QString name = QCoreApplication::applicationName();
    const QString desktopFile = QGuiApplication::desktopFileName();
    SweepwrightApp::setUpIdentity();
    QFile entry(QStringLiteral(SW_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QString windowClass;
    QString icon;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        // Reading stops at the first group header other than "[Desktop Entry]", so keys in later
        // groups cannot overwrite the main entry's keys.
        if (line.startsWith(QLatin1Char('[')) && line != QLatin1String("[Desktop Entry]"))
            break;
        if (line.startsWith(QLatin1String("StartupWMClass=")))
            windowClass = line.section(QLatin1Char('='), 1);
        if (line.startsWith(QLatin1String("Icon=")))
            icon = line.section(QLatin1Char('='), 1);
    }
    // Under Wayland the windows' application id is the desktop file name: the entry's own name.
    EXPECT_EQ(QGuiApplication::desktopFileName() + QStringLiteral(".desktop"), QFileInfo(entry).fileName());
    // Under X11 the class of the windows (WM_CLASS) is the application name: the entry names it.
    EXPECT_EQ(windowClass, QCoreApplication::applicationName());
    EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Sweepwright"));
    EXPECT_EQ(icon, SweepwrightApp::desktopEntryName);
    QCoreApplication::setOrganizationName(organization);
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(desktopFile);
}

// A desktop entry names one main category of the menu specification, so that menus list the
// program in one place; the others it names are additional categories.
TEST(Identity, TheDesktopEntryNamesOneMainCategory)
{
    // The main categories a desktop entry may name.
    static const QStringList mainCategories{
        QStringLiteral("AudioVideo"), QStringLiteral("Audio"),   QStringLiteral("Video"),    QStringLiteral("Development"),
        QStringLiteral("Education"),  QStringLiteral("Game"),    QStringLiteral("Graphics"), QStringLiteral("Network"),
        QStringLiteral("Office"),     QStringLiteral("Science"), QStringLiteral("Settings"), QStringLiteral("System"),
        QStringLiteral("Utility")};
    QFile entry(QStringLiteral(SW_DESKTOP_ENTRY));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList categories;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Categories=")))
            categories = line.section(QLatin1Char('='), 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    }
    ASSERT_FALSE(categories.isEmpty());
    QStringList main;
    for (const QString& category : categories) {
        if (mainCategories.contains(category))
            main.append(category);
    }
    // Exactly one main category is allowed. On failure, the message lists every main category that
    // was found.
    EXPECT_EQ(main.size(), 1) << main.join(QLatin1Char(' ')).toStdString();
}

TEST_F(StartUp, QuitDuringABackgroundUninstallWaitsForItsEnd)
{
    launch(launchInformation(true));
    sendServiceRequest({notebook});
    ASSERT_TRUE(coordinator->isBusy());
    // Quitting an ordinary launch while its uninstall flow is planning must not terminate yet. The
    // single termination comes only after the panel closes and the flow ends.
    app->requestQuit();
    EXPECT_EQ(terminations->terminations, 0);
    planner->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([this] { return coordinator->panel() != nullptr; }, 20000));
    coordinator->panel()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return terminations->terminations == 1; }, 20000));
}

} // namespace
} // namespace sw
