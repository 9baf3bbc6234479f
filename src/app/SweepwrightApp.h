#pragma once

#include "app/delegate/AppDelegate.h"
#include "platform/desktop/SingleInstanceProtocol.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QMenuBar;

namespace sw {

class AboutBox;
class BackgroundUninstallCoordinator;
class ContentView;
class FinderUninstallServiceProvider;
class SingleInstanceServer;

// The application: its delegate, its main window with the menus, and the Finder-service provider
// serving the single-instance socket. It decides the launch kind before the main window exists,
// shows that window at an ordinary launch (a background-service launch keeps it hidden until a
// promotion), hands a reopen to the delegate, and quits when the last window closes only when
// the delegate agrees. A quit asked for while a background uninstall or a clean runs waits for it
// to end. Main thread only.
class SweepwrightApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The launch information; absent means an ordinary launch.
        std::optional<QVariantMap> launchInformation;
        // A service request that started this process, delivered to itself once launched.
        std::optional<ServiceMessage> serviceMessage;
        // Where the instance listens for second launches (none when null).
        SingleInstanceServer* server = nullptr;
        // When not empty: the main window is written there (PNG) once its first scan has ended,
        // then the application quits.
        QString screenshotPath;
        // The grace-period scheduler (tests); the delegate's own when empty.
        AppDelegate::Scheduler scheduler;
        // The Finder-service flow (tests); the shared one when null.
        BackgroundUninstallCoordinator* coordinator = nullptr;
        // The main window's model (tests); the real scanner and cleaner when absent.
        std::function<std::unique_ptr<class ContentViewModel>()> makeModel;
    };

    // The maker's web site, the destination of Help > Website.
    static const QString websiteUrl;
    // The name of the installed desktop entry (without ".desktop"), which is also the icon's name.
    static const QString desktopEntryName;

    // The application's names, set once the application object exists: the organisation and the
    // application name (settings, and the class of the windows under X11, which the desktop entry
    // gives as StartupWMClass) and the desktop file name (the windows' application id under
    // Wayland, and how desktop shells match the windows to the entry).
    static void setUpIdentity();

    explicit SweepwrightApp(Options options, QObject* parent = nullptr);
    // Stops the background work of the windows and waits for it (cancelWorkItemsAndWait()), then
    // closes the main window: after this nothing of the application runs on other threads.
    ~SweepwrightApp() override;

    // Runs the launch: the delegate decides, then the main window is made (and shown unless this
    // is a background-service launch), then a pending service request is delivered (queued).
    void launch();

    AppDelegate& delegate() { return m_delegate; }
    ContentView* mainWindow() const;
    FinderUninstallServiceProvider* serviceProvider() const;

    // A reopen (a second plain launch): the delegate first; its default handling shows and
    // raises the main window in an ordinary application and does nothing in a background launch.
    void reopen();
    // The last visible window closed: quits when the delegate agrees.
    void lastWindowClosed();
    // Quit from the menu: at once when idle, else once the running uninstall or clean has ended.
    void requestQuit();
    bool isQuitPending() const { return m_quitPending; }

    // The process's exit status beyond the event loop's: 1 when the service request that started
    // it was refused (its error text went to standard error), else 0.
    int exitStatus() const { return m_exitStatus; }

    // About Sweepwright from the Help menu: the About box, shown and raised (one at a time).
    AboutBox* showAbout();
    AboutBox* aboutBox() const;

    // Whether the main window runs a clean in any of its modes.
    bool mainWindowIsCleaning() const;

private:
    void installServicesProvider();
    void buildMenus(QMenuBar* menuBar);
    void deliverServiceMessage(const ServiceMessage& message);
    void quitWhenIdle();
    void takeScreenshotWhenScanned();

    Options m_options;
    BackgroundUninstallCoordinator& m_coordinator;
    AppDelegate m_delegate;
    QPointer<ContentView> m_mainWindow;
    QPointer<FinderUninstallServiceProvider> m_provider;
    QPointer<AboutBox> m_aboutBox;
    bool m_quitPending = false;
    bool m_screenshotTaken = false;
    int m_exitStatus = 0;
};

} // namespace sw
