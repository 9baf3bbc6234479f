#pragma once

#include <QObject>

namespace sw {

// The application delegate: whether this run was started only to serve the Finder service (a
// background-service launch), the process-wide reference through which that is read, and the
// hiding of the application's ordinary windows. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // The delegate made last; absent until one is made. Readers take absent as an ordinary launch.
    static AppDelegate* current();
    // Whether the running launch is a background-service launch (false without a delegate).
    static bool isInBackgroundServiceLaunch();

    bool isBackgroundServiceLaunch() const { return m_isBackgroundServiceLaunch; }

    // Orders out every visible window that is not the modal one and sits below the modal-panel
    // level; closes none, so a promotion can show them again.
    static void hideAppWindows();

protected:
    // Set once at launch; afterwards only cleared.
    bool m_isBackgroundServiceLaunch = false;
};

} // namespace sw
