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

// One failed cleaning step.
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
    // The errno under a file-system error (the error itself when it is a POSIX one); 0 when none.
    int posixCode = 0;

    bool operator==(const CleanFailure&) const = default;
};

// The failure of a step on `path` that met `error`.
inline CleanFailure cleanFailure(const QString& path, const PlatformError& error)
{
    int posixCode = 0;
    if (error.domain == ErrorDomain::posix)
        posixCode = int(error.code);
    else if (error.underlying && error.underlying->domain == ErrorDomain::posix)
        posixCode = int(error.underlying->code);
    return CleanFailure{path, error.domain, error.code, error.description, posixCode};
}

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
