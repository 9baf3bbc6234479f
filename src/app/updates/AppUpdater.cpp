#include "app/updates/AppUpdater.h"

#include "platform/Context.h"
#include "platform/desktop/UpdaterFeedChecker.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <functional>

namespace sw {

namespace {

UpdaterFactory& updaterFactory()
{
    static UpdaterFactory factory;
    return factory;
}

std::unique_ptr<Updater> makeSharedUpdater()
{
    if (const UpdaterFactory& factory = updaterFactory())
        return factory();
    return std::make_unique<UpdaterFeedChecker>();
}

// The shared instance goes with the services it was made for, on its own thread. It is also a
// child of the application object, so that a process ending with the services still installed
// tears it down (network and timers included) while the application object still exists.
std::shared_ptr<AppUpdater> makeShared()
{
    auto* updater = new AppUpdater(makeSharedUpdater(), QCoreApplication::instance());
    return std::shared_ptr<AppUpdater>(updater, [guard = QPointer<AppUpdater>(updater)](AppUpdater*) {
        if (!guard)
            return;
        if (QThread::currentThread() == guard->thread())
            delete guard.data();
        else
            guard->deleteLater();
    });
}

// Runs `receive` in a later turn of `target`'s event loop, while `target` still exists.
void deliverLater(const QPointer<AppUpdater>& target, const std::function<void()>& receive)
{
    if (!target)
        return;
    QMetaObject::invokeMethod(
        target.data(),
        [target, receive] {
            if (target)
                receive();
        },
        Qt::QueuedConnection);
}

} // namespace

AppUpdater::AppUpdater(std::unique_ptr<Updater> controller, QObject* parent)
    : QObject(parent), m_controller(std::move(controller))
{
    m_automaticallyChecksForUpdates = m_controller->automaticallyChecksForUpdates();
    syncAutomaticChecks();
    // The observers hold this object only weakly and run on its thread (the updater queues values
    // signalled elsewhere to it); each value is handed over through the event loop, and dropped if
    // this object is gone by then.
    const QPointer<AppUpdater> self(this);
    m_canCheckObservation = m_controller->observeCanCheckForUpdates(this, [self](bool canCheck) {
        deliverLater(self, [self, canCheck] { self->receiveCanCheckForUpdates(canCheck); });
    });
    m_autoCheckObservation = m_controller->observeAutomaticallyChecksForUpdates(this, [self](bool on) {
        deliverLater(self, [self, on] { self->receiveAutomaticallyChecksForUpdates(on); });
    });
}

AppUpdater::~AppUpdater()
{
    disconnect(m_canCheckObservation);
    disconnect(m_autoCheckObservation);
}

AppUpdater& AppUpdater::shared()
{
    return Context::current()->sharedInstances->get<AppUpdater>(makeShared);
}

void AppUpdater::setUpdaterFactory(UpdaterFactory factory)
{
    updaterFactory() = std::move(factory);
}

void AppUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    if (on != m_automaticallyChecksForUpdates) {
        m_automaticallyChecksForUpdates = on;
        emit automaticallyChecksForUpdatesChanged(on);
    }
    syncAutomaticChecks();
}

void AppUpdater::start()
{
    if (m_hasStarted)
        return;
    m_hasStarted = true;
    m_controller->startUpdater();
}

void AppUpdater::checkForUpdates()
{
    start();
    m_controller->checkForUpdates();
}

void AppUpdater::syncAutomaticChecks()
{
    if (m_controller->automaticallyChecksForUpdates() != m_automaticallyChecksForUpdates)
        m_controller->setAutomaticallyChecksForUpdates(m_automaticallyChecksForUpdates);
}

void AppUpdater::receiveCanCheckForUpdates(bool canCheck)
{
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged(canCheck);
}

void AppUpdater::receiveAutomaticallyChecksForUpdates(bool on)
{
    if (on == m_automaticallyChecksForUpdates)
        return;
    m_automaticallyChecksForUpdates = on;
    emit automaticallyChecksForUpdatesChanged(on);
    syncAutomaticChecks();
}

} // namespace sw
