/*
 * Decides at launch whether this run serves only a Finder-service request, and keeps the rules
 * built on that flag. A background launch switches the shell to the accessory policy, hides the
 * ordinary windows on a later event-loop turn and, after the grace period, promotes itself unless
 * a request came. A reopen promotes an idle background launch, and the last window ends the run
 * only when the launch is ordinary and idle. The collaborators are closures set by the
 * application, and ask() treats a missing one as false.
 */
#include "app/delegate/AppDelegate.h"

#include "platform/desktop/Shell.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace sw {

namespace {

// Set by each new delegate and never cleared; a QPointer so a destroyed delegate reads as absent.
QPointer<AppDelegate>& currentDelegate()
{
    static QPointer<AppDelegate> delegate;
    return delegate;
}

} // namespace

AppDelegate::AppDelegate()
    : m_scheduler([this](std::chrono::milliseconds delay, std::function<void()> task) {
        // The timer is bound to this delegate as its context, so a destroyed delegate never runs
        // the task.
        QTimer::singleShot(delay, Qt::PreciseTimer, this, std::move(task));
    })
{
    // The delegate made last becomes current; an earlier one that is still alive is no longer read
    // through current().
    currentDelegate() = this;
}

AppDelegate::~AppDelegate() = default;

AppDelegate* AppDelegate::current()
{
    return currentDelegate().data();
}

bool AppDelegate::isInBackgroundServiceLaunch()
{
    const AppDelegate* delegate = current();
    return delegate && delegate->isBackgroundServiceLaunch();
}

void AppDelegate::setCollaborators(Collaborators collaborators)
{
    m_collaborators = std::move(collaborators);
}

void AppDelegate::setScheduler(Scheduler scheduler)
{
    m_scheduler = std::move(scheduler);
}

void AppDelegate::hideAppWindows()
{
    Shell& shell = Shell::instance();
    const QWidget* modal = shell.modalWindow();
    for (QWidget* window : shell.windows()) {
        if (!Shell::isVisible(window) || window == modal)
            continue;
        // The modal window and windows at or above the modal-panel level stay on screen.
        if (Shell::level(window) < Shell::modalPanelWindowLevel)
            Shell::orderOut(window);
    }
}

void AppDelegate::applicationDidFinishLaunching(const std::optional<QVariantMap>& launchInformation)
{
    if (launchInformation) {
        const QVariant isDefaultLaunch = launchInformation->value(launchIsDefaultLaunchKey);
        // Only an explicit Boolean false marks a background launch; a missing key or, say, a
        // string value gives an ordinary launch, and absent information leaves the flag as it was.
        m_isBackgroundServiceLaunch = isDefaultLaunch.typeId() == QMetaType::Bool && !isDefaultLaunch.toBool();
    }
    if (m_collaborators.installServicesProvider)
        m_collaborators.installServicesProvider();

    if (!m_isBackgroundServiceLaunch) {
        if (m_collaborators.startUpdater)
            m_collaborators.startUpdater();
        return;
    }
    Shell::instance().setActivationPolicy(Shell::ActivationPolicy::accessory);
    // Queued, so the hiding runs on a later event-loop turn, after the caller has gone on to make
    // its windows.
    QMetaObject::invokeMethod(this, [] { hideAppWindows(); }, Qt::QueuedConnection);
    // An injected scheduler may run the task after the delegate is gone; the QPointer makes the
    // task do nothing then.
    QPointer<AppDelegate> self(this);
    m_scheduler(launchGracePeriod, [self] {
        if (self && !ask(self->m_collaborators.receivedServiceRequest))
            self->promoteToRegularApp();
    });
}

void AppDelegate::promoteToRegularApp()
{
    m_isBackgroundServiceLaunch = false;
    Shell& shell = Shell::instance();
    shell.setActivationPolicy(Shell::ActivationPolicy::regular);
    const QWidget* modal = shell.modalWindow();
    for (QWidget* window : shell.windows()) {
        if (Shell::isVisible(window) || window == modal)
            continue;
        if (Shell::level(window) < Shell::modalPanelWindowLevel)
            Shell::makeKeyAndOrderFront(window);
    }
    shell.activate();
    if (m_collaborators.startUpdater)
        m_collaborators.startUpdater();
}

bool AppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/)
{
    // A background launch with an uninstall running is not promoted; it returns true, and
    // SweepwrightApp then skips showing the window while the flag is still set.
    if (m_isBackgroundServiceLaunch && !ask(m_collaborators.uninstallIsBusy)) {
        promoteToRegularApp();
        return false;
    }
    return true;
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() const
{
    return !isBusy() && !m_isBackgroundServiceLaunch;
}

bool AppDelegate::isBusy() const
{
    return ask(m_collaborators.uninstallIsBusy) || ask(m_collaborators.mainWindowIsCleaning);
}

} // namespace sw
