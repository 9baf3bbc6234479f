#pragma once

#include "scan/CategoryItem.h"
#include "scan/CleanRule.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <vector>

namespace sw {

// The simulator devices of the developer tools: a read-only overview by runtime version, and the
// devices the tools report as unavailable with the tools' own delete command. May run on any
// thread.

// The developer tools' driver, which lists and deletes simulator devices.
inline constexpr char simulatorToolPath[] = "/usr/bin/xcrun";

// How long the device listing may take before it is ended.
inline constexpr std::chrono::milliseconds simulatorListTimeout{15000};

// The rows of the rule flagged isDynamicSimulatorRule, read from the devices folder of the rule's
// `pathDescription` (may begin with "~"): empty, or one display-only group ("Simulator Devices by
// Version") holding a row per runtime version with its device folders, versions in file-browser
// order ("iOS 9.3" before "iOS 17.2"). A device folder counts when it holds a "device.plist"; one
// whose list cannot be read counts under "Unknown Simulator". Sizes are always left to be measured
// later. Nothing when the folder cannot be listed.
std::vector<CategoryItem> simulatorDevicesByVersion(const CleanRule& rule);

// The rows of the rule flagged isDynamicUnavailableSimulatorRule: empty, or one group
// ("Unavailable Simulators") holding a row per device that the developer tools list as unavailable
// and whose folder exists in the rule's devices folder; each row runs the tools' delete command for
// its device. Devices whose "udid" is not in the UUID form are passed over. The listing runs
// "/usr/bin/xcrun simctl list devices -j" and is ended after `timeout`; a listing that fails, ends
// with a non-zero status or prints no usable JSON gives no rows. Measured rows come largest first;
// with `deferSizes` they have size 0, carry their folder in `pendingSizePaths` and keep the
// listing's order.
std::vector<CategoryItem> unavailableSimulators(const CleanRule& rule, bool deferSizes,
                                                std::chrono::milliseconds timeout = simulatorListTimeout);

// The display name of a simulator runtime identifier: its last "."-separated piece split at "-",
// read as platform, major and minor version ("com.apple.CoreSimulator.SimRuntime.iOS-17-2" gives
// "iOS 17.2", "xrOS-1" gives "xrOS 1"; later pieces are dropped). Empty pieces are skipped; an
// identifier without any piece is returned unchanged.
QString simulatorRuntimeDisplayName(const QString& runtimeIdentifier);

// The display-only row of the runtime version `versionName` with the device folders
// `devicePaths` (sorted here) inside `devicesFolder`, its size left to be measured.
CategoryItem makeSimulatorVersionItem(const QString& versionName, QStringList devicePaths,
                                      const QString& devicesFolder);

// One device the developer tools list as unavailable.
struct UnavailableSimulatorDevice {
    QString udid; // in the UUID form
    QString name; // the device's name, else its udid
};

// The unavailable devices of a "simctl list devices -j" output, in the order the parsed object
// yields them: "isAvailable" false, or a string other than "1", "true" or "yes" (any case); a
// device without it counts as available. Nothing when the output is not a JSON object whose
// "devices" maps every runtime to a list; a runtime whose list holds anything but objects is
// skipped.
std::vector<UnavailableSimulatorDevice> unavailableSimulatorDevices(const QByteArray& listing);

// The standard output of `executable` (a logical path) run with `arguments`, when it exits with
// status 0 within `timeout`. A program still running at the time-out is terminated, and killed
// a second later if it ignores that; then, like a program that cannot start, exits otherwise or
// prints more than the runner keeps, it gives nothing. Nothing runs, and nothing is given, when
// programs inside the view may not run (Context::programsInsideViewMayRun()).
std::optional<QByteArray> runProcessCapturingOutput(const QString& executable, const QStringList& arguments,
                                                    std::chrono::milliseconds timeout);

} // namespace sw
