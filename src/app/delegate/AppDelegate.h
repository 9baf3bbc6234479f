#pragma once

#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace sw {

// The application delegate: whether this run was started only to serve the Finder service (a
// background-service launch), the process-wide reference through which that is read, the hiding
// of the application's ordinary windows, and the launch, promotion, reopen and last-window rules.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The launch information key whose Boolean value is false when the system started the
    // application to serve a service.
    static inline const QString launchIsDefaultLaunchKey = QStringLiteral("NSApplicationLaunchIsDefaultLaunchKey");
    // How long a background-service launch waits for a service request before it becomes an
    // ordinary application.
    static constexpr std::chrono::milliseconds launchGracePeriod{1500};

    // What the delegate reaches of the rest of the application; start-up fills it in. Absent
    // functions count as "nothing to do" and "false".
    struct Collaborators {
        // Installs the Finder-service provider as the receiver of service requests.
        std::function<void()> installServicesProvider;
        // Starts the update checker (no effect once started).
        std::function<void()> startUpdater;
        // Whether a service request arrived since launch.
        std::function<bool()> receivedServiceRequest;
        // Whether a background uninstall runs now.
        std::function<bool()> uninstallIsBusy;
        // Whether the main window runs a clean now (it cannot be cut off).
        std::function<bool()> mainWindowIsCleaning;
    };

    // Runs `task` once after `delay` on the main thread. The default uses a precise timer.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

    AppDelegate();
    ~AppDelegate() override;

    // The delegate made last; absent until one is made. Readers take absent as an ordinary launch.
    static AppDelegate* current();
    // Whether the running launch is a background-service launch (false without a delegate).
    static bool isInBackgroundServiceLaunch();

    bool isBackgroundServiceLaunch() const { return m_isBackgroundServiceLaunch; }

    void setCollaborators(Collaborators collaborators);
    void setScheduler(Scheduler scheduler);

    // Orders out every visible window that is not the modal one and sits below the modal-panel
    // level; closes none, so a promotion can show them again.
    static void hideAppWindows();

    // Decides the launch kind from the launch information (absent, without the key or with a
    // value that is not a Boolean: an ordinary launch), installs the service provider, then starts
    // the update checker, or hides the windows and waits the grace period.
    void applicationDidFinishLaunching(const std::optional<QVariantMap>& launchInformation);

    // Turns a background-service launch into an ordinary application: regular policy, hidden
    // ordinary windows shown again, the application activated, the update checker started.
    void promoteToRegularApp();

    // A reopen (the user started the application again): promotes an idle background-service
    // launch and returns false (handled); true lets the default handling run.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);

    // Whether closing the last window should end the application: only when it is an ordinary
    // launch and neither a background uninstall nor a main-window clean runs.
    bool applicationShouldTerminateAfterLastWindowClosed() const;

    // Whether work runs that quitting would cut off (a background uninstall or a clean).
    bool isBusy() const;

protected:
    // Set once at launch; afterwards only cleared.
    bool m_isBackgroundServiceLaunch = false;

private:
    static bool ask(const std::function<bool()>& question) { return question && question(); }

    Collaborators m_collaborators;
    Scheduler m_scheduler;
};

} // namespace sw
