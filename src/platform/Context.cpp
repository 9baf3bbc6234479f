/*
 * Holds the process-wide Services record that the rest of the program reaches through Context's
 * static accessors. The record sits behind an atomic shared pointer: current() builds it from
 * environment variables on first use, and install() replaces it. exchange(), used by
 * ScopedContext, lets tests swap a record in and restore the previous one at scope exit. Each
 * accessor takes its own reference to the record and falls back to a static default when a service
 * field is empty.
 */
#include "platform/Context.h"

#include "platform/Paths.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <atomic>

#include <unistd.h>

namespace sw {

namespace {

std::atomic<std::shared_ptr<const Services>>& installed()
{
    static std::atomic<std::shared_ptr<const Services>> services;
    return services;
}

} // namespace

namespace {

// The application bundle the running program lies in ("/Applications/Sweepwright.app"), as a path
// of the view rooted at `root`; empty when the program does not run from a bundle inside it.
QString enclosingBundleOfProgram(const QString& root)
{
    char buffer[4096];
    // readlink writes no terminator, so the byte count it returns is passed to the decoder with
    // the buffer; 0 or an error gives an empty result.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    QString path = decodeFileName(buffer, length);
    // Climbs one component at a time until a ".app" folder, "/" or an empty path is reached;
    // "/opt/X.app/Contents/MacOS/x" stops at "/opt/X.app".
    while (!path.isEmpty() && path != QLatin1String("/") && !path.endsWith(QLatin1String(".app")))
        path = deletingLastPathComponent(path);
    if (!path.endsWith(QLatin1String(".app")))
        return {};
    const QString standardRoot = standardizePath(root);
    if (standardRoot == QLatin1String("/"))
        return path;
    // A bundle outside the root, or equal to it, is not in the view. Otherwise the root's prefix
    // is cut off, so root "/srv/r" and "/srv/r/A.app" give "/A.app".
    if (!isPathUnder(path, standardRoot) || path == standardRoot)
        return {};
    return path.mid(standardRoot.size());
}

// The desktop's privileged services: pkexec and its runner beside this program, the daemon's
// systemd units from this program's bundle, and the owner prompt for the daemon's check. That
// prompt has no way to ask yet: start-up replaces it with the one whose questions are dialogs
// (makeDesktopOwnerAuthentication) once the application object exists.
void addPrivilegedServices(Services& services)
{
    // The elevator is made first because the service registry below is given the same one.
    services.elevator = makePkexecElevator(PkexecElevatorSettings::besideOwnExecutable(services.privilegedRoot));
    SystemdServiceSettings registry;
    registry.bundleUnitFolder = SystemdServiceSettings::ownBundleUnitFolder();
    registry.elevator = services.elevator;
    services.serviceRegistry = makeSystemdServiceRegistry(std::move(registry));
    services.ownerAuthentication = makeUnavailableOwnerAuthentication();
}

} // namespace

bool programsMayRunInside(const QString& rootFolder, const QString& runToolsSetting)
{
    // The setting counts only when it is exactly "1"; any other value falls back to the root
    // check.
    if (runToolsSetting == QLatin1String("1"))
        return true;
    // "/", however it is written ("//", "/.", a link to it): this machine's own programs.
    return QFileInfo(rootFolder).canonicalFilePath() == QLatin1String("/");
}

Services Context::fromEnvironment()
{
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    Services services;
    // An unset or empty root variable means the real root "/".
    QString root = environment.value(QStringLiteral("SWEEPWRIGHT_ROOT"));
    if (root.isEmpty())
        root = QStringLiteral("/");
    services.fileSystem = makeRootedFileSystem(root);
    services.programsInsideViewMayRun = programsMayRunInside(root, environment.value(QStringLiteral("SWEEPWRIGHT_RUN_TOOLS")));
    services.home = environment.value(QStringLiteral("SWEEPWRIGHT_HOME"));
    // An empty override falls back to HOME. The result is standardized either way, even when both
    // are empty.
    if (services.home.isEmpty())
        services.home = environment.value(QStringLiteral("HOME"));
    services.home = standardizePath(services.home);
    // The environment is copied into the record, so later lookups go through the installed
    // services, which tests can replace, rather than the live process environment.
    for (const QString& name : environment.keys())
        services.environment.insert(name, environment.value(name));
    services.clock = makeSteadyClock();
    services.mainBundlePath = enclosingBundleOfProgram(root);
    services.codeSigning = makeEmbeddedCodeSigning();
    services.processRunner = std::make_shared<ProcessRunner>();
    services.runningApplications = makeProcessTableRunningApplications();
    addPrivilegedServices(services);
    return services;
}

std::shared_ptr<const Services> Context::current()
{
    auto services = installed().load();
    if (services)
        return services;
    // Two threads may both build a record here. The compare-exchange keeps only the first, and on
    // failure expected has been loaded with the record already installed, which the losing thread
    // returns.
    auto fresh = std::make_shared<const Services>(fromEnvironment());
    std::shared_ptr<const Services> expected;
    if (installed().compare_exchange_strong(expected, fresh))
        return fresh;
    return expected;
}

const FileSystem& Context::fileSystem()
{
    // The services stay alive while installed; a test swaps them only with no worker running.
    return *current()->fileSystem;
}

QString Context::home()
{
    return current()->home;
}

std::optional<QString> Context::environmentValue(const QString& name)
{
    const auto services = current();
    const auto found = services->environment.constFind(name);
    if (found == services->environment.constEnd())
        return std::nullopt;
    return *found;
}

const Clock& Context::clock()
{
    // The static fallback is created once and used when the installed record has no clock, so test
    // records that leave fields empty still work.
    static const std::shared_ptr<Clock> fallback = makeSteadyClock();
    const auto services = current();
    return services->clock ? *services->clock : *fallback;
}

const CodeSigning& Context::codeSigning()
{
    static const std::shared_ptr<CodeSigning> fallback = makeEmbeddedCodeSigning();
    const auto services = current();
    return services->codeSigning ? *services->codeSigning : *fallback;
}

bool Context::programsInsideViewMayRun()
{
    return current()->programsInsideViewMayRun;
}

const ProcessRunner& Context::processRunner()
{
    static const ProcessRunner fallback;
    const auto services = current();
    return services->processRunner ? *services->processRunner : fallback;
}

std::shared_ptr<const ServiceRegistry> Context::serviceRegistry()
{
    static const auto fallback = makeUnavailableServiceRegistry();
    const auto services = current();
    return services->serviceRegistry ? services->serviceRegistry : fallback;
}

std::shared_ptr<const OwnerAuthentication> Context::ownerAuthentication()
{
    static const auto fallback = makeUnavailableOwnerAuthentication();
    const auto services = current();
    return services->ownerAuthentication ? services->ownerAuthentication : fallback;
}

std::shared_ptr<const Elevator> Context::elevator()
{
    static const auto fallback = makeUnavailableElevator();
    const auto services = current();
    return services->elevator ? services->elevator : fallback;
}

const RunningApplications& Context::runningApplications()
{
    static const std::shared_ptr<RunningApplications> fallback = makeProcessTableRunningApplications();
    const auto services = current();
    return services->runningApplications ? *services->runningApplications : *fallback;
}

const Workspace& Context::workspace()
{
    // fromEnvironment sets no workspace, so unless a record with one is installed, this empty
    // workspace is returned.
    static const NullWorkspace nothing;
    const auto services = current();
    return services->workspace ? *services->workspace : nothing;
}

void Context::install(Services services)
{
    // Replacing the record does not end uses already in progress; callers holding a pointer from
    // current() keep the old record alive.
    installed().store(std::make_shared<const Services>(std::move(services)));
}

std::shared_ptr<const Services> Context::exchange(std::shared_ptr<const Services> services)
{
    return installed().exchange(std::move(services));
}

// Saves whatever was installed, possibly null, and the destructor puts exactly that back; null
// makes the next current() rebuild from the environment.
ScopedContext::ScopedContext(Services services)
    : m_previous(Context::exchange(std::make_shared<const Services>(std::move(services))))
{
}

ScopedContext::~ScopedContext()
{
    Context::exchange(std::move(m_previous));
}

} // namespace sw
