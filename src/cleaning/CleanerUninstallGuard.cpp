// The uninstall guard: which application bundles may be removed, and quitting their running
// instances first.

#include "cleaning/Cleaner.h"

#include "ownership/InstalledAppIndex.h"
#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/Paths.h"

#include <QSet>

#include <algorithm>

namespace sw {

namespace {

// Locations of the operating system's own applications, tested on the resolved path.
const QStringList protectedLocationPrefixes{QStringLiteral("/System/"), QStringLiteral("/Library/Apple/")};

QString resolvedPath(const QString& standardized)
{
    return standardizePath(Context::fileSystem().resolveLinks(standardized).valueOr(standardized));
}

bool liesInProtectedLocation(const QString& resolved)
{
    return std::any_of(protectedLocationPrefixes.begin(), protectedLocationPrefixes.end(),
                       [&](const QString& prefix) { return resolved.startsWith(prefix); });
}

// The running program's own bundle, compared as written and with links resolved: a linked folder
// must not let the program move itself to the Trash.
bool isOwnBundle(const QString& standardized, const QString& resolved)
{
    const QString own = Context::current()->mainBundlePath;
    if (own.isEmpty())
        return false;
    const QString ownStandardized = standardizePath(own);
    return standardized == ownStandardized || resolved == resolvedPath(ownStandardized);
}

bool isProtectedApplication(const QString& standardized, const QString& resolved)
{
    const FileSystem& fs = Context::fileSystem();
    // Flags that cannot be read count as unset.
    return liesInProtectedLocation(resolved) || fs.isSystemImmutable(resolved).valueOr(false)
        || fs.isOnReadOnlyVolume(resolved).valueOr(false) || isOwnBundle(standardized, resolved)
        || Cleaner::isApplePlatformApplication(resolved);
}

bool isAmong(const RunningApplication& instance, const std::vector<RunningApplication>& list)
{
    // The start time as well as the identifier: a new process under a reused identifier is another one.
    return std::any_of(list.begin(), list.end(), [&](const RunningApplication& other) {
        return other.processIdentifier == instance.processIdentifier && other.startTime == instance.startTime;
    });
}

} // namespace

std::optional<CleanFailure> Cleaner::validateApplicationsForRemoval(const QStringList& paths, CleanAction action) const
{
    for (const QString& path : paths) {
        if (std::optional<CleanFailure> refusal = guardRefusal(path, action))
            return refusal;
    }
    return std::nullopt;
}

std::optional<CleanFailure> Cleaner::guardRefusal(const QString& path, CleanAction action) const
{
    const QString standardized = standardizePath(path);
    if (isProtectedApplication(standardized, resolvedPath(standardized)))
        return statedFailure(path, action, cleanerErrorDomain, CleanerError::refused,
                             InstalledAppIndex::message(InstalledAppIndex::UninstallTargetRejection::protectedOrUndeletable));
    if (!quitApplication(standardized))
        return stillRunningFailure(path, action);
    return std::nullopt;
}

std::vector<RunningApplication> Cleaner::runningApplications(const QString& bundlePath) const
{
    const RunningApplications& system = Context::runningApplications();
    const QString standardized = standardizePath(bundlePath);
    const QString resolved = resolvedPath(standardized);

    std::vector<RunningApplication> instances;
    QSet<qint32> seen;
    const auto add = [&](const RunningApplication& instance) {
        if (seen.contains(instance.processIdentifier) || system.isTerminated(instance))
            return;
        seen.insert(instance.processIdentifier);
        instances.push_back(instance);
    };

    const std::optional<QString> identifier = bundleIdentifier(standardized);
    if (identifier && !identifier->isEmpty()) {
        for (const RunningApplication& instance : system.applicationsWithBundleIdentifier(*identifier))
            add(instance);
    }
    // Also instances of copies without an identifier, and applications nested inside the bundle.
    for (const RunningApplication& instance : system.runningApplications()) {
        if (!instance.bundlePath)
            continue;
        const QString bundle = standardizePath(*instance.bundlePath);
        if (isPathUnder(bundle, standardized) || isPathUnder(bundle, resolved))
            add(instance);
    }
    return instances;
}

bool Cleaner::waitForTermination(const std::vector<RunningApplication>& instances,
                                 std::chrono::milliseconds timeout) const
{
    const RunningApplications& system = Context::runningApplications();
    const Clock& clock = Context::clock();
    const auto allTerminated = [&] {
        return std::all_of(instances.begin(), instances.end(),
                           [&](const RunningApplication& instance) { return system.isTerminated(instance); });
    };
    const Clock::TimePoint deadline = clock.now() + timeout;
    while (clock.now() < deadline) {
        if (allTerminated())
            return true;
        const std::vector<RunningApplication> running = system.runningApplications();
        if (std::none_of(instances.begin(), instances.end(),
                         [&](const RunningApplication& instance) { return isAmong(instance, running); }))
            return true;
        pause(m_settings.pollInterval);
    }
    return allTerminated();
}

bool Cleaner::quitApplication(const QString& bundlePath) const
{
    const RunningApplications& system = Context::runningApplications();
    const std::vector<RunningApplication> instances = runningApplications(bundlePath);
    if (instances.empty())
        return true;
    for (const RunningApplication& instance : instances)
        system.terminate(instance);
    if (waitForTermination(instances, m_settings.quitWait))
        return true;

    const std::vector<RunningApplication> survivors = runningApplications(bundlePath);
    for (const RunningApplication& instance : survivors)
        system.forceTerminate(instance);
    return waitForTermination(survivors, m_settings.forceQuitWait);
}

bool Cleaner::isApplePlatformApplication(const QString& bundlePath)
{
    if (!isApplePlatformBundle(bundlePath))
        return false;
    const std::optional<SigningInformation> information = Context::codeSigning().signingInformation(bundlePath);
    return information && information->platformIdentifier && quint32(*information->platformIdentifier) != 0;
}

} // namespace sw
