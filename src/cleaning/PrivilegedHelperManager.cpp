#include "cleaning/PrivilegedHelperManager.h"

#include "cleaning/PrivilegedFileSession.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"

#include <QSettings>

namespace sw {

namespace {

bool readKey(const QString& key)
{
    return QSettings().value(key, false).toBool();
}

// Only a change is written: every write rewrites the settings file, on the main thread.
void writeKey(const QString& key, bool value)
{
    QSettings settings;
    if (!settings.contains(key) || settings.value(key).toBool() != value)
        settings.setValue(key, value);
}

} // namespace

PrivilegedHelperManager::PrivilegedHelperManager()
    : PrivilegedHelperManager(Context::serviceRegistry(), makeThreadedMainThreadSteps())
{
}

PrivilegedHelperManager::PrivilegedHelperManager(std::shared_ptr<const ServiceRegistry> registry,
                                                 std::shared_ptr<MainThreadSteps> steps)
    : m_registry(std::move(registry)), m_steps(std::move(steps))
{
}

PrivilegedHelperManager& PrivilegedHelperManager::shared()
{
    return Context::shared<PrivilegedHelperManager>();
}

QString PrivilegedHelperManager::statusMessage() const
{
    if (m_requiresApproval)
        return tr("The background helper is installed but not enabled; an administrator can enable it.");
    if (m_isOn && !PrivilegedFileSession::daemonServesCurrentUser(m_administratorGroups))
        return tr("The background helper serves administrators only; protected files will ask for an administrator "
                  "password.");
    if (m_isOn)
        return tr("Protected files are handled by the background helper after a password or fingerprint check.");
    return tr("Protected files will ask for an administrator password.");
}

void PrivilegedHelperManager::refreshStatus()
{
    if (m_isRefreshing) {
        m_refreshAgain = true;
        return;
    }
    m_isRefreshing = true;
    auto registry = m_registry;
    const std::uint64_t generation = m_applyGeneration;
    runBlocking<ServiceStatus>([registry] { return registry->status(); },
                               [this, generation](const ServiceStatus& status) {
                                   m_isRefreshing = false;
                                   // An apply finished since the read started: what it saw is
                                   // out of date (the loop has read the status anew itself).
                                   if (generation == m_applyGeneration)
                                       applyStatus(status);
                                   if (m_refreshAgain) {
                                       m_refreshAgain = false;
                                       refreshStatus();
                                   }
                               });
}

void PrivilegedHelperManager::applyStatus(ServiceStatus status)
{
    m_lastStatus = status;
    const bool didBecomeEnabled = readKey(didBecomeEnabledKey);
    if (status == ServiceStatus::enabled) {
        writeKey(enableKey, true);
        writeKey(didBecomeEnabledKey, true);
        m_requiresApproval = false;
        m_isOn = true;
    } else if (didBecomeEnabled && !m_desiredOn && !m_isApplying) {
        // Enabled before and nobody is changing it now: the approval was withdrawn elsewhere.
        writeKey(enableKey, false);
        writeKey(didBecomeEnabledKey, false);
        m_requiresApproval = false;
        m_isOn = false;
        m_errorMessage.reset();
        if (status == ServiceStatus::requiresApproval)
            unregisterHelperTask();
    } else {
        const bool wanted = readKey(enableKey);
        m_isOn = wanted;
        m_requiresApproval = wanted;
    }
    notifyChanged();
}

void PrivilegedHelperManager::setEnabled(bool on)
{
    m_desiredOn = on;
    m_isOn = on;
    // The status last read; the apply step reads it anew before it acts.
    m_requiresApproval = on && m_lastStatus != ServiceStatus::enabled;
    m_errorMessage.reset();
    writeKey(enableKey, on);
    if (!on)
        writeKey(didBecomeEnabledKey, false);
    if (m_isApplying) {
        notifyChanged();
        return;
    }
    m_isApplying = true;
    m_isBusy = true;
    notifyChanged();
    continueApplying();
}

void PrivilegedHelperManager::continueApplying()
{
    if (!m_desiredOn) {
        // The closing refresh runs while the loop still counts as applying; a wish that arrives
        // while it reads keeps the loop going.
        auto registry = m_registry;
        runBlocking<ServiceStatus>([registry] { return registry->status(); },
                                   [this](const ServiceStatus& status) {
                                       applyStatus(status);
                                       if (m_desiredOn) {
                                           continueApplying();
                                           return;
                                       }
                                       ++m_applyGeneration;
                                       m_isApplying = false;
                                       m_isBusy = false;
                                       notifyChanged();
                                   });
        return;
    }
    const bool wish = *m_desiredOn;
    m_desiredOn.reset();
    auto registry = m_registry;
    runBlocking<Applied>(
        [registry, wish] {
            Applied applied;
            applied.before = registry->status();
            if (wish && applied.before != ServiceStatus::enabled) {
                applied.acted = true;
                applied.error = registry->registerService();
            } else if (!wish
                       && (applied.before == ServiceStatus::enabled || applied.before == ServiceStatus::requiresApproval)) {
                applied.acted = true;
                applied.error = registry->unregisterService();
            }
            applied.after = applied.acted ? registry->status() : applied.before;
            return applied;
        },
        [this, wish](const Applied& applied) {
            finishApplying(wish, applied);
            continueApplying();
        });
}

void PrivilegedHelperManager::finishApplying(bool wish, const Applied& applied)
{
    ++m_applyGeneration;
    m_lastStatus = applied.after;
    setErrorMessage(applied.error);
    if (wish && applied.acted) {
        if (applied.error) {
            // The registration failed: its error stays, and unless a newer wish is waiting the
            // wish is given up, so the window shows a daemon that is not registered.
            if (!m_desiredOn) {
                writeKey(enableKey, false);
                writeKey(didBecomeEnabledKey, false);
                m_isOn = false;
                m_requiresApproval = false;
            }
        } else if (applied.after == ServiceStatus::requiresApproval && m_desiredOn.value_or(true)) {
            // Registered but waiting for approval: the settings page says what to do, unless the
            // user turned it off since.
            m_registry->openLoginItemsSettings();
        }
    }
    notifyChanged();
}

void PrivilegedHelperManager::unregisterHelperTask()
{
    auto registry = m_registry;
    runBlocking<std::optional<PlatformError>>([registry] { return registry->unregisterService(); },
                                              [](const std::optional<PlatformError>&) {});
}

template <typename T>
void PrivilegedHelperManager::runBlocking(std::function<T()> call, std::function<void(const T&)> resume)
{
    // The outcome crosses from the worker to the main thread through its own lock.
    LockedBox<std::optional<T>> outcome;
    std::weak_ptr<bool> alive = m_alive;
    m_steps->run([call = std::move(call), outcome] { outcome.setValue(call()); },
                 [resume = std::move(resume), outcome, alive] {
                     const std::optional<T> value = outcome.value();
                     if (!alive.expired() && value)
                         resume(*value);
                 });
}

void PrivilegedHelperManager::setErrorMessage(const std::optional<PlatformError>& error)
{
    if (error)
        m_errorMessage = error->description;
    else
        m_errorMessage.reset();
}

void PrivilegedHelperManager::notifyChanged() const
{
    if (m_changed)
        m_changed();
}

} // namespace sw
