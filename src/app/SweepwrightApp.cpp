/*
 * Wires the application together: the constructor hands the delegate closures over the coordinator
 * and the main window, and launch() lets the delegate decide the launch kind before the window
 * exists, then builds the window, its menus and the optional screenshot and service delivery.
 * Quitting runs through one pending flag: requestQuit() sets it, and quitWhenIdle(), run again on
 * every coordinator state change and every model change, terminates once the delegate reports
 * neither an uninstall nor a clean. The destructor stops the window's work before the window is
 * deleted.
 */
#include "app/SweepwrightApp.h"

#include "app/AboutBox.h"
#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "app/uninstall/FinderUninstallServiceProvider.h"
#include "app/updates/AppUpdater.h"
#include "app/updates/CheckForUpdatesMenuButton.h"
#include "app/updates/SettingsWindow.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/desktop/AppIcons.h"
#include "platform/desktop/Shell.h"
#include "platform/desktop/SingleInstanceServer.h"
#include "window/ContentView.h"
#include "window/ContentViewModel.h"
#include "window/RowPresentation.h"
#include "window/ScanModeSession.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

#ifndef SWEEPWRIGHT_WEBSITE_URL
// Used only when the build defines no website address of its own.
#define SWEEPWRIGHT_WEBSITE_URL "https://kestrelhollows.dev/sweepwright/"
#endif

namespace sw {

namespace {

// How long --screenshot waits for the first scan before it gives up.
constexpr int screenshotDeadlineMilliseconds = 300'000;

// Every mode that mainWindowIsCleaning() checks; a mode left out here would let a quit cut off its
// clean.
constexpr ScanMode allModes[] = {ScanMode::uninstallApps, ScanMode::safeCleanup, ScanMode::deepAnalysis};

} // namespace

const QString SweepwrightApp::websiteUrl = QStringLiteral(SWEEPWRIGHT_WEBSITE_URL);
const QString SweepwrightApp::desktopEntryName = QStringLiteral("dev.kestrelhollows.Sweepwright");

void SweepwrightApp::setUpIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Sweepwright"));
    QCoreApplication::setApplicationName(QStringLiteral("Sweepwright"));
    QGuiApplication::setDesktopFileName(desktopEntryName);
}

SweepwrightApp::SweepwrightApp(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_coordinator(m_options.coordinator ? *m_options.coordinator : BackgroundUninstallCoordinator::shared())
{
    if (m_options.scheduler)
        m_delegate.setScheduler(m_options.scheduler);
    // The closures capture this, and the delegate is a member, so they can only be called while
    // this object lives; a missing closure counts as false or as nothing to do.
    m_delegate.setCollaborators({
        .installServicesProvider = [this] { installServicesProvider(); },
        .startUpdater = [] { AppUpdater::shared().start(); },
        .receivedServiceRequest = [this] { return m_coordinator.receivedServiceRequest(); },
        .uninstallIsBusy = [this] { return m_coordinator.isBusy(); },
        .mainWindowIsCleaning = [this] { return mainWindowIsCleaning(); },
    });
    // main turns off the application object's own quit on last window closed, so this handler
    // alone decides.
    connect(qApp, &QGuiApplication::lastWindowClosed, this, &SweepwrightApp::lastWindowClosed);
    // Each coordinator state change retries a pending quit, so a quit asked for during an
    // uninstall runs once the uninstall ends.
    connect(&m_coordinator, &BackgroundUninstallCoordinator::stateChanged, this,
            [this] { quitWhenIdle(); });
    if (m_options.server)
        connect(m_options.server, &SingleInstanceServer::reopenRequested, this, &SweepwrightApp::reopen);
}

SweepwrightApp::~SweepwrightApp()
{
    // Nothing of the program may run once `main` has returned and its statics are gone: the
    // window's background work (scans, sizes, icons) is stopped and waited for here. A clean or
    // an uninstall has ended before: a quit waits for those.
    cancelWorkItemsAndWait();
    // The window has no Qt parent, so it is deleted here; the QPointer reads null if the window is
    // already gone, and deleting null does nothing.
    delete m_mainWindow.data();
}

ContentView* SweepwrightApp::mainWindow() const
{
    return m_mainWindow.data();
}

FinderUninstallServiceProvider* SweepwrightApp::serviceProvider() const
{
    return m_provider.data();
}

void SweepwrightApp::launch()
{
    m_delegate.applicationDidFinishLaunching(m_options.launchInformation);

    // The window comes after the decision, so its first appearance already knows the launch kind.
    auto model = m_options.makeModel ? m_options.makeModel() : std::make_unique<ContentViewModel>();
    m_mainWindow = new ContentView(std::move(model));
    buildMenus(m_mainWindow->menuBar());
    // Each model change retries a pending quit, since a clean may have ended, and checks whether
    // the screenshot can be taken.
    connect(&m_mainWindow->model(), &ContentViewModel::changed, this, [this] {
        quitWhenIdle();
        takeScreenshotWhenScanned();
    });
    if (!m_delegate.isBackgroundServiceLaunch())
        m_mainWindow->show();

    if (!m_options.screenshotPath.isEmpty()) {
        // Application icons arrive separately, so each loaded icon also retries the screenshot.
        connect(&AppIcons::instance(), &AppIcons::iconLoaded, this, &SweepwrightApp::takeScreenshotWhenScanned);
        // Deadline of 300,000 ms, that is five minutes: if no screenshot was taken by then, the
        // process exits with status 1.
        QTimer::singleShot(screenshotDeadlineMilliseconds, this, [this] {
            if (m_screenshotTaken)
                return;
            std::fprintf(stderr, "the first scan did not end in time; no screenshot written\n");
            QCoreApplication::exit(1);
        });
    }
    if (m_options.serviceMessage) {
        const ServiceMessage message = *m_options.serviceMessage;
        // Queued, so the request is handled only once the event loop runs; when no provider was
        // installed, the delivery does nothing.
        QMetaObject::invokeMethod(this, [this, message] { deliverServiceMessage(message); }, Qt::QueuedConnection);
    }
}

void SweepwrightApp::installServicesProvider()
{
    // Called from the delegate's applicationDidFinishLaunching(); without a server, the provider
    // is made but not installed on any socket.
    m_provider = new FinderUninstallServiceProvider(m_coordinator, this);
    if (m_options.server)
        m_provider->install(*m_options.server);
}

void SweepwrightApp::deliverServiceMessage(const ServiceMessage& message)
{
    if (!m_provider)
        return;
    QString error;
    // A refused selection shows up as error text; it sets exit status 1, which main returns only
    // when the event loop itself ended with 0.
    m_provider->uninstallApplications(message.pasteboard, message.userData, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        m_exitStatus = 1;
    }
}

void SweepwrightApp::buildMenus(QMenuBar* menuBar)
{
    QMenu* application = menuBar->addMenu(tr("&Sweepwright"));
    application->addAction(new CheckForUpdatesMenuButton(AppUpdater::shared(), application));
    application->addSeparator();
    QAction* settings = application->addAction(tr("Settings…"));
    settings->setShortcut(QKeySequence(QStringLiteral("Ctrl+,")));
    connect(settings, &QAction::triggered, this, [] { SettingsWindow::showShared(); });
    application->addSeparator();
    QAction* quit = application->addAction(tr("Quit Sweepwright"));
    quit->setShortcut(QKeySequence::Quit);
    // Quit goes through requestQuit(), so it waits for a running uninstall or clean instead of
    // terminating at once.
    connect(quit, &QAction::triggered, this, &SweepwrightApp::requestQuit);

    QMenu* help = menuBar->addMenu(tr("&Help"));
    QAction* website = help->addAction(tr("Website"));
    connect(website, &QAction::triggered, this, [] { Context::workspace().openUrl(QUrl(websiteUrl)); });
    help->addSeparator();
    QAction* about = help->addAction(tr("About Sweepwright"));
    // Lets Qt place the item where the platform keeps its About entries.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &SweepwrightApp::showAbout);
}

AboutBox* SweepwrightApp::aboutBox() const
{
    return m_aboutBox.data();
}

AboutBox* SweepwrightApp::showAbout()
{
    // One box at a time: the box deletes itself on close, the QPointer then reads null, and the
    // next call builds a new box.
    if (!m_aboutBox) {
        m_aboutBox = new AboutBox(m_mainWindow);
        m_aboutBox->setAttribute(Qt::WA_DeleteOnClose);
    }
    Shell::makeKeyAndOrderFront(m_aboutBox);
    return m_aboutBox;
}

void SweepwrightApp::reopen()
{
    bool hasVisibleWindows = false;
    // True when any window the shell lists is visible.
    for (QWidget* window : Shell::instance().windows())
        hasVisibleWindows = hasVisibleWindows || Shell::isVisible(window);
    if (!m_delegate.applicationShouldHandleReopen(hasVisibleWindows))
        return;
    // A background-service launch keeps its window hidden; an idle one was already promoted by the
    // delegate, which then returned false above.
    if (!m_delegate.isBackgroundServiceLaunch() && m_mainWindow) {
        Shell::makeKeyAndOrderFront(m_mainWindow);
        Shell::instance().activate();
    }
}

void SweepwrightApp::lastWindowClosed()
{
    if (m_delegate.applicationShouldTerminateAfterLastWindowClosed())
        Shell::instance().terminate();
}

void SweepwrightApp::requestQuit()
{
    m_quitPending = true;
    quitWhenIdle();
}

void SweepwrightApp::quitWhenIdle()
{
    // While busy, the quit stays pending; the coordinator and model signals call back here until
    // the work ends.
    if (!m_quitPending || m_delegate.isBusy())
        return;
    m_quitPending = false;
    Shell::instance().terminate();
}

bool SweepwrightApp::mainWindowIsCleaning() const
{
    if (!m_mainWindow)
        return false;
    const ContentViewModel& model = m_mainWindow->model();
    for (ScanMode mode : allModes) {
        if (model.session(mode).isCleaning())
            return true;
    }
    return false;
}

void SweepwrightApp::takeScreenshotWhenScanned()
{
    // Every model change and icon load calls here; these checks make each early call return until
    // the window is shown and the current mode's first scan has finished.
    if (m_options.screenshotPath.isEmpty() || m_screenshotTaken || !m_mainWindow || !m_mainWindow->isVisible())
        return;
    const ScanModeSession& session = m_mainWindow->model().session(m_mainWindow->model().scanMode());
    if (!session.hasLoaded() || session.isBusy())
        return;
    // Application rows show their own icons, which arrive from a work item of their own.
    bool iconsLoaded = true;
    for (const CategoryItem& row : session.categories()) {
        if (rowKind(row) == RowKind::application) {
            // Each application row's icon is requested and checked; one still missing defers the
            // screenshot to a later iconLoaded signal.
            AppIcons::instance().icon(row.pathDescription);
            iconsLoaded = iconsLoaded && AppIcons::instance().isLoaded(row.pathDescription);
        }
    }
    if (!iconsLoaded)
        return;
    // Set before the deferred grab, so later signals cannot schedule a second grab and the
    // deadline timer stands down.
    m_screenshotTaken = true;
    // One more turn so the window has painted the finished list.
    QTimer::singleShot(0, this, [this] {
        const bool saved = m_mainWindow->grab().save(m_options.screenshotPath, "PNG");
        if (!saved)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(m_options.screenshotPath));
        // Exit status 0 only when the PNG was written.
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace sw
