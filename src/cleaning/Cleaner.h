#pragma once

#include "cleaning/CleanResult.h"
#include "cleaning/PrivilegedFileSession.h"
#include "platform/PlatformError.h"
#include "platform/RunningApplications.h"
#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"

#include <QCoreApplication>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace sw {

// Carries out the rows the user ticked: removes or trashes their paths, runs their commands,
// empties or removes their folders, erases the system diagnostic logs. Steps the user's own rights
// do not allow are retried through one privileged file session per run. Application bundles pass
// the uninstall guard first (protected applications are refused, running ones are quit), and
// Chrome is quit before anything in its data folder is cleaned. Failures are collected, never
// thrown.
//
// Synchronous: a run blocks the calling thread until every row is done, prompts and helper
// replies included, so it must never run on the main thread. Holds no state between runs; one
// Cleaner may serve runs on several threads at once.
class Cleaner {
    Q_DECLARE_TR_FUNCTIONS(Cleaner)

public:
    struct Settings {
        // How long quitting an application waits after asking it to quit, and after forcing it.
        std::chrono::milliseconds quitWait = std::chrono::milliseconds(2000);
        std::chrono::milliseconds forceQuitWait = std::chrono::milliseconds(2000);
        // How often a wait looks whether the applications are gone.
        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100);
        // Sleeps the calling thread between two looks; empty: a real sleep. Waits measure time on
        // Context::clock(), so a test with a manual clock lets this move the clock instead.
        std::function<void(std::chrono::milliseconds)> sleep;
        // The settings of each run's privileged file session.
        PrivilegedFileSession::Settings session;
    };

    // The stateless scanner the cleaner's owners share with it.
    FileSystemScanner scanner;

    Cleaner();
    explicit Cleaner(Settings settings);

    // Cleans `items` in order, each by its rule's clean type, then measures again the rows of
    // `categories` (the caller's whole list) that were cleaned and returns that list with every
    // failure. An application row that was cleaned is measured again as the scan measures it
    // (FileSystemScanner::remeasureApplicationItem: the union of its details); one that was not
    // keeps its sizes. Rows inside Chrome's data folder are dropped, neither cleaned nor measured, when
    // Chrome runs and would not quit (one failure leads the list). Never throws.
    CleanResult clean(const std::vector<CategoryItem>& items, const std::vector<CategoryItem>& categories) const;

    // --- The uninstall guard ---

    // Refuses the first application bundle of `paths` (in order) that must not be removed (code
    // CleanerError::refused) or whose running instances would not quit
    // (CleanerError::applicationStillRunning); later paths are then not examined. Nothing when
    // every bundle passed and none runs any more. The failure names the path as listed and says
    // it could not `action` it.
    std::optional<CleanFailure> validateApplicationsForRemoval(const QStringList& paths,
                                                               CleanAction action = CleanAction::remove) const;

    // The running, not ended instances of the bundle at `bundlePath`, each once, in the order
    // found: those with the bundle's identifier first, then those whose bundle is the bundle or
    // lies inside it (as written or with links resolved).
    std::vector<RunningApplication> runningApplications(const QString& bundlePath) const;

    // Waits up to `timeout` for every one of `instances` to end. True when all ended, or none of
    // them is among the running applications any more.
    bool waitForTermination(const std::vector<RunningApplication>& instances,
                            std::chrono::milliseconds timeout) const;

    // Asks every running instance of the bundle to quit, waits, then forces those still running
    // and waits again. True when no instance runs any more.
    bool quitApplication(const QString& bundlePath) const;

    // Whether the bundle is signed as part of the operating system. Any failure to read its
    // signature is false.
    static bool isApplePlatformApplication(const QString& bundlePath);

    // Whether `error` is the file system's no-write-permission error: "NSCocoaErrorDomain" 513,
    // or "NSPOSIXErrorDomain" 13 (EACCES) or 1 (EPERM). Underlying errors are not examined.
    static bool isWritePermissionError(const PlatformError& error);

private:
    std::optional<CleanFailure> quitChromeIfNeeded(const std::vector<CategoryItem>& items) const;
    std::vector<CleanFailure> clean(const CategoryItem& item, PrivilegedFileSession& session,
                                    std::optional<DiagnosticLogCleanupSummary>& summary) const;
    std::vector<CategoryItem> refreshSizes(const std::vector<CategoryItem>& rows, const QSet<QUuid>& cleanedIDs) const;
    static void appendFailure(const PlatformError& error, const QString& path, CleanAction action,
                              std::vector<CleanFailure>& failures);

    // The clean types, one function each.
    std::vector<CleanFailure> cleanPaths(const QStringList& paths, bool toTrash, PrivilegedFileSession& session) const;
    static std::vector<CleanFailure> runCommand(const QString& executable, const QStringList& arguments,
                                                const QString& pathDescription);
    static std::vector<CleanFailure> emptyFolder(const QString& pathDescription, PrivilegedFileSession& session);
    static std::vector<CleanFailure> removeFolder(const QString& pathDescription, PrivilegedFileSession& session);
    static std::vector<CleanFailure> eraseDiagnosticLogs(PrivilegedFileSession& session,
                                                         std::optional<DiagnosticLogCleanupSummary>& summary);

    // The refusal to `action` a folder that must never be emptied or removed (see CleanTargets.h).
    static CleanFailure protectedFolderFailure(const QString& path, CleanAction action);
    // The failure of an application that would not quit, before `action` on it.
    static CleanFailure stillRunningFailure(const QString& path, CleanAction action);
    // The guard's answer for one application path.
    std::optional<CleanFailure> guardRefusal(const QString& path, CleanAction action) const;
    void pause(std::chrono::milliseconds duration) const;

    Settings m_settings;
};

} // namespace sw
