// Cleaning from the main window: starting a run, applying its result, the failure text and the
// pruning of what the clean made disappear.

#include "window/ContentViewModel.h"

#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PlatformError.h"
#include "scan/Sizes.h"
#include "window/BackgroundStep.h"

#include <QDebug>

#include <algorithm>
#include <utility>

namespace sw {

namespace {

// At most this many failures are listed in the alert.
constexpr std::size_t listedFailureLimit = 8;

// The technical record of a failure, for the log and the alert's details.
QString failureRecord(const CleanFailure& failure)
{
    // The path stands on its own line, followed by "domain (code): reason". The log flattens that
    // newline into ": ", and the alert's details keep it.
    return failure.path + QLatin1Char('\n') + failure.domain + QStringLiteral(" (") + QString::number(failure.code)
        + QStringLiteral("): ") + failure.reason;
}

// The size of a row that a clean left behind and that measures nothing.
QString unknownSizeText()
{
    // pruneCleaned marks rows with this text and later recognises them by comparing against it, so
    // both sides always use the same translated string.
    return ContentViewModel::tr("Unknown");
}

// Whether a failure was recorded at `path` or below it (both taken with "~" expanded).
bool hasFailureAtOrBelow(const QString& path, const std::vector<CleanFailure>& failures, const QString& home)
{
    // A row without a path can never be matched to a failure.
    if (path.isEmpty())
        return false;
    const QString root = standardizePath(expandTilde(path, home));
    return std::any_of(failures.begin(), failures.end(), [&](const CleanFailure& failure) {
        // Failures without a path are skipped, and both sides are expanded and standardized before
        // the comparison. A failure at ~/A/b therefore counts for a row at /home/u/A.
        return !failure.path.isEmpty() && isPathUnder(standardizePath(expandTilde(failure.path, home)), root);
    });
}

// This works recursively over the rows. A group is kept only while some child survives, and its
// size is summed again from the survivors. A leaf the clean removed is dropped unless a failure
// lies at or below its path.
std::vector<CategoryItem> pruneCleaned(const std::vector<CategoryItem>& rows, const QSet<QUuid>& cleanedIDs,
                                       const std::vector<CleanFailure>& failures, const QString& home)
{
    std::vector<CategoryItem> kept;
    for (const CategoryItem& row : rows) {
        if (row.hasChildren()) {
            std::vector<CategoryItem> children = pruneCleaned(*row.children, cleanedIDs, failures, home);
            // A group whose children were all removed disappears together with its header.
            if (children.empty())
                continue;
            CategoryItem copy = row;
            // This is checked before summing, because the sum of unknown children is 0 and would
            // otherwise read as empty.
            const bool unknownBelow = std::any_of(children.begin(), children.end(), [](const CategoryItem& child) {
                return child.sizeBytes == 0 && child.sizeString == unknownSizeText();
            });
            copy.children = std::move(children);
            sumChildSizes(copy);
            // Suppose a group keeps one child marked Unknown (0 bytes) and one that measures 0.
            // The sum is 0, so the group also says Unknown. If another child still holds 4 KB, the
            // group shows that size instead.
            if (copy.sizeBytes == 0 && unknownBelow)
                copy.sizeString = unknownSizeText();
            kept.push_back(std::move(copy));
            continue;
        }
        // A folder that could not be removed may measure 0 because it can no longer be read:
        // the alert reports it as failed, so the list keeps it, and its size says that what is
        // left of it is not known (an empty cell would read as nothing left).
        const bool cleaned = cleanedIDs.contains(row.id);
        const bool isDiagnosticLogs = std::holds_alternative<clean::EraseDiagnosticLogs>(row.rule->cleanType);
        // A leaf stays unchanged if it was not part of this run, still measures something, or is a
        // diagnostic-logs rule. Those rows are kept even after being cleaned down to 0.
        if (!cleaned || row.sizeBytes > 0 || isDiagnosticLogs) {
            kept.push_back(row);
        } else if (hasFailureAtOrBelow(row.pathDescription, failures, home)) {
            CategoryItem copy = row;
            copy.sizeString = unknownSizeText();
            kept.push_back(std::move(copy));
        }
    }
    return kept;
}

} // namespace

void ContentViewModel::cleanSelected(ScanModeSession* in)
{
    const SessionPointer target = owningPointer(in);
    // Deep Analysis rows are display-only and are never cleaned, and neither is a session this
    // model does not own.
    if (!target || target->mode() == ScanMode::deepAnalysis)
        return;
    const std::vector<CategoryItem> rows = selectedItems(target->categories(), target->selectedIDs());
    if (rows.empty())
        return;
    // true: the whole selection was cleaned, so applyCleanResult clears every tick.
    startCleaning(rows, target, true);
}

void ContentViewModel::clean(const CategoryItem& row, ScanModeSession* in)
{
    const SessionPointer target = owningPointer(in);
    if (!target || target->mode() == ScanMode::deepAnalysis)
        return;
    std::vector<CategoryItem> rows;
    // An atomic row is cleaned as a single unit. Any other row is replaced by its leaves, so
    // cleanedIDs names the leaves the pruning looks for.
    if (row.isAtomicSelection)
        rows.push_back(row);
    else
        leafItems(row, rows);
    if (rows.empty())
        return;
    startCleaning(rows, target, false);
}

void ContentViewModel::startCleaning(const std::vector<CategoryItem>& rows, SessionPointer session, bool fromSelection)
{
    // One run at a time, and none while a scan replaces the rows: a run's result replaces the
    // whole list when it returns.
    if (!session || session->isScanning() || session->isCleaning())
        return;

    QSet<QUuid> cleanedIDs;
    for (const CategoryItem& row : rows)
        cleanedIDs.insert(row.id);
    // The cleaner receives a copy of the full list, and its result replaces the session's rows
    // when the run returns.
    std::vector<CategoryItem> categories = session->categories();
    const ScanMode mode = session->mode();

    // These are set on the main thread before the work starts, so the guard above rejects a second
    // run. A previous run's summary and error are cleared as well.
    session->setCleaning(true);
    session->setDiagnosticLogCleanupSummary(std::nullopt);
    setCleaningError(std::nullopt);

    // This lambda captures its own copy of session, which is why it has to be built before session
    // is moved into the work lambda below. If the model is gone, it still clears the flag so the
    // session does not stay marked as cleaning.
    auto failed = [self = QPointer(this), session](const QString& error) {
        if (self)
            self->endFailedClean(*session, error);
        else
            session->setCleaning(false);
    };
    startBackgroundStep(
        WorkPriority::userInitiated, "The clean",
        [self = QPointer(this), cleaner = m_cleaner, session = std::move(session), rows,
         categories = std::move(categories), cleanedIDs, mode, fromSelection] {
            CleanResult result = cleaner->clean(rows, categories);
            // The result is applied on the main thread, and only while the model still exists.
            postToMainThread([self, session, result = std::move(result), cleanedIDs, mode, fromSelection]() mutable {
                if (self)
                    self->applyCleanResult(*session, std::move(result), cleanedIDs, mode, fromSelection);
            });
        },
        std::move(failed));
}

void ContentViewModel::endFailedClean(ScanModeSession& session, const QString& error)
{
    // What the run removed before it stopped is not known: the rows and ticks stay as they were
    // until the next scan, and the alert says the clean did not finish.
    session.setCleaning(false);
    // A run that stopped carries no per-path details and no protected paths.
    setCleaningError(CleaningError{tr("The clean stopped before it finished: %1").arg(error), {}, {}});
    refreshDiskSpace();
}

void ContentViewModel::applyCleanResult(ScanModeSession& session, CleanResult result, const QSet<QUuid>& cleanedIDs,
                                        ScanMode mode, bool fromSelection)
{
    // The cleaner's rows come first. The pruning below works on them, not on the rows as they were
    // before the run.
    session.setCategories(std::move(result.categories));
    session.setCleaning(false);
    session.setDiagnosticLogCleanupSummary(result.diagnosticLogCleanupSummary);

    logCleaningFailures(result.failures);
    setCleaningError(makeCleaningError(result.failures));

    refreshFullDiskAccessStatus();

    // Suppose ticks are {A, B} and a single-row clean of A runs. Then B keeps its tick. A clean of
    // the selection clears everything.
    if (fromSelection) {
        session.setSelectedIDs({});
    } else {
        QSet<QUuid> ticks = session.selectedIDs();
        ticks.subtract(cleanedIDs);
        session.setSelectedIDs(std::move(ticks));
    }

    refreshDiskSpace();

    // Safe Cleanup drops emptied leaves and groups, and Uninstall Apps drops applications that are
    // gone from disk.
    switch (mode) {
    case ScanMode::safeCleanup:
        session.setCategories(pruneCleanedItems(session.categories(), cleanedIDs, result.failures));
        break;
    case ScanMode::uninstallApps:
        session.setCategories(pruneRemovedApplications(session.categories(), cleanedIDs));
        break;
    case ScanMode::deepAnalysis:
        break;
    }
}

bool ContentViewModel::isProtectedContainerPath(const QString& path)
{
    const QString home = Context::home();
    const QString expanded = expandTilde(path, home);
    const QString library = appendingPathComponent(home, QStringLiteral("Library"));
    // This is a plain prefix comparison on the expanded path. Because of the trailing slash, only
    // items inside these folders match, not the folders themselves.
    return expanded.startsWith(library + QStringLiteral("/Containers/"))
        || expanded.startsWith(library + QStringLiteral("/Group Containers/"));
}

bool ContentViewModel::needsContainerHint(const CleanFailure& failure)
{
    // The hint applies only to a no-permission write error in the Cocoa domain at a path inside
    // one of those container folders.
    return failure.domain == ErrorDomain::cocoa && failure.code == CocoaError::fileWriteNoPermission
        && isProtectedContainerPath(failure.path);
}

std::optional<CleaningError> ContentViewModel::makeCleaningError(const std::vector<CleanFailure>& failures)
{
    if (failures.empty())
        return std::nullopt;
    // protectedPaths lists every failure that needs the hint, with "~" expanded, and the list is
    // not capped.
    CleaningError error{composeCleaningErrorMessage(failures), composeCleaningErrorDetails(failures), {}};
    for (const CleanFailure& failure : failures) {
        if (needsContainerHint(failure))
            error.protectedPaths.append(expandTilde(failure.path, Context::home()));
    }
    return error;
}

QString ContentViewModel::composeCleaningErrorMessage(const std::vector<CleanFailure>& failures)
{
    if (failures.empty())
        return {};
    QStringList listed;
    // Only the first listedFailureLimit failures are shown as sentences, in the order the cleaner
    // reported them.
    for (std::size_t i = 0; i < failures.size() && i < listedFailureLimit; ++i)
        listed.append(failures[i].sentence());
    QString message = listed.join(QStringLiteral("\n\n"));
    // The explanation of containers goes before the list, and it appears once no matter how many
    // failures need it.
    if (std::any_of(failures.begin(), failures.end(), &ContentViewModel::needsContainerHint)) {
        message = tr("The user Sweepwright runs as may not change another application's container. Try again and "
                     "give administrator rights when asked, or have an administrator change its permissions.")
            + QStringLiteral("\n\n") + message;
    }
    // For example, with 11 failures 8 are listed and the message ends with "… 3 more errors".
    if (failures.size() > listedFailureLimit) {
        message += QStringLiteral("\n\n\u2026 ") + QString::number(failures.size() - listedFailureLimit)
            + QStringLiteral(" more errors");
    }
    return message;
}

void ContentViewModel::logCleaningFailures(const std::vector<CleanFailure>& failures)
{
    for (const CleanFailure& failure : failures)
        qWarning().noquote() << "Cleaning failed:" << failureRecord(failure).replace(QLatin1Char('\n'), QLatin1String(": "));
}

QString ContentViewModel::composeCleaningErrorDetails(const std::vector<CleanFailure>& failures)
{
    QStringList records;
    // Unlike the message, the details list every failure.
    for (const CleanFailure& failure : failures)
        records.append(failureRecord(failure));
    return records.join(QStringLiteral("\n\n"));
}

std::vector<CategoryItem> ContentViewModel::pruneCleanedItems(const std::vector<CategoryItem>& rows,
                                                              const QSet<QUuid>& cleanedIDs,
                                                              const std::vector<CleanFailure>& failures)
{
    return pruneCleaned(rows, cleanedIDs, failures, Context::home());
}

std::vector<CategoryItem> ContentViewModel::pruneRemovedApplications(const std::vector<CategoryItem>& rows,
                                                                     const QSet<QUuid>& cleanedIDs)
{
    const FileSystem& fileSystem = Context::fileSystem();
    const QString home = Context::home();
    std::vector<CategoryItem> kept;
    for (const CategoryItem& row : rows) {
        // An application row is dropped only if it is atomic, was part of this run, and its path
        // no longer resolves. An application that survived the clean stays in the list.
        const bool removed = row.isAtomicSelection && cleanedIDs.contains(row.id)
            && !fileSystem.linkStatus(expandTilde(row.pathDescription, home)).ok();
        if (!removed)
            kept.push_back(row);
    }
    return kept;
}

} // namespace sw
