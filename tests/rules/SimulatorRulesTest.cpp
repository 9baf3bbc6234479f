/*
 * Tests the two simulator rules. simulatorDevicesByVersion groups the device folders under the
 * CoreSimulator Devices path by the runtime in each device.plist. unavailableSimulators runs xcrun
 * simctl list devices -j and offers a delete row for each device that the listing marks
 * unavailable and that has a folder. Free tests feed hand-built JSON to
 * unavailableSimulatorDevices and runtime strings to simulatorRuntimeDisplayName. The fixture lets
 * programs inside the fake tree run and writes a /bin/sh script as /usr/bin/xcrun that logs its
 * arguments and prints a chosen listing.
 */
#include "rules/SimulatorRules.h"

#include "scan/ByteCountText.h"
#include "support/RulesFixture.h"

#include <QFile>
#include <QUuid>

#include <gtest/gtest.h>

namespace sw {
namespace {

using namespace std::chrono_literals;
using test::childNames;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Kept with its tilde, as row descriptions show it; device() and the finderPath checks pass it
// through tree.logical.
const QString devicesPath = QStringLiteral("~/Library/Developer/CoreSimulator/Devices");

// A device object of a simulator listing.
QByteArray deviceJson(const char* udid, const char* isAvailable, const char* name = "iPhone")
{
    QByteArray json = QByteArray("{\"udid\": \"") + udid + "\", \"name\": \"" + name + "\"";
    // isAvailable is pasted in as raw JSON text: "false" yields a JSON boolean, "\"NO\"" a JSON
    // string, and a null pointer leaves the key out entirely.
    if (isAvailable)
        json += QByteArray(", \"isAvailable\": ") + isAvailable;
    return json + "}";
}

// A whole listing with one runtime holding `devices`.
QByteArray listingJson(const QList<QByteArray>& devices, const char* runtime = "com.apple.CoreSimulator.SimRuntime.iOS-16-0")
{
    return QByteArray("{\"devices\": {\"") + runtime + "\": [" + devices.join(", ") + "]}}";
}

QStringList udids(const std::vector<UnavailableSimulatorDevice>& devices)
{
    QStringList list;
    for (const UnavailableSimulatorDevice& device : devices)
        list.append(device.udid);
    return list;
}

TEST(SimulatorRuntimes, DisplayNames)
{
    const struct {
        const char* runtime;
        const char* name;
    } cases[] = {
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "iOS 17.2"},
        {"com.apple.CoreSimulator.SimRuntime.watchOS-10-0", "watchOS 10.0"},
        {"com.apple.CoreSimulator.SimRuntime.xrOS-1", "xrOS 1"},
        {"com.apple.CoreSimulator.SimRuntime.iOS-17-2-1", "iOS 17.2"},
        {"iOS-17-2", "iOS 17.2"},
        {"com.apple.CoreSimulator.SimRuntime.tvOS--18", "tvOS 18"},
        {"com.apple.CoreSimulator.SimRuntime.", "SimRuntime"},
        {"", ""},
    };
    // The expected names take the last dot-separated part and split it at hyphens into a platform
    // and at most two version numbers. "iOS-17-2-1" keeps only 17.2, an empty part as in
    // "tvOS--18" is skipped, and a string ending in a dot gives the part before that dot.
    for (const auto& c : cases)
        EXPECT_EQ(simulatorRuntimeDisplayName(text(c.runtime)), text(c.name)) << c.runtime;
}

TEST(SimulatorListing, WhichDevicesAreUnavailable)
{
    const struct {
        const char* isAvailable;
        bool offered;
    } cases[] = {
        {"false", true}, {"\"NO\"", true}, {"\"false\"", true}, {"\"0\"", true}, {"\"\"", true},
        {"true", false}, {"\"YES\"", false}, {"\"True\"", false}, {"\"1\"", false}, {nullptr, false},
        {"0", false},    {"null", false},    {"[]", false},
    };
    // Only JSON false and the strings "NO", "false", "0" and "" count as unavailable. true, "YES",
    // "True", "1", a missing key, the number 0, null and an array all leave the device out.
    for (const auto& c : cases) {
        const QByteArray listing = listingJson({deviceJson("AAAAAAAA-1111-2222-3333-444444444444", c.isAvailable)});
        EXPECT_EQ(unavailableSimulatorDevices(listing).size(), c.offered ? 1u : 0u)
            << (c.isAvailable ? c.isAvailable : "(missing)");
    }
}

TEST(SimulatorListing, Shapes)
{
    const QByteArray good = deviceJson("AAAAAAAA-1111-2222-3333-444444444444", "false", "Old Phone");
    // Runtimes come back in the JSON parser's key order, which puts "a" before "z" whatever their
    // order in the text.
    const struct {
        const char* what;
        QByteArray listing;
        QStringList found;
    } cases[] = {
        {"one runtime", listingJson({good}), {text("AAAAAAAA-1111-2222-3333-444444444444")}},
        {"udid not a UUID",
         listingJson({deviceJson("all", "false"), deviceJson("../..", "false"), deviceJson("", "false"), good}),
         {text("AAAAAAAA-1111-2222-3333-444444444444")}},
        {"udid not a text", listingJson({"{\"udid\": 7, \"isAvailable\": false}", good}),
         {text("AAAAAAAA-1111-2222-3333-444444444444")}},
        {"a runtime with a non-object is skipped whole",
         "{\"devices\": {\"a\": [" + deviceJson("BBBBBBBB-1111-2222-3333-444444444444", "false") + ", 3], \"b\": ["
             + good + "]}}",
         {text("AAAAAAAA-1111-2222-3333-444444444444")}},
        {"runtimes in the parser's order",
         "{\"devices\": {\"z\": [" + deviceJson("BBBBBBBB-1111-2222-3333-444444444444", "false") + "], \"a\": [" + good
             + "]}}",
         {text("AAAAAAAA-1111-2222-3333-444444444444"), text("BBBBBBBB-1111-2222-3333-444444444444")}},
        {"a runtime that is no list", "{\"devices\": {\"a\": [" + good + "], \"b\": {}}}", {}},
        {"devices not an object", "{\"devices\": [" + good + "]}", {}},
        {"no devices", "{\"runtimes\": {}}", {}},
        {"top level not an object", "[" + good + "]", {}},
        {"not JSON", "xcrun: error: unable to find utility \"simctl\"", {}},
        {"cut short", listingJson({good}).chopped(3), {}},
        {"empty", "", {}},
    };
    // A udid that is no UUID string drops only that device, and a non-object device drops its
    // whole runtime. A runtime value that is not an array, a devices value that is not an object,
    // or input that is not complete JSON yields nothing at all.
    for (const auto& c : cases)
        EXPECT_EQ(udids(unavailableSimulatorDevices(c.listing)), c.found) << c.what;

    const std::vector<UnavailableSimulatorDevice> named = unavailableSimulatorDevices(
        listingJson({good, "{\"udid\": \"BBBBBBBB-1111-2222-3333-444444444444\", \"isAvailable\": false}"}));
    // Both devices share one runtime, so the rows keep the listing order.
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(named[0].name, QStringLiteral("Old Phone"));
    EXPECT_EQ(named[1].name, QStringLiteral("BBBBBBBB-1111-2222-3333-444444444444")); // no name: its udid
}

class SimulatorRulesTest : public test::RulesTest {
protected:
    void SetUp() override
    {
        test::RulesTest::SetUp();
        allowProgramsInsideTree(true); // the fake xcrun is the test's own
    }

    // Copies the Services now in force and changes only programsInsideViewMayRun. It then replaces
    // the fixture's scope with that copy, so every other service stays the one in force.
    void allowProgramsInsideTree(bool allowed)
    {
        Services services = *Context::current();
        services.programsInsideViewMayRun = allowed;
        scope.reset();
        scope.emplace(std::move(services));
    }

    // Both rules are found among the built-in rules by their dynamic flag. The tests expect that
    // flag on the group's rule and not on its leaves.
    const CleanRule versionsRule = test::builtInRule(&CleanRule::isDynamicSimulatorRule);
    const CleanRule unavailableRule = test::builtInRule(&CleanRule::isDynamicUnavailableSimulatorRule);

    QString device(const QString& udid) const { return tree.logical(devicesPath + QLatin1Char('/') + udid); }

    // A null plist leaves the folder without device.plist, while an empty QByteArray writes an
    // empty file. A positive dataSize adds data/disk, so measured sizes differ between devices.
    void makeDevice(const char* udid, const std::optional<QByteArray>& plist, qint64 dataSize = 0) const
    {
        const QString folder = device(text(udid));
        tree.makeDirectory(folder);
        if (plist)
            tree.makeFileWithContents(folder + QStringLiteral("/device.plist"), *plist);
        if (dataSize > 0)
            tree.makeFile(folder + QStringLiteral("/data/disk"), dataSize);
    }

    static QByteArray runtimePlist(const char* runtime)
    {
        return test::xmlPropertyList({{QStringLiteral("runtime"), text(runtime)}});
    }

    // An executable /bin/sh script at "/usr/bin/xcrun" that records its arguments and runs `body`.
    void writeXcrun(const QByteArray& body) const
    {
        const QString path = QStringLiteral("/usr/bin/xcrun");
        // The log goes to the host path of /tmp so the test can read it after the script ends;
        // each argument is printed on its own line.
        const QByteArray log = tree.hostPath(QStringLiteral("/tmp/xcrun-arguments")).toUtf8();
        tree.makeDirectory(QStringLiteral("/tmp"));
        tree.makeFileWithContents(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + log + "'\n" + body + "\n");
        // Mode 0755: without the execute bits the runner could not start the script.
        QFile::setPermissions(tree.hostPath(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                       | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                       | QFile::ExeOther);
    }

    // A fake xcrun that prints `listing` and exits with `status`.
    void writeXcrunPrinting(const QByteArray& listing, int status = 0) const
    {
        // The listing is stored in a file and printed with cat, so any bytes, quotes included,
        // reach standard output without shell quoting.
        tree.makeFileWithContents(QStringLiteral("/tmp/listing.json"), listing);
        writeXcrun("cat '" + tree.hostPath(QStringLiteral("/tmp/listing.json")).toUtf8() + "'\nexit "
                   + QByteArray::number(status));
    }

    QStringList xcrunArguments() const
    {
        QFile log(tree.hostPath(QStringLiteral("/tmp/xcrun-arguments")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::vector<CategoryItem> unavailable(bool deferSizes, std::chrono::milliseconds timeout = 30s) const
    {
        return unavailableSimulators(unavailableRule, deferSizes, timeout);
    }
};

TEST_F(SimulatorRulesTest, DevicesByVersion)
{
    makeDevice("D1", runtimePlist("com.apple.CoreSimulator.SimRuntime.iOS-17-2"));
    makeDevice("A2", runtimePlist("com.apple.CoreSimulator.SimRuntime.iOS-17-2"));
    makeDevice("C3", runtimePlist("com.apple.CoreSimulator.SimRuntime.iOS-9-3"));
    makeDevice("B4", runtimePlist("com.apple.CoreSimulator.SimRuntime.watchOS-10-0"));
    // Two devices share iOS 17.2, so there are four version rows. E5's unreadable plist, F6's
    // empty one and G7's plist without a runtime key all go to Unknown Simulator. H8 and the loose
    // device_set.plist file are not devices.
    makeDevice("E5", QByteArray("not a plist"));
    makeDevice("F6", QByteArray());
    makeDevice("G7", test::xmlPropertyList({{QStringLiteral("name"), QStringLiteral("no runtime")}}));
    makeDevice("H8", std::nullopt); // no device.plist: not a device
    tree.makeFile(devicesPath + QStringLiteral("/device_set.plist"), 10);

    const std::vector<CategoryItem> rows = simulatorDevicesByVersion(versionsRule);
    ASSERT_EQ(rows.size(), 1u);
    const CategoryItem& group = rows.front();
    test::expectGroupRow(group, {QStringLiteral("Simulator Devices by Version"), devicesPath,
                                 QStringLiteral("iphone.badge.play"), NamedColor::purple, QStringLiteral("4 Versions"),
                                 &CleanRule::isDynamicSimulatorRule, ScanMode::deepAnalysis});
    // The group only displays and has no size of its own; the version rows carry their device
    // folders in pendingSizePaths to be measured later.
    EXPECT_TRUE(group.isDisplayOnly);
    EXPECT_EQ(group.finderPath, tree.logical(devicesPath));
    EXPECT_EQ(group.sizeBytes, 0);
    EXPECT_EQ(group.sizeString, QString());
    EXPECT_FALSE(group.description.has_value());
    // Numbers compare by value, letters without case.
    ASSERT_EQ(childNames(group), (QStringList{QStringLiteral("iOS 9.3"), QStringLiteral("iOS 17.2"),
                                              QStringLiteral("Unknown Simulator"), QStringLiteral("watchOS 10.0")}));

    const CategoryItem& ios17 = group.children->at(1);
    // Device folders sort by name, so A2 comes before D1 even though D1 was made first.
    const QStringList devices{device(QStringLiteral("A2")), device(QStringLiteral("D1"))};
    EXPECT_EQ(ios17.pathDescription, QStringLiteral("iOS 17.2"));
    EXPECT_EQ(ios17.iconName, QStringLiteral("iphone"));
    EXPECT_EQ(ios17.iconColor, NamedColor::purple);
    EXPECT_EQ(ios17.rule->note, QStringLiteral("2 Devices"));
    EXPECT_EQ(ios17.description, QStringLiteral("2 Devices"));
    EXPECT_EQ(ios17.rule->cleanType, CleanType(clean::None{}));
    EXPECT_EQ(ios17.rule->scanMode, ScanMode::deepAnalysis);
    EXPECT_TRUE(ios17.rule->isCheckboxHidden);
    EXPECT_FALSE(ios17.rule->isDynamicSimulatorRule);
    EXPECT_TRUE(ios17.isSelected && ios17.isDisplayOnly);
    EXPECT_EQ(ios17.finderPaths, devices);
    EXPECT_EQ(ios17.finderPath, devices.front());
    EXPECT_EQ(ios17.pendingSizePaths, devices);
    EXPECT_EQ(ios17.sizeBytes, 0);
    EXPECT_FALSE(ios17.children.has_value());
    EXPECT_EQ(group.children->at(2).finderPaths, (QStringList{device(QStringLiteral("E5")),
                                                              device(QStringLiteral("F6")),
                                                              device(QStringLiteral("G7"))}));
}

TEST_F(SimulatorRulesTest, NoDevicesNoRows)
{
    // With no Devices folder, or one that holds only a folder without device.plist, no group row
    // is made at all.
    EXPECT_TRUE(simulatorDevicesByVersion(versionsRule).empty()); // no folder
    makeDevice("H8", std::nullopt);
    EXPECT_TRUE(simulatorDevicesByVersion(versionsRule).empty());
}

TEST_F(SimulatorRulesTest, VersionRowOfNoDevices)
{
    // With no devices there is no first folder, so finderPath falls back to the Devices path
    // passed in.
    const CategoryItem row = makeSimulatorVersionItem(QStringLiteral("iOS 1.0"), {}, QStringLiteral("/x/Devices"));
    EXPECT_EQ(row.finderPath, QStringLiteral("/x/Devices"));
    EXPECT_EQ(row.finderPaths, QStringList{});
    EXPECT_EQ(row.rule->note, QStringLiteral("0 Devices"));
}

TEST_F(SimulatorRulesTest, UnavailableDevicesFromTheListing)
{
    // Of the five listed devices only AAAA and BBBB become rows. CCCC has no folder, DDDD is
    // available, and "../all" is no UUID, even though a folder named all sits beside Devices.
    makeDevice("AAAAAAAA-1111-2222-3333-444444444444", runtimePlist("x"), 1000);
    makeDevice("BBBBBBBB-1111-2222-3333-444444444444", runtimePlist("x"), 50000);
    makeDevice("DDDDDDDD-1111-2222-3333-444444444444", runtimePlist("x"), 1000);
    tree.makeDirectory(QStringLiteral("~/Library/Developer/CoreSimulator/all"));
    writeXcrunPrinting(listingJson({
        deviceJson("AAAAAAAA-1111-2222-3333-444444444444", "false", "Small Phone"),
        deviceJson("BBBBBBBB-1111-2222-3333-444444444444", "\"NO\"", "Large Phone"),
        deviceJson("CCCCCCCC-1111-2222-3333-444444444444", "false", "No Folder"),
        deviceJson("DDDDDDDD-1111-2222-3333-444444444444", "true", "Available"),
        deviceJson("../all", "false", "Escape"),
    }));

    // With sizes deferred nothing is measured. The rows keep Small Phone ahead of Large Phone and
    // carry their folders in pendingSizePaths.
    const std::vector<CategoryItem> deferred = unavailable(true);
    EXPECT_EQ(xcrunArguments(), (QStringList{QStringLiteral("simctl"), QStringLiteral("list"),
                                             QStringLiteral("devices"), QStringLiteral("-j")}));
    ASSERT_EQ(deferred.size(), 1u);
    const CategoryItem& group = deferred.front();
    test::expectGroupRow(group, {QStringLiteral("Unavailable Simulators"), devicesPath, QStringLiteral("iphone.slash"),
                                 NamedColor::red, QStringLiteral("Missing Runtime"),
                                 &CleanRule::isDynamicUnavailableSimulatorRule, ScanMode::safeCleanup});
    EXPECT_FALSE(group.isDisplayOnly);
    ASSERT_EQ(childNames(group), (QStringList{QStringLiteral("Small Phone"), QStringLiteral("Large Phone")}));

    const CategoryItem& small = group.children->front();
    const QString udid = QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444");
    EXPECT_EQ(small.pathDescription, devicesPath + QLatin1Char('/') + udid);
    EXPECT_EQ(small.rule->pathDescription, small.pathDescription);
    EXPECT_EQ(small.iconName, QStringLiteral("iphone.slash"));
    // Cleaning runs xcrun simctl delete with the device's udid instead of deleting the folder.
    EXPECT_EQ(small.rule->cleanType, CleanType(clean::RunCommand{QStringLiteral("/usr/bin/xcrun"),
                                                                {QStringLiteral("simctl"), QStringLiteral("delete"), udid}}));
    EXPECT_EQ(small.rule->note, QStringLiteral("Unavailable"));
    EXPECT_FALSE(small.rule->isDynamicUnavailableSimulatorRule || small.rule->isCheckboxHidden);
    EXPECT_TRUE(small.isSelected);
    EXPECT_EQ(small.sizeBytes, 0);
    EXPECT_EQ(small.pendingSizePaths, QStringList{device(udid)});

    // Once measured, Large Phone comes first. Its size is the allocated bytes of data/disk plus
    // device.plist, and the group's size adds up both rows.
    const CategoryItem measured = unavailable(false).front();
    EXPECT_EQ(childNames(measured), (QStringList{QStringLiteral("Large Phone"), QStringLiteral("Small Phone")}));
    const QString large = device(QStringLiteral("BBBBBBBB-1111-2222-3333-444444444444"));
    EXPECT_EQ(measured.children->front().sizeBytes,
              tree.allocatedBytes(large + "/data/disk") + tree.allocatedBytes(large + "/device.plist"));
    EXPECT_FALSE(measured.children->front().pendingSizePaths.has_value());
    EXPECT_EQ(measured.sizeBytes, measured.children->at(0).sizeBytes + measured.children->at(1).sizeBytes);
    EXPECT_EQ(measured.sizeString, formatByteCount(measured.sizeBytes));
}

TEST_F(SimulatorRulesTest, ListingsThatGiveNoRows)
{
    makeDevice("AAAAAAAA-1111-2222-3333-444444444444", runtimePlist("x"));
    const QByteArray listing = listingJson({deviceJson("AAAAAAAA-1111-2222-3333-444444444444", "false")});
    // No xcrun exists in the tree yet, so the runner fails and no row is offered.
    EXPECT_TRUE(unavailable(true).empty()) << "no xcrun";

    writeXcrunPrinting(listing);
    ASSERT_EQ(unavailable(true).size(), 1u) << "the listing itself gives a row";

    // Output counts only after exit status 0, even when it is valid JSON.
    writeXcrunPrinting(listing, 1);
    EXPECT_TRUE(unavailable(true).empty()) << "status 1 with valid JSON";

    writeXcrunPrinting("garbage\n");
    EXPECT_TRUE(unavailable(true).empty()) << "garbage";

    // These scripts reuse the listing file written above, so the listing itself is valid. Only the
    // script running past the 200 ms time-out, even while ignoring TERM, is what leaves no rows.
    writeXcrun("cat '" + tree.hostPath(QStringLiteral("/tmp/listing.json")).toUtf8() + "'\nexec sleep 30");
    EXPECT_TRUE(unavailable(true, 200ms).empty()) << "still running at the time-out";

    writeXcrun("trap '' TERM\ncat '" + tree.hostPath(QStringLiteral("/tmp/listing.json")).toUtf8()
               + "'\nwhile :; do sleep 1; done");
    EXPECT_TRUE(unavailable(true, 200ms).empty()) << "ignores the request to end";
}

TEST_F(SimulatorRulesTest, ListingLargerThanAPipeBuffer)
{
    QList<QByteArray> devices;
    // Three thousand available devices with random UUIDs push the listing past 64 KiB, a common
    // pipe buffer size. The output must therefore be read while xcrun is still writing it. The one
    // unavailable device comes last.
    for (int i = 0; i < 3000; ++i)
        devices.append(deviceJson(QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8().constData(), "true"));
    devices.append(deviceJson("AAAAAAAA-1111-2222-3333-444444444444", "false", "The One"));
    const QByteArray listing = listingJson(devices);
    ASSERT_GT(listing.size(), 64 * 1024);
    makeDevice("AAAAAAAA-1111-2222-3333-444444444444", runtimePlist("x"));
    writeXcrunPrinting(listing);
    const std::vector<CategoryItem> rows = unavailable(true);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(childNames(rows.front()), QStringList{QStringLiteral("The One")});
}

TEST_F(SimulatorRulesTest, ToolsOfAnotherSystemCountAsAbsentAndItsDevicesAreStillListed)
{
    // With programs inside the tree barred, the fake xcrun counts as absent: the runner returns
    // nothing and the argument log is never written. The version rows only read device.plist
    // files, so they still list the device.
    allowProgramsInsideTree(false);
    makeDevice("AAAAAAAA-1111-2222-3333-444444444444", runtimePlist("com.apple.CoreSimulator.SimRuntime.iOS-17-2"));
    writeXcrunPrinting(listingJson({deviceJson("AAAAAAAA-1111-2222-3333-444444444444", "false", "Old Phone")}));

    EXPECT_TRUE(unavailable(true).empty());
    EXPECT_EQ(runProcessCapturingOutput(QStringLiteral("/usr/bin/xcrun"), {QStringLiteral("a")}, 30s), std::nullopt);
    EXPECT_FALSE(QFile::exists(tree.hostPath(QStringLiteral("/tmp/xcrun-arguments")))) << "xcrun was started";

    const std::vector<CategoryItem> versions = simulatorDevicesByVersion(versionsRule);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(childNames(versions.front()), QStringList{QStringLiteral("iOS 17.2")});
}

TEST_F(SimulatorRulesTest, RunnerGivesOutputOnlyForACleanExit)
{
    // printf writes "out" without a newline and the script exits 0, so the exact bytes come back;
    // a path with no program gives nullopt.
    writeXcrun("printf 'out'");
    EXPECT_EQ(runProcessCapturingOutput(QStringLiteral("/usr/bin/xcrun"), {QStringLiteral("a")}, 30s),
              QByteArray("out"));
    EXPECT_EQ(runProcessCapturingOutput(QStringLiteral("/usr/bin/missing"), {}, 30s), std::nullopt);
}

} // namespace
} // namespace sw
