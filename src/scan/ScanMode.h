#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace sw {

// The three lists of the main window, in display order.
enum class ScanMode { uninstallApps, safeCleanup, deepAnalysis };

inline constexpr std::array<ScanMode, 3> allScanModes{ScanMode::uninstallApps, ScanMode::safeCleanup,
                                                      ScanMode::deepAnalysis};

// The text form of a mode, which is also its identifier: "uninstallApps", "safeCleanup",
// "deepAnalysis".
QString rawValue(ScanMode mode);
// The mode whose text form equals `text` exactly (same letter case), else absent.
std::optional<ScanMode> scanModeFromRawValue(const QString& text);

// A mode hashes as its text form.
inline size_t qHash(ScanMode mode, size_t seed = 0) { return qHash(rawValue(mode), seed); }

} // namespace sw

template <>
struct std::hash<sw::ScanMode> {
    size_t operator()(sw::ScanMode mode) const noexcept { return sw::qHash(mode); }
};
