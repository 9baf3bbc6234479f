#include "cleaning/PrivilegedHelperManager.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"

#include <QSettings>

namespace sw {

namespace {

bool readKey(const QString& key)
{
    return QSettings().value(key, false).toBool();
}

void writeKey(const QString& key, bool value)
{
    QSettings().setValue(key, value);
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
        return tr("Allow Sweepwright in System Settings \u2192 General \u2192 Login Items & Extensions.");
    if (m_isOn)
        return tr("Touch ID is available for protected files.");
    return tr("Protected files will ask for an administrator password.");
}

void PrivilegedHelperManager::refreshStatus()
{
    const ServiceStatus status = m_registry->status();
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
    m_requiresApproval = on && m_registry->status() != ServiceStatus::enabled;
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
        refreshStatus();
        m_isApplying = false;
        m_isBusy = false;
        notifyChanged();
        return;
    }
    const bool wish = *m_desiredOn;
    m_desiredOn.reset();
    apply(wish, [this] { continueApplying(); });
}

void PrivilegedHelperManager::apply(bool wish, std::function<void()> done)
{
    const ServiceStatus status = m_registry->status();
    if (wish) {
        if (status == ServiceStatus::enabled) {
            setErrorMessage(std::nullopt);
            done();
            return;
        }
        auto registry = m_registry;
        runBlocking([registry] { return registry->registerService(); },
                    [this, done](const std::optional<PlatformError>& error) { finishRegistering(error, done); });
        return;
    }
    if (status == ServiceStatus::enabled || status == ServiceStatus::requiresApproval) {
        auto registry = m_registry;
        runBlocking([registry] { return registry->unregisterService(); },
                    [this, done](const std::optional<PlatformError>& error) {
                        setErrorMessage(error);
                        done();
                    });
        return;
    }
    setErrorMessage(std::nullopt);
    done();
}

void PrivilegedHelperManager::finishRegistering(const std::optional<PlatformError>& error,
                                                const std::function<void()>& done)
{
    setErrorMessage(error);
    // Waiting for approval: the settings page says what to do, unless the user turned it off since.
    if (m_registry->status() == ServiceStatus::requiresApproval && m_desiredOn.value_or(true)) {
        m_errorMessage.reset();
        m_registry->openLoginItemsSettings();
    }
    notifyChanged();
    done();
}

void PrivilegedHelperManager::unregisterHelperTask()
{
    auto registry = m_registry;
    runBlocking([registry] { return registry->unregisterService(); }, [](const std::optional<PlatformError>&) {});
}

void PrivilegedHelperManager::runBlocking(std::function<std::optional<PlatformError>()> call,
                                          std::function<void(const std::optional<PlatformError>&)> resume)
{
    // The outcome crosses from the worker to the main thread through its own lock.
    LockedBox<std::optional<PlatformError>> outcome;
    std::weak_ptr<bool> alive = m_alive;
    m_steps->run([call = std::move(call), outcome] { outcome.setValue(call()); },
                 [resume = std::move(resume), outcome, alive] {
                     if (!alive.expired())
                         resume(outcome.value());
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
