/*
 * Builds the scan-time rows for simulator devices: a display-only Deep Analysis group that sorts
 * device folders by the runtime version named in each folder's "device.plist", and a Safe Cleanup
 * group of unavailable devices taken from the simulator tool's JSON listing. Both read their
 * devices folder from the rule's `pathDescription`, with "~" expanded. The unavailable path runs
 * the tool through runProcessCapturingOutput(), then parses its output with
 * unavailableSimulatorDevices(), and keeps only devices whose folder exists. Any failure along
 * either path gives no group at all, never an empty one.
 */
#include "rules/SimulatorRules.h"

#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "rules/ExtensionOwnership.h"
#include "rules/ScanTimeRows.h"
#include "scan/RuleRow.h"
#include "scan/SortOrders.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace sw {

namespace {

using namespace std::chrono_literals;

// How long a program that ignores the request to end is given before it is killed.
constexpr std::chrono::milliseconds terminationGrace = 1s;

// Only entries holding this file count as device folders. devicesByVersion() skips every other
// entry.
const QString devicePropertyListName = QStringLiteral("device.plist");

QString unknownSimulatorName()
{
    return QCoreApplication::translate("Rules", "Unknown Simulator");
}

// The runtime version a device folder's "device.plist" names.
QString deviceVersionName(const QString& propertyListPath)
{
    // Each failing step falls back to the "Unknown Simulator" name, and so do an empty display
    // name, an unreadable list, a non-dictionary and a missing "runtime" string. All broken
    // devices therefore share one version row.
    const std::optional<QVariant> parsed = readPropertyList(propertyListPath);
    const std::optional<QVariantMap> device = parsed ? asDictionary(*parsed) : std::nullopt;
    const std::optional<QString> runtime = device ? plistString(*device, QStringLiteral("runtime")) : std::nullopt;
    const QString name = runtime ? simulatorRuntimeDisplayName(*runtime) : QString();
    return name.isEmpty() ? unknownSimulatorName() : name;
}

// The device folders of `devicesFolder` by runtime version, versions in the order first met.
std::vector<NamedList> devicesByVersion(const QString& devicesFolder, const QStringList& entries)
{
    std::vector<NamedList> versions;
    // Maps a version name to its index in `versions`, so later devices join the same list while
    // the order of first meeting is kept. For example, A (iOS 17.2), B (iOS 16.4), C (iOS 17.2)
    // give [("iOS 17.2", [A, C]), ("iOS 16.4", [B])].
    QHash<QString, std::size_t> indexOfVersion;
    for (const QString& entry : entries) {
        const QString device = appendingPathComponent(devicesFolder, entry);
        const QString propertyList = appendingPathComponent(device, devicePropertyListName);
        if (!Context::fileSystem().fileExists(propertyList))
            continue;
        const QString version = deviceVersionName(propertyList);
        auto found = indexOfVersion.constFind(version);
        if (found == indexOfVersion.constEnd()) {
            found = indexOfVersion.insert(version, versions.size());
            versions.emplace_back(version, QStringList{});
        }
        versions[*found].second.append(device);
    }
    return versions;
}

// The rule of a display-only Deep Analysis row: nothing to clean, no tick box.
CleanRule displayOnlyRule(const QString& name, const QString& pathDescription, const QString& iconName,
                          std::optional<QString> note)
{
    CleanRule rule = makeGroupRule(name, pathDescription, iconName, NamedColor::purple, std::move(note));
    rule.scanMode = ScanMode::deepAnalysis;
    return rule;
}

CategoryItem versionsGroup(const QString& pathText, const QString& devicesFolder, std::vector<CategoryItem> versions)
{
    // The count feeds the "%n Versions" plural form of the group's note.
    const int count = int(versions.size());
    CleanRule rule = displayOnlyRule(QCoreApplication::translate("Rules", "Simulator Devices by Version"), pathText,
                                     QStringLiteral("iphone.badge.play"),
                                     QCoreApplication::translate("Rules", "%n Versions", nullptr, count));
    rule.isDynamicSimulatorRule = true;
    CategoryItem group = makeGroupItem(std::move(rule), std::move(versions));
    group.isDisplayOnly = true;
    group.finderPath = devicesFolder;
    return group;
}

bool isAvailable(const QJsonObject& device)
{
    // A missing value, or one of another JSON type, counts as available, so such a device is never
    // offered for deletion. String values are lower-cased first, so "YES" and "True" match.
    const QJsonValue value = device.value(QLatin1String("isAvailable"));
    if (value.isBool())
        return value.toBool();
    if (value.isString()) {
        const QString text = fullLowercase(value.toString());
        return text == QLatin1String("1") || text == QLatin1String("true") || text == QLatin1String("yes");
    }
    return true;
}

// The device lists of a listing's "devices" object, by runtime; absent when it has another shape.
std::optional<std::vector<QJsonArray>> runtimeDeviceLists(const QByteArray& listing)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(listing, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue devices = document.object().value(QLatin1String("devices"));
    if (!devices.isObject())
        return std::nullopt;
    std::vector<QJsonArray> lists;
    // A single runtime whose value is not an array rejects the whole listing, not only that
    // runtime.
    for (const QJsonValue& runtime : devices.toObject()) {
        if (!runtime.isArray())
            return std::nullopt;
        lists.push_back(runtime.toArray());
    }
    return lists;
}

std::optional<UnavailableSimulatorDevice> unavailableDevice(const QJsonObject& device)
{
    const QJsonValue udid = device.value(QLatin1String("udid"));
    // The udid becomes a folder name and an argument of the delete command, where a text such as
    // "all" or "../.." would reach far more than one device.
    if (isAvailable(device) || !udid.isString() || !isUUIDString(udid.toString()))
        return std::nullopt;
    const QJsonValue name = device.value(QLatin1String("name"));
    // A device without a string name is shown under its udid.
    return UnavailableSimulatorDevice{udid.toString(), name.isString() ? name.toString() : udid.toString()};
}

CategoryItem unavailableDeviceItem(const QString& pathText, const UnavailableSimulatorDevice& device,
                                   const QString& folder, bool deferSizes)
{
    // Cleaning runs the tool's "simctl delete <udid>" rather than removing the folder. The folder
    // is passed only so that the row can be measured.
    CleanRule rule = makeScanTimeRule(
        device.name, pathText + QLatin1Char('/') + device.udid, QStringLiteral("iphone.slash"), NamedColor::red,
        clean::RunCommand{QString::fromLatin1(simulatorToolPath), {QStringLiteral("simctl"), QStringLiteral("delete"), device.udid}},
        QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Unavailable")));
    return makeFolderLeaf(std::move(rule), folder, deferSizes);
}

CategoryItem unavailableGroup(const QString& pathText, std::vector<CategoryItem> devices)
{
    CleanRule rule = makeGroupRule(QCoreApplication::translate("Rules", "Unavailable Simulators"), pathText,
                                   QStringLiteral("iphone.slash"), NamedColor::red,
                                   QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Missing Runtime")));
    rule.isDynamicUnavailableSimulatorRule = true;
    return makeGroupItem(std::move(rule), std::move(devices));
}

} // namespace

QString simulatorRuntimeDisplayName(const QString& runtimeIdentifier)
{
    // For example, "com.apple.CoreSimulator.SimRuntime.iOS-17-2" has the last component
    // "iOS-17-2", which gives the pieces [iOS, 17, 2] and so "iOS 17.2". "iOS-17" gives "iOS 17".
    // Pieces past the third are dropped.
    const QStringList components = runtimeIdentifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return runtimeIdentifier;
    const QStringList pieces = components.last().split(QLatin1Char('-'), Qt::SkipEmptyParts);
    switch (pieces.size()) {
    // Only reached when the last component is made of dashes alone, such as "-". It is then
    // returned unchanged.
    case 0:
        return components.last();
    case 1:
        return pieces.at(0);
    case 2:
        return pieces.at(0) + QLatin1Char(' ') + pieces.at(1);
    default:
        return pieces.at(0) + QLatin1Char(' ') + pieces.at(1) + QLatin1Char('.') + pieces.at(2);
    }
}

CategoryItem makeSimulatorVersionItem(const QString& versionName, QStringList devicePaths,
                                      const QString& devicesFolder)
{
    // Sorting makes `finderPath` the first device in plain text order.
    std::sort(devicePaths.begin(), devicePaths.end(),
              [](const QString& a, const QString& b) { return plainTextCompare(a, b) < 0; });
    const QString devices = QCoreApplication::translate("Rules", "%n Devices", nullptr, int(devicePaths.size()));
    // The version name serves as both the name and the path text. The note and the description
    // both give the device count.
    CategoryItem item = makeRuleRow(displayOnlyRule(versionName, versionName, QStringLiteral("iphone"), devices));
    item.isSelected = true;
    item.isDisplayOnly = true;
    item.finderPath = devicePaths.isEmpty() ? devicesFolder : devicePaths.first();
    item.finderPaths = devicePaths;
    item.description = devices;
    // All device folders are left for the later measuring, so this row's size is filled in only
    // when that measuring runs.
    item.pendingSizePaths = devicePaths;
    return item;
}

std::vector<CategoryItem> simulatorDevicesByVersion(const CleanRule& rule)
{
    // `pathDescription` keeps the "~" form for display. An unreadable folder, or one with no
    // folder holding "device.plist", gives no group.
    const QString devicesFolder = expandTilde(rule.pathDescription);
    const Result<QStringList> entries = Context::fileSystem().listDirectory(devicesFolder);
    if (!entries)
        return {};
    std::vector<NamedList> versions = devicesByVersion(devicesFolder, *entries);
    if (versions.empty())
        return {};
    // The versions are reordered by their name key here, so the first-met order from
    // devicesByVersion() does not reach the rows.
    sortByLocalizedStandardKey(versions);
    std::vector<CategoryItem> rows;
    for (auto& [version, devices] : versions)
        rows.push_back(makeSimulatorVersionItem(version, std::move(devices), devicesFolder));
    return {versionsGroup(rule.pathDescription, devicesFolder, std::move(rows))};
}

std::vector<UnavailableSimulatorDevice> unavailableSimulatorDevices(const QByteArray& listing)
{
    std::vector<UnavailableSimulatorDevice> found;
    const std::optional<std::vector<QJsonArray>> runtimes = runtimeDeviceLists(listing);
    if (!runtimes)
        return found;
    for (const QJsonArray& devices : *runtimes) {
        // A runtime list holding any non-object is skipped whole, while the other runtimes are
        // still read.
        if (!std::all_of(devices.begin(), devices.end(), [](const QJsonValue& device) { return device.isObject(); }))
            continue;
        for (const QJsonValue& device : devices) {
            if (std::optional<UnavailableSimulatorDevice> unavailable = unavailableDevice(device.toObject()))
                found.push_back(std::move(*unavailable));
        }
    }
    return found;
}

std::vector<CategoryItem> unavailableSimulators(const CleanRule& rule, bool deferSizes,
                                                std::chrono::milliseconds timeout)
{
    // Runs "simctl list devices -j". Any failure, timeout or refusal yields no group.
    const std::optional<QByteArray> listing = runProcessCapturingOutput(
        QString::fromLatin1(simulatorToolPath),
        {QStringLiteral("simctl"), QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("-j")}, timeout);
    if (!listing)
        return {};
    const QString& pathText = rule.pathDescription;
    const QString devicesFolder = expandTilde(pathText);
    std::vector<CategoryItem> rows;
    for (const UnavailableSimulatorDevice& device : unavailableSimulatorDevices(*listing)) {
        const QString folder = appendingPathComponent(devicesFolder, device.udid);
        bool isDirectory = false;
        // Devices the tool reports but whose folder is missing, or is not a folder, are dropped,
        // so every row has a folder to measure.
        if (Context::fileSystem().fileExists(folder, &isDirectory) && isDirectory)
            rows.push_back(unavailableDeviceItem(pathText, device, folder, deferSizes));
    }
    if (rows.empty())
        return {};
    // Only measured rows are sorted, largest first. Deferred rows all have size 0 and keep the
    // listing's order.
    if (!deferSizes)
        sortBySizeDescending(rows);
    return {unavailableGroup(pathText, std::move(rows))};
}

std::optional<QByteArray> runProcessCapturingOutput(const QString& executable, const QStringList& arguments,
                                                    std::chrono::milliseconds timeout)
{
    // The developer tools of another system's tree count as absent.
    if (!Context::programsInsideViewMayRun())
        return std::nullopt;
    ProcessOptions options;
    options.timeout = timeout;
    // A tool that outlives the timeout is first asked to end, and is killed after this grace.
    options.terminateGrace = terminationGrace;
    const ProcessResult result = Context::processRunner().run(executable, arguments, options);
    // Cut-off output would be read as a shorter listing than the tool printed.
    if (!result.succeeded() || result.outputTruncated)
        return std::nullopt;
    return result.standardOutput;
}

} // namespace sw
