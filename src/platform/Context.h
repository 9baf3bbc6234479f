#pragma once

#include "platform/ApplicationRegistry.h"
#include "platform/Clock.h"
#include "platform/CodeSigning.h"
#include "platform/Elevator.h"
#include "platform/FileSystem.h"
#include "platform/OwnerAuthentication.h"
#include "platform/ProcessRunner.h"
#include "platform/RunningApplications.h"
#include "platform/ServiceRegistry.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>

namespace sw {

// Objects that live once per installed set of services (the ownership indexes, for instance), so
// that a test's own services also start with fresh ones. Thread-safe.
class SharedInstances {
public:
    // The instance of T, made with `make` on first use.
    template <typename T>
    T& get(const std::function<std::shared_ptr<T>()>& make)
    {
        std::lock_guard guard(m_lock);
        auto& slot = m_instances[std::type_index(typeid(T))];
        if (!slot)
            slot = make();
        return *static_cast<T*>(slot.get());
    }

private:
    // Recursive: a constructor may itself reach for another shared instance.
    std::recursive_mutex m_lock;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_instances;
};

// The process-wide services that stand in for the platform. Start-up installs one set; a test
// replaces it for its own scope with ScopedContext. Everything that reaches the disk or the
// environment goes through the installed set.
struct Services {
    std::shared_ptr<const FileSystem> fileSystem;
    // The logical home folder ("/Users/ann"): where "~" points inside the file-system view.
    QString home;
    // Environment variables the program reads (PATH, SHELL, ...). The real environment by default.
    QHash<QString, QString> environment;
    // Whether programs found inside the file-system view (tools in its PATH folders, its login
    // shell, its developer tools) may be started. They belong to whatever system the tree is the
    // disk of: only that system itself, the view rooted at "/", runs them unless the user trusts
    // the tree. Off: tool scanners find no tools, the login shell's PATH is the environment's and
    // the developer tools count as absent.
    bool programsInsideViewMayRun = false;
    // The monotonic clock of cache ages.
    std::shared_ptr<const Clock> clock;
    // Reads code signatures of bundles and executables.
    std::shared_ptr<const CodeSigning> codeSigning;
    // Starts child processes.
    std::shared_ptr<const ProcessRunner> processRunner;
    // Finds applications by bundle identifier; absent: the ownership layer's own index of the
    // application folders serves.
    std::shared_ptr<const ApplicationRegistry> applicationRegistry;
    // The logical path of the running program's own application bundle, or empty when it does not
    // run from one.
    QString mainBundlePath;
    // The registration of the privileged helper daemon; absent: the daemon counts as not found.
    std::shared_ptr<const ServiceRegistry> serviceRegistry;
    // Shows the helper daemon's check of the device owner; absent: every question is a cancel.
    std::shared_ptr<const OwnerAuthentication> ownerAuthentication;
    // Administrator rights for the privileged operations; absent: never granted.
    std::shared_ptr<const Elevator> elevator;
    // The helper daemon's socket (a host path); empty: HelperConnection::defaultSocketPath().
    QString helperSocketPath;
    // The host folder that the root-side helpers (the daemon and the elevated runner) resolve
    // logical paths in: "/" unless a test jails them in its tree. Privileged operations are made
    // only while the file-system view has this same root.
    QString privilegedRoot = QStringLiteral("/");
    // The running applications and the requests to quit them; absent: the process table (/proc).
    std::shared_ptr<const RunningApplications> runningApplications;
    // Settings panes, web pages and the file manager; absent: nothing opens.
    std::shared_ptr<const Workspace> workspace;
    // The shared objects made on first use for these services.
    std::shared_ptr<SharedInstances> sharedInstances = std::make_shared<SharedInstances>();
};

class Context {
public:
    // The services in force. Never null once start-up or a test installed them; before that, the
    // services built from the process environment (see fromEnvironment()).
    static std::shared_ptr<const Services> current();
    static const FileSystem& fileSystem();
    static QString home();
    static std::optional<QString> environmentValue(const QString& name);
    static const Clock& clock();
    static const CodeSigning& codeSigning();
    static const ProcessRunner& processRunner();
    // Services::programsInsideViewMayRun of the services in force.
    static bool programsInsideViewMayRun();
    // The services of the privileged operations; never null (absent ones answer "unavailable").
    static std::shared_ptr<const ServiceRegistry> serviceRegistry();
    static std::shared_ptr<const OwnerAuthentication> ownerAuthentication();
    static std::shared_ptr<const Elevator> elevator();
    // The running applications; never absent (the process table when none was installed).
    static const RunningApplications& runningApplications();
    // The desktop's workspace; never absent (one that does nothing when none was installed).
    static const Workspace& workspace();

    // The one instance of T for the services in force, default-constructed on first use. It
    // lives as long as those services stay installed.
    template <typename T>
    static T& shared()
    {
        return current()->sharedInstances->get<T>([] { return std::make_shared<T>(); });
    }

    // Installs `services` for the whole process. Call before any worker thread starts.
    static void install(Services services);

    // The services of a normal run: the file system rooted at SWEEPWRIGHT_ROOT (else "/"), the
    // home SWEEPWRIGHT_HOME (else HOME) and the process environment. Programs inside the view may
    // run when its root is this machine's "/" or when SWEEPWRIGHT_RUN_TOOLS is "1".
    static Services fromEnvironment();

private:
    friend class ScopedContext;
    static std::shared_ptr<const Services> exchange(std::shared_ptr<const Services> services);
};

// Whether programs inside a view rooted at the host folder `rootFolder` may run by default: when
// the folder is this machine's "/" (however written), or when `runToolsSetting` (the value of
// SWEEPWRIGHT_RUN_TOOLS) is "1".
bool programsMayRunInside(const QString& rootFolder, const QString& runToolsSetting);

// Installs services for the life of the object and puts the previous ones back afterwards. For
// tests; no worker thread may run across the change.
class ScopedContext {
public:
    explicit ScopedContext(Services services);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

private:
    std::shared_ptr<const Services> m_previous;
};

} // namespace sw
