#pragma once

#include "cleaning/CleanResult.h"
#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"
#include "scan/ScanMode.h"
#include "window/CleanerPort.h"
#include "window/ScanModeSession.h"
#include "window/ScannerPort.h"
#include "window/Selection.h"
#include "window/SharedRows.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace sw {

class MainThreadGroup;

// The failure of the last clean, as the "Deletion Failed" alert shows it.
struct CleaningError {
    // The alert's text (ContentViewModel::composeCleaningErrorMessage, or why the run stopped).
    QString message;
    // The technical record of the failures (each one's path, error domain, code and description),
    // for the alert's details; empty when there is none.
    QString details;
    // The paths (home expanded) of the failures inside other applications' containers, which make
    // the alert offer the Full Disk Access settings; empty when there is none.
    QStringList protectedPaths;

    // The clean failed for lack of access to another application's container.
    bool needsFullDiskAccess() const { return !protectedPaths.isEmpty(); }

    bool operator==(const CleaningError&) const = default;
};

// The model behind the main window: the three lists (one ScanModeSession per mode), the disk's
// capacity, the Full Disk Access state, the mode shown and the failure text of the last clean.
// It runs every background pipeline of the window: the scan of a mode, the application details
// of Uninstall Apps, the deferred sizes, the Deep Analysis sections, the Full Disk Access probe,
// the disk-space query and cleaning.
//
// Main thread only. Work that touches the disk runs as work items on threads of their own
// (startWorkItem) and hands each result back as its own main-thread call (postToMainThread), in
// order. Work items hold the model weakly (results are dropped once it is gone) and their session
// strongly. Each session carries two generation counters: a scan result is applied only while
// its scan counter is current, a detail result only while both counters are current and the
// session is not scanning.
//
// `changed()` follows every change of the model's own fields, and one turn of the event loop
// after every change of one of its sessions.
class ContentViewModel : public QObject {
    Q_OBJECT
public:
    // The Deep Analysis sections' names, which are also their paths.
    static const QString homeDirectorySectionName;
    static const QString installedToolsSectionName;

    // The Full Disk Access pane of the system settings.
    static const QString fullDiskAccessSettingsUrl;

    // The real scanner and cleaner unless others are given.
    explicit ContentViewModel(std::shared_ptr<const ScannerPort> scanner = nullptr,
                              std::shared_ptr<const CleanerPort> cleaner = nullptr, QObject* parent = nullptr);
    ~ContentViewModel() override;

    // --- Window-wide values ---

    // Capacity of the volume that holds the home folder, its space available, and the
    // difference (never below 0). All 0 until the first query answered.
    qint64 totalBytes() const { return m_totalBytes; }
    qint64 freeBytes() const { return m_freeBytes; }
    qint64 usedBytes() const { return m_usedBytes; }

    // The failure of the last clean; present while the "Deletion Failed" alert is due.
    const std::optional<CleaningError>& cleaningError() const { return m_cleaningError; }
    void setCleaningError(std::optional<CleaningError> error);

    // The last Full Disk Access probe found no access.
    bool needsFullDiskAccess() const { return !m_fullDiskAccessDeniedFolders.isEmpty(); }
    // The protected folders the last probe was refused (home expanded); empty with access.
    const QStringList& fullDiskAccessDeniedFolders() const { return m_fullDiskAccessDeniedFolders; }

    // The mode the window shows (Uninstall Apps at first); changes only through selectMode().
    ScanMode scanMode() const { return m_scanMode; }

    ScanModeSession& uninstallSession() const { return session(ScanMode::uninstallApps); }
    ScanModeSession& safeCleanupSession() const { return session(ScanMode::safeCleanup); }
    ScanModeSession& deepAnalysisSession() const { return session(ScanMode::deepAnalysis); }
    // The session of `mode`, of the current mode when absent.
    ScanModeSession& session(std::optional<ScanMode> mode = std::nullopt) const;

    const ScannerPort& scanner() const { return *m_scanner; }
    const CleanerPort& cleaner() const { return *m_cleaner; }

    // --- Loading ---

    // Starts scan() unless the mode's session has loaded or is scanning.
    void loadIfNeeded(std::optional<ScanMode> mode = std::nullopt);
    // Starts a fresh scan of the mode (of the current mode when absent); results of earlier
    // scans of it are dropped from now on.
    void scan(std::optional<ScanMode> mode = std::nullopt);
    // Switches the window to `mode` one turn of the event loop later and loads it if needed;
    // nothing when it is the current mode.
    void selectMode(ScanMode mode);
    // Starts the Full Disk Access probe.
    void refreshFullDiskAccessStatus();
    // Starts the disk-space query of the volume that holds the home folder. A failed read
    // prints "Failed to load real disk space: <reason>" on the standard output and keeps the
    // old values.
    void refreshDiskSpace();

    // --- The desktop ---

    // Asks the workspace to open the Full Disk Access settings pane.
    void openFullDiskAccessSettings();
    // Shows the paths ("~" allowed) that exist in the file manager, selected; nothing when none
    // exists.
    void revealInFinder(const QStringList& paths);

    // --- Selection (Selection.h), on the given session or the current mode's ---

    SelectionState selectionState(const CategoryItem& row, const ScanModeSession* in = nullptr) const;
    bool isSelectable(const CategoryItem& row, const ScanModeSession* in = nullptr) const;
    void toggleSelection(const CategoryItem& row, ScanModeSession* in = nullptr);

    // --- Cleaning ---

    // Cleans the ticked rows of the session (of the current mode's when absent); nothing in Deep
    // Analysis or when nothing is ticked.
    void cleanSelected(ScanModeSession* in = nullptr);
    // Cleans one row (the row menu's Clean): an application row whole, any other row as its
    // leaves. Nothing in Deep Analysis.
    void clean(const CategoryItem& row, ScanModeSession* in = nullptr);
    // Hands `rows` to the cleaner on a work item and applies the result when it returns: the
    // re-measured rows, the failure text, the ticks (all cleared after a run from the ticks, the
    // cleaned ids otherwise), and the rows the clean made disappear. Starts nothing while the
    // session scans or cleans, or without a session. The work item holds `session` until the result
    // is applied to it.
    using SessionPointer = std::shared_ptr<ScanModeSession>;
    void startCleaning(const std::vector<CategoryItem>& rows, SessionPointer session, bool fromSelection);
    // The session of `mode` as work items hold it.
    const SessionPointer& sessionPointer(ScanMode mode) const;

    // Whether the path ("~" allowed) lies in the Containers or Group Containers folder of the
    // home folder's Library.
    static bool isProtectedContainerPath(const QString& path);
    // Whether the failure is a write refusal inside another application's container.
    static bool needsContainerHint(const CleanFailure& failure);
    // The "Deletion Failed" alert of `failures`: its text, details and container paths; nothing
    // for no failure.
    static std::optional<CleaningError> makeCleaningError(const std::vector<CleanFailure>& failures);
    // The text of the "Deletion Failed" alert: the container hint first when due, at most eight
    // failures (each one's CleanFailure::sentence()) an empty line apart, then "… N more errors"
    // for the rest. Empty for no failure.
    static QString composeCleaningErrorMessage(const std::vector<CleanFailure>& failures);
    // Every failure's record ("path\ndomain (code): reason"), an empty line apart.
    static QString composeCleaningErrorDetails(const std::vector<CleanFailure>& failures);
    // Writes each failure's record to the log (a warning each).
    static void logCleaningFailures(const std::vector<CleanFailure>& failures);
    // Safe Cleanup after a clean: cleaned leaves that measure 0 are dropped, except the
    // diagnostic-logs row and leaves with a failure at or below their path; groups left empty are
    // dropped, the others re-summed.
    static std::vector<CategoryItem> pruneCleanedItems(const std::vector<CategoryItem>& rows,
                                                       const QSet<QUuid>& cleanedIDs,
                                                       const std::vector<CleanFailure>& failures);
    // Uninstall Apps after a clean: cleaned application rows whose bundle no longer exists are
    // dropped.
    static std::vector<CategoryItem> pruneRemovedApplications(const std::vector<CategoryItem>& rows,
                                                              const QSet<QUuid>& cleanedIDs);

signals:
    void changed();

private:
    // The generation counters a load started with.
    struct Generation;

    // The owning pointer of `in`, one of this model's sessions (the current mode's when absent);
    // null for a session of some other model.
    SessionPointer owningPointer(const ScanModeSession* in) const;

    void setScanMode(ScanMode mode);
    void setFullDiskAccessDeniedFolders(QStringList folders);
    void setDiskSpace(qint64 total, qint64 free, qint64 used);

    // Scans (ContentViewModelLoading.cpp).
    void startUninstallScan(const SessionPointer& session, qint64 scanToken);
    void startCategoryScan(const SessionPointer& session, qint64 scanToken);
    void applyApplicationRows(const SessionPointer& session, qint64 scanToken, std::vector<CategoryItem> rows);
    void startApplicationDetails(const SessionPointer& session);
    // `frozen` holds a frozen copy of each row of `rows`, in order.
    void mergeCategoryUpdate(ScanModeSession& session, std::vector<CategoryItem> rows, std::vector<FrozenRow> frozen);
    void finishCategoryScan(const SessionPointer& session, qint64 scanToken);
    void startPendingSizes(const SessionPointer& session, bool deepAnalysis);
    void measurePendingRow(const SessionPointer& session, const Generation& generation, FrozenRow row,
                           const std::shared_ptr<MainThreadGroup>& group);
    // `name` and `path` are those of the row as it was before measuring; `frozen` is a frozen copy of
    // the outcome.
    void applyMeasuredRow(ScanModeSession& session, const QString& name, const QString& path,
                          std::optional<CategoryItem> outcome, FrozenRow frozen);
    void startDeepAnalysisSections(const SessionPointer& session);
    void applySectionUpdate(ScanModeSession& session, const FileSystemScanner::DetailSectionUpdate& update);

    // Cleaning (ContentViewModelCleaning.cpp).
    void applyCleanResult(ScanModeSession& session, CleanResult result, const QSet<QUuid>& cleanedIDs, ScanMode mode,
                          bool fromSelection);
    // After a run that threw `error`: the session no longer cleans, its rows stay, the alert tells.
    void endFailedClean(ScanModeSession& session, const QString& error);

    std::shared_ptr<const ScannerPort> m_scanner;
    std::shared_ptr<const CleanerPort> m_cleaner;
    std::array<SessionPointer, 3> m_sessions;

    qint64 m_totalBytes = 0;
    qint64 m_freeBytes = 0;
    qint64 m_usedBytes = 0;
    std::optional<CleaningError> m_cleaningError;
    QStringList m_fullDiskAccessDeniedFolders;
    ScanMode m_scanMode = ScanMode::uninstallApps;
};

} // namespace sw
