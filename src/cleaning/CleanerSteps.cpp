// The clean types of one row: path lists, commands, folders and the diagnostic logs.

#include "cleaning/CleanTargets.h"
#include "cleaning/Cleaner.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/FixedLocations.h"
#include "scan/Sizes.h"

#include <cerrno>
#include <type_traits>
#include <variant>

namespace sw {

namespace {

// Whether `error` says that the path (or one of its folders) does not exist.
bool isNoSuchItem(const PlatformError& error)
{
    return error.underlying && error.underlying->domain == ErrorDomain::posix
        && (error.underlying->code == ENOENT || error.underlying->code == ENOTDIR);
}

// Nothing is at `path`, not even a symbolic link: a dangling link is still something to clean.
bool isMissingItem(const QString& path)
{
    const Result<FileStatus> entry = Context::fileSystem().linkStatus(path);
    return !entry && isNoSuchItem(entry.error());
}

bool isApplicationPath(const QString& path)
{
    return pathExtension(standardizePath(path)).toLower() == QLatin1String("app");
}

// Removes `path` (a folder with everything in it) or moves it to the user's Trash; on a
// write-permission error the session's privileged route gets one try, unless a linked folder on
// the way could carry root somewhere else. Returns the first (own) error when no route succeeded,
// or, with the own error under it, what refused the privileged route in its own words: the helper
// daemon's or the runner's reply when the operation ran as root and failed, else the session's
// reason when it knows why the privileged route cannot serve.
std::optional<PlatformError> removeOrTrash(const QString& path, bool toTrash, PrivilegedFileSession& session)
{
    const FileSystem& fs = Context::fileSystem();
    std::optional<PlatformError> error;
    if (toTrash) {
        const Result<QString> trashed = fs.trashItem(path, expandTilde(userTrashFolder()));
        if (!trashed)
            error = trashed.error();
    } else {
        const Result<void> removed = fs.removeItem(path);
        if (!removed)
            error = removed.error();
    }
    if (!error)
        return std::nullopt;
    if (!Cleaner::isWritePermissionError(*error) || !mayRetryWithPrivileges(path))
        return error;
    if (toTrash ? session.moveItemToTrash(path) : session.removeItem(path))
        return std::nullopt;
    std::optional<PlatformError> reason = session.lastRefusal();
    if (!reason)
        reason = session.failureReason();
    if (reason) {
        reason->underlying = std::make_shared<const PlatformError>(std::move(*error));
        return reason;
    }
    return error;
}

// How Foundation reports a program that cannot be started: with the file codes of the failing
// operation (a missing program is "no such file", 4).
PlatformError launchError(int err, const QString& executable)
{
    return fileError(err, FileAccess::write, QStringLiteral("posix_spawn"), executable);
}

} // namespace

std::vector<CleanFailure> Cleaner::clean(const CategoryItem& item, PrivilegedFileSession& session,
                                         std::optional<DiagnosticLogCleanupSummary>& summary) const
{
    return std::visit(
        [&](const auto& type) -> std::vector<CleanFailure> {
            using Type = std::decay_t<decltype(type)>;
            if constexpr (std::is_same_v<Type, clean::DeletePaths>)
                return cleanPaths(type.paths, false, session);
            else if constexpr (std::is_same_v<Type, clean::TrashPaths>)
                return cleanPaths(type.paths, true, session);
            else if constexpr (std::is_same_v<Type, clean::RunCommand>)
                return runCommand(type.executable, type.args, item.pathDescription);
            else if constexpr (std::is_same_v<Type, clean::DeleteDirectory>)
                return emptyFolder(item.pathDescription, session);
            else if constexpr (std::is_same_v<Type, clean::DeleteDirectoryTree>)
                return removeFolder(item.pathDescription, session);
            else if constexpr (std::is_same_v<Type, clean::EraseDiagnosticLogs>)
                return eraseDiagnosticLogs(session, summary);
            else
                return {};
        },
        item.rule->cleanType);
}

std::vector<CleanFailure> Cleaner::cleanPaths(const QStringList& paths, bool toTrash, PrivilegedFileSession& session) const
{
    // A row that names a protected folder is a fault of whoever built it: nothing of it is touched.
    const CleanAction action = toTrash ? CleanAction::moveToTrash : CleanAction::remove;
    for (const QString& path : paths) {
        if (isProtectedCleanTarget(path, CleanTargetUse::item))
            return {protectedFolderFailure(path, action)};
    }

    QStringList applications;
    QStringList others;
    for (const QString& path : paths)
        (isApplicationPath(path) ? applications : others).append(path);
    if (std::optional<CleanFailure> refusal = validateApplicationsForRemoval(applications, action))
        return {std::move(*refusal)};

    std::vector<CleanFailure> failures;
    for (const QString& path : applications + others) {
        if (isMissingItem(path))
            continue;
        const std::optional<PlatformError> error = removeOrTrash(path, toTrash, session);
        if (!error)
            continue;
        appendFailure(*error, path, action, failures);
        // Related files without their application would leave a half-removed application.
        if (applications.contains(path))
            break;
    }
    return failures;
}

std::vector<CleanFailure> Cleaner::runCommand(const QString& executable, const QStringList& arguments,
                                              const QString& pathDescription)
{
    ProcessOptions options;
    options.maxOutputBytes = 0; // nothing of the output is used
    const ProcessResult result = Context::processRunner().run(executable, arguments, options);
    std::vector<CleanFailure> failures;
    if (!result.launched) {
        appendFailure(launchError(result.launchError, executable), pathDescription, CleanAction::clean, failures);
        return failures;
    }
    // A child ended by a signal reports the signal's number as its status.
    const int status = result.exitStatus ? *result.exitStatus : result.signal.value_or(0);
    if (status != 0)
        failures.push_back(statedFailure(pathDescription, CleanAction::clean, QStringLiteral("Process"), status,
                                         executable + QStringLiteral(" exited with status ") + QString::number(status)));
    return failures;
}

std::vector<CleanFailure> Cleaner::emptyFolder(const QString& pathDescription, PrivilegedFileSession& session)
{
    const QString folder = expandTilde(pathDescription);
    if (isProtectedCleanTarget(folder, CleanTargetUse::contents))
        return {protectedFolderFailure(folder, CleanAction::empty)};

    const FileSystem& fs = Context::fileSystem();
    std::vector<CleanFailure> failures;
    const Result<QStringList> names = fs.listDirectory(folder);
    if (!names) {
        // A folder that is not there has nothing to clean; one that cannot be read was not emptied.
        const Result<FileStatus> found = fs.status(folder);
        if (found || !isNoSuchItem(found.error()))
            appendFailure(names.error(), folder, CleanAction::empty, failures);
        return failures;
    }
    for (const QString& name : *names) {
        const QString entry = appendingPathComponent(folder, name);
        if (const std::optional<PlatformError> error = removeOrTrash(entry, false, session))
            appendFailure(*error, entry, CleanAction::remove, failures);
    }
    return failures;
}

std::vector<CleanFailure> Cleaner::removeFolder(const QString& pathDescription, PrivilegedFileSession& session)
{
    const QString folder = expandTilde(pathDescription);
    if (isProtectedCleanTarget(folder, CleanTargetUse::item))
        return {protectedFolderFailure(folder, CleanAction::remove)};
    std::vector<CleanFailure> failures;
    // No existence test: a folder that is already gone is reported, as the file system reports it.
    if (const std::optional<PlatformError> error = removeOrTrash(folder, false, session))
        appendFailure(*error, folder, CleanAction::remove, failures);
    return failures;
}

std::vector<CleanFailure> Cleaner::eraseDiagnosticLogs(PrivilegedFileSession& session,
                                                       std::optional<DiagnosticLogCleanupSummary>& summary)
{
    const qint64 before = allocatedSize(diagnosticLogsFolder(), true);
    const Result<void> erased = session.eraseDiagnosticLogs();
    std::vector<CleanFailure> failures;
    if (!erased) {
        appendFailure(erased.error(), diagnosticLogsFolder(), CleanAction::clean, failures);
        return failures;
    }
    summary = DiagnosticLogCleanupSummary{before, allocatedSize(diagnosticLogsFolder(), true)};
    return failures;
}

CleanFailure Cleaner::protectedFolderFailure(const QString& path, CleanAction action)
{
    return statedFailure(path, action, cleanerErrorDomain, CleanerError::refused,
                         tr("Sweepwright refuses to empty or remove the home folder or a folder that holds it."));
}

} // namespace sw
