#pragma once

#include "platform/PlatformError.h"
#include "scan/CategoryItem.h"

#include <QString>
#include <QtGlobal>

#include <optional>
#include <vector>

namespace sw {

// The error domain of the cleaner's own failures.
inline const QString cleanerErrorDomain = QStringLiteral("Sweepwright");

// The cleaner's own failure codes (in cleanerErrorDomain).
namespace CleanerError {
// Refused: a protected or the program's own application, or a folder that must never be emptied
// or removed.
constexpr qint64 refused = 1;
// An application would not quit.
constexpr qint64 applicationStillRunning = 2;
} // namespace CleanerError

// What a cleaning step attempted, as its failure says it.
enum class CleanAction {
    // An item removed, a folder with everything in it: "Could not remove “x” from <folder>".
    remove,
    // A folder emptied, the folder itself kept: "Could not empty “x” in <folder>".
    empty,
    // An item moved to the Trash: "Could not move “x” from <folder> to the Trash".
    moveToTrash,
    // A row cleaned otherwise (a command, the diagnostic-log erase, quitting an application
    // first): "Could not clean “x” in <folder>".
    clean,
};

// One failed cleaning step: the technical record (path, domain, code, reason) for the log and the
// alert's details, what was attempted and why it failed in words, for the alert's sentence. All
// fields are fixed at creation (cleanFailure(), or the cleaner's own refusals).
struct CleanFailure {
    // The path the step acted on, as the step names it.
    QString path;
    // The error's domain, "Process" for a command that exited with a non-zero status, or
    // cleanerErrorDomain for the cleaner's own refusals.
    QString domain;
    // The error's code, the command's status, or a CleanerError code.
    qint64 code = 0;
    // The error's description, or one of the cleaner's own localized texts.
    QString reason;
    // What the step attempted.
    CleanAction action = CleanAction::remove;
    // Why it failed, as the end of the failure's sentence: the errno in words where one explains it
    // ("permission denied", "read-only file system"), else the refusing layer's own sentence as it
    // wrote it (the privileged session, the helper daemon, the elevated runner, the cleaner, a
    // command's status). A file system left mounted is named by its path. Empty when nothing says.
    QString cause;

    bool operator==(const CleanFailure&) const = default;

    // The failure as a person reads it: what could not be done to which item (its name, and the
    // folder it is in with the home folder written "~"), then the cause:
    // "Could not remove “Tide Player” from ~/Library/Logs: permission denied."
    // "Could not empty “Logs” in ~/Library: permission denied."
    // "Could not move “Notes.app” from /Applications to the Trash: The password was not accepted."
    // Error domains and codes stay out of it.
    QString sentence() const;
};

// Why a step failed with `error`, in words (CleanFailure::cause): the errno in words
// (or, without one, Foundation's file code), followed by the file systems the file-system layer
// says it left mounted; a busy item with such file systems is explained by them alone. Errors of
// this program's own layers (any other domain) give their description, which is their sentence.
QString failureCause(const PlatformError& error);

// The failure of a step that attempted `action` on `path` and met `error`.
CleanFailure cleanFailure(const QString& path, CleanAction action, const PlatformError& error);

// A failure this program's own layer states itself (the cleaner's refusals, a command's status):
// `text` is both the reason and the cause.
CleanFailure statedFailure(const QString& path, CleanAction action, const QString& domain, qint64 code,
                           const QString& text);

// The allocated size of the system diagnostic logs just before and just after a successful erase.
// Published per session by the main view model; built only by the cleaner.
struct DiagnosticLogCleanupSummary {
    qint64 beforeBytes = 0;
    qint64 afterBytes = 0;

    bool operator==(const DiagnosticLogCleanupSummary&) const = default;
};

// The outcome of one cleaning run.
struct CleanResult {
    // The caller's list with the sizes of the cleaned rows measured again.
    std::vector<CategoryItem> categories;
    // Every failed step, in the order they happened.
    std::vector<CleanFailure> failures;
    // Present only when a diagnostic-log erase succeeded in the run (the last one).
    std::optional<DiagnosticLogCleanupSummary> diagnosticLogCleanupSummary;
};

} // namespace sw
