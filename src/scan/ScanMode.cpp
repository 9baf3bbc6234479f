/*
 * Converts scan modes to and from their text identifiers, parsing by comparing with each mode's
 * form.
 */
#include "scan/ScanMode.h"

namespace sw {

QString rawValue(ScanMode mode)
{
    switch (mode) {
    case ScanMode::uninstallApps:
        return QStringLiteral("uninstallApps");
    case ScanMode::safeCleanup:
        return QStringLiteral("safeCleanup");
    case ScanMode::deepAnalysis:
        return QStringLiteral("deepAnalysis");
    }
    // Only for a value outside the three cases: empty text.
    return {};
}

std::optional<ScanMode> scanModeFromRawValue(const QString& text)
{
    for (ScanMode mode : allScanModes) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

} // namespace sw
