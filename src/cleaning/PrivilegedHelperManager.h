#pragma once

#include "cleaning/MainThreadSteps.h"
#include "platform/ServiceRegistry.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sw {

// The model behind the settings toggle "Use Touch ID for protected files": registers and
// unregisters the privileged helper daemon with the service registry on the user's wish, keeps
// the wish in two user defaults, publishes what the settings window shows, folds quick toggling
// into one running apply loop, asks for the approval settings when the system wants the user to
// approve the daemon, and notices when an approval given earlier was withdrawn.
//
// Confined to the main thread: every method, every change handler call and the destructor run
// there. Nothing that asks the registry runs on the main thread: reading the status starts
// systemctl and registering may wait for an administrator prompt, so each step runs off the main
// thread through MainThreadSteps and continues on it. The privileged file session does not use
// this model; it reads the daemon's status itself.
//
// A registration that fails shows its error (systemctl's own words) and gives the wish up: the
// toggle turns off and the status line is the one of a daemon that is not registered, never the
// approval notice, which would send the user to settings that cannot help.
class PrivilegedHelperManager {
    Q_DECLARE_TR_FUNCTIONS(PrivilegedHelperManager)

public:
    // The user-defaults keys (QSettings of the application).
    static inline const QString enableKey = QStringLiteral("enableTouchIDHelper");
    static inline const QString didBecomeEnabledKey = QStringLiteral("touchIDHelperDidBecomeEnabled");

    // The model over the context's service registry, with a thread per blocking step.
    PrivilegedHelperManager();
    PrivilegedHelperManager(std::shared_ptr<const ServiceRegistry> registry, std::shared_ptr<MainThreadSteps> steps);
    PrivilegedHelperManager(const PrivilegedHelperManager&) = delete;
    PrivilegedHelperManager& operator=(const PrivilegedHelperManager&) = delete;

    // The shared instance, made on first use (on the main thread).
    static PrivilegedHelperManager& shared();

    // The toggle's value as shown.
    bool isOn() const { return m_isOn; }
    // The daemon waits for the user's approval (or the user wants it and it is not enabled yet).
    bool requiresApproval() const { return m_requiresApproval; }
    // The apply loop is running.
    bool isBusy() const { return m_isBusy; }
    // The description of the last registration or unregistration error; absent when none.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // One line for the settings window: the approval request, else that Touch ID is available
    // (or, for a user the helper does not serve, that it serves administrators only), else that
    // protected files ask for an administrator password.
    QString statusMessage() const;

    // The groups whose members the helper serves besides root; nothing: the build's list.
    void setAdministratorGroups(std::optional<std::vector<std::string>> groups) { m_administratorGroups = std::move(groups); }

    // `handler` is called after any of the published values may have changed.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }

    // Reads the daemon's status (off the main thread), then brings the published values and the
    // two keys in line with it. When the daemon was enabled earlier, nobody is changing it and it
    // is no longer enabled, the approval was withdrawn: both keys and the toggle turn off, and a
    // daemon left waiting for approval is unregistered (its outcome ignored). A refresh asked for
    // while one is reading is made once more after it. A read that started before the last apply
    // step or apply loop finished is dropped: it may have seen a registration halfway.
    void refreshStatus();

    // Records the user's wish and runs the apply loop unless it already runs; the running loop
    // then applies only the newest wish.
    void setEnabled(bool on);

private:
    // What one apply step found and did, off the main thread.
    struct Applied {
        ServiceStatus before = ServiceStatus::notFound;
        bool acted = false;
        std::optional<PlatformError> error;
        ServiceStatus after = ServiceStatus::notFound;
    };

    void applyStatus(ServiceStatus status);
    void continueApplying();
    void finishApplying(bool wish, const Applied& applied);
    void unregisterHelperTask();
    // Runs the blocking `call` off the main thread, then `resume` with its outcome on the main
    // thread, unless this model is gone by then.
    template <typename T>
    void runBlocking(std::function<T()> call, std::function<void(const T&)> resume);
    void setErrorMessage(const std::optional<PlatformError>& error);
    void notifyChanged() const;

    std::shared_ptr<const ServiceRegistry> m_registry;
    std::shared_ptr<MainThreadSteps> m_steps;
    std::function<void()> m_changed;
    // Held only by this model; continuations keep a weak copy to learn whether it still lives.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_isOn = false;
    bool m_requiresApproval = false;
    bool m_isBusy = false;
    std::optional<QString> m_errorMessage;
    std::optional<bool> m_desiredOn;
    bool m_isApplying = false;
    // The status last read, for the toggle's first answer before the apply step has read it anew.
    std::optional<ServiceStatus> m_lastStatus;
    // Counts the apply steps and loops that finished; a refresh's read that started before the
    // last of them is dropped when it answers.
    std::uint64_t m_applyGeneration = 0;
    bool m_isRefreshing = false;
    bool m_refreshAgain = false;
    std::optional<std::vector<std::string>> m_administratorGroups;
};

} // namespace sw
