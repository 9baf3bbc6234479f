// Times the Uninstall Apps association (associateUserData) against a plain listing of the same
// sixteen user-data folders, over the file-system view and home folder of the environment
// (SWEEPWRIGHT_ROOT, SWEEPWRIGHT_HOME).
//
// usage: uninstall_association_bench --write APPS ENTRIES
//        uninstall_association_bench APPS ENTRIES [--runs N]
//
// With --write it writes a home of ENTRIES entries spread over the user-data folders for APPS
// applications (the tree is made from APPS and ENTRIES alone, the same every time). Without it,
// it builds the same APPS applications and times, N times each (default 3), the association and
// the listing, and prints key=value lines with the medians:
//   entries=<entries of the user-data folders>
//   associated=<entries given to an application>
//   association_seconds=<median time of associateUserData>
//   listing_seconds=<median time of the listing>
//
// The applications are values, as the Uninstall Apps scan hands them over: a bundle identifier,
// related identifiers (the bundle's own, a helper's, a team-prefixed one), application groups
// (the application's own and one its vendor's applications share), matching names. One in
// twenty-five is Apple's; some others carry an Apple identifier among theirs, and some share a
// name with another application, so the entries hit every mode of the association, its Apple
// rule and its ties.
//
// The entries: support folders, caches, logs, preferences (".plist" files and ByHost ones), saved
// state, web data, containers (each with its metadata file, half of them named by a random
// identifier that only the metadata resolves), group containers, scripts, services, plug-ins and
// launch agents (property lists starting a program, in the home's and the system's folder),
// named by an application's identifier (whole, with a prefix, a suffix or inside a longer name),
// by its name, or by nothing installed.
//
// The listing reads what the association has to read however it matches: it lists every folder,
// joins each entry's path, and reads and parses each container's metadata file and each launch
// agent's property list.
#include "ownership/InstalledApplication.h"
#include "ownership/UninstallAssociation.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

using sw::InstalledApplication;

const char* const teamPrefix = "ABCDE12345";

const char* const firstWords[] = {"Orbit", "Quill", "Harbor", "Lumen", "Cinder", "Vector", "Maple", "Pixel",
                                  "Summit", "Tandem", "Willow", "Zephyr", "Beacon", "Cobalt", "Delta", "Ember"};
const char* const secondWords[] = {"Studio", "Editor", "Sync", "Viewer", "Player", "Notes", "Mail", "Draw"};

struct BenchApplication {
    InstalledApplication value;
    // Lower-cased, as the association compares.
    QString identifier;
    QString vendorGroup;
};

QString text(const char* format, auto... values)
{
    return QString::asprintf(format, values...);
}

// The applications of a home for `count` applications.
std::vector<BenchApplication> makeApplications(int count)
{
    std::vector<BenchApplication> applications;
    const int vendors = std::max(1, count / 4);
    for (int index = 0; index < count; ++index) {
        BenchApplication application;
        InstalledApplication& value = application.value;
        const bool apple = index % 25 == 7;
        const QString slug = text("%s%s%d", firstWords[index % 16], secondWords[(index / 16) % 8], index);
        value.name = text("%s %s %d", firstWords[index % 16], secondWords[(index / 16) % 8], index);
        // Every tenth application shares its name with the one before it: a tie by name.
        if (index % 10 == 9)
            value.name = applications.back().value.name;
        const QString vendor = apple ? QStringLiteral("com.apple") : text("com.vendor%d", index % vendors);
        value.bundleIdentifier = vendor + QLatin1Char('.') + slug;
        value.path = text("/Applications/%s.app", qPrintable(value.name + (index % 10 == 9 ? text(" copy") : QString())));
        application.identifier = sw::fullLowercase(*value.bundleIdentifier);
        application.vendorGroup = sw::fullLowercase(text("%s.%s", teamPrefix, qPrintable(vendor)));
        value.relatedIdentifiers = {application.identifier, application.identifier + QStringLiteral(".helper"),
                                    sw::fullLowercase(text("%s.", teamPrefix)) + application.identifier};
        // Some applications carry an identifier of Apple's among theirs.
        if (index % 13 == 5)
            value.relatedIdentifiers.insert(text("com.apple.shared%d", index % 3));
        value.applicationGroups = {QStringLiteral("group.") + application.identifier, application.vendorGroup};
        value.matchingNames = {sw::normalizedName(value.name), sw::normalizedName(slug)};
        applications.push_back(std::move(application));
    }
    return applications;
}

std::vector<InstalledApplication> applicationValues(const std::vector<BenchApplication>& applications)
{
    std::vector<InstalledApplication> values;
    for (const BenchApplication& application : applications)
        values.push_back(application.value);
    return values;
}

// The folders and the share of the entries each gets.
struct FolderShare {
    const char* folder;
    int percent;
};

const FolderShare folderShares[] = {
    {"~/Library/Application Support", 14}, {"~/Library/Caches", 14},
    {"~/Library/Logs", 5},                 {"~/Library/Preferences", 14},
    {"~/Library/Preferences/ByHost", 3},   {"~/Library/Saved Application State", 5},
    {"~/Library/WebKit", 4},               {"~/Library/HTTPStorages", 4},
    {"~/Library/Cookies", 4},              {"~/Library/Containers", 10},
    {"~/Library/Group Containers", 5},     {"~/Library/Application Scripts", 4},
    {"~/Library/Services", 2},             {"~/Library/Internet Plug-Ins", 2},
    {"~/Library/LaunchAgents", 6},         {"/Library/LaunchAgents", 4},
};

void check(const sw::Result<void>& result, const QString& path)
{
    if (!result) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QByteArray plist(const QString& body)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>")
           + body.toUtf8() + QByteArrayLiteral("</dict></plist>\n");
}

QByteArray containerMetadata(const QString& owner)
{
    return plist(text("<key>MCMMetadataIdentifier</key><string>%s</string>", qPrintable(owner)));
}

QByteArray launchAgent(const QString& program)
{
    return plist(text("<key>Label</key><string>agent</string><key>ProgramArguments</key><array><string>%s</string>"
                      "<string>--background</string></array>",
                      qPrintable(program)));
}

// Writes the home of `applications` with `entries` entries.
void writeHome(const std::vector<BenchApplication>& applications, int entries)
{
    const sw::FileSystem& fileSystem = sw::Context::fileSystem();
    std::mt19937 random(20261217u + unsigned(entries) + unsigned(applications.size()));
    int made = 0;
    for (const FolderShare& share : folderShares) {
        const QString folderText = QString::fromUtf8(share.folder);
        const QString folder = sw::expandTilde(folderText);
        check(fileSystem.createDirectory(folder, true), folder);
        const int count = &share == &folderShares[std::size(folderShares) - 1] ? entries - made
                                                                              : entries * share.percent / 100;
        made += count;
        const bool containers = folderText.endsWith(QLatin1String("/Containers"));
        const bool groups = folderText.endsWith(QLatin1String("/Group Containers"));
        const bool agents = folderText.endsWith(QLatin1String("/LaunchAgents"));
        const bool preferences = folderText.contains(QLatin1String("/Preferences"));
        const bool byName = folderText.endsWith(QLatin1String("/Application Support"))
                            || folderText.endsWith(QLatin1String("/Caches")) || folderText.endsWith(QLatin1String("/Logs"))
                            || folderText.endsWith(QLatin1String("/Services"))
                            || folderText.endsWith(QLatin1String("/Internet Plug-Ins"));
        std::set<QString> used;
        for (int number = 0; number < count; ++number) {
            const BenchApplication& application = applications[random() % applications.size()];
            const QString& identifier = application.identifier;
            const QString original = *application.value.bundleIdentifier;
            QString name;
            QString owner;    // a container's metadata
            QString program;  // a launch agent's program
            const int kind = int(random() % 100);
            if (containers) {
                if (kind < 25)
                    name = original;
                else if (kind < 50)
                    name = text("%08X-0000-4000-8000-%012d", unsigned(random()), number), owner = original;
                else if (kind < 60)
                    name = text("com.apple.system%d", number);
                else
                    name = text("org.other%d.tool%d", number % 97, number), owner = name;
                if (owner.isEmpty())
                    owner = name;
            } else if (groups) {
                if (kind < 25)
                    name = QStringLiteral("group.") + identifier;
                else if (kind < 40)
                    name = application.vendorGroup;
                else if (kind < 50)
                    name = text("group.com.apple.shared%d", number);
                else
                    name = text("%s.org.other%d", teamPrefix, number);
                owner = name;
            } else if (agents) {
                if (kind < 30) {
                    name = original + text(".agent%d.plist", number);
                    program = QStringLiteral("/usr/bin/true");
                } else if (kind < 55) {
                    name = text("org.helper%d.plist", number);
                    program = application.value.path + QStringLiteral("/Contents/MacOS/helper");
                } else if (kind < 65) {
                    name = text("com.apple.job%d.plist", number);
                    program = QStringLiteral("/System/Library/job");
                } else {
                    name = text("org.other%d.plist", number);
                    program = text("/usr/local/bin/other%d", number);
                }
            } else {
                if (kind < 15)
                    name = original;
                else if (kind < 25)
                    name = original + text(".%d", number);
                else if (kind < 32)
                    name = text("%s.", teamPrefix) + original;
                else if (kind < 38)
                    name = text("group.%s.cache%d", qPrintable(original), number);
                else if (kind < 48 && byName)
                    name = application.value.name;
                else if (kind < 52)
                    name = text("com.apple.thing%d", number);
                else if (kind < 56)
                    name = text("com.%d", number);
                else
                    name = text("%s %s Data %d", firstWords[random() % 16], secondWords[random() % 8], number);
                if (preferences)
                    name += QStringLiteral(".plist");
                else if (folderText.endsWith(QLatin1String("/Saved Application State")))
                    name += QStringLiteral(".savedState");
            }
            if (!used.insert(name).second)
                name = text("org.unique%d.entry%d", number, int(random() % 1000));
            const QString path = sw::appendingPathComponent(folder, name);
            if (agents || preferences) {
                check(fileSystem.writeFile(path, agents ? launchAgent(program) : plist(QString())), path);
                continue;
            }
            check(fileSystem.createDirectory(path, false), path);
            if (containers || groups) {
                const QString metadata = sw::appendingPathComponent(path, QString::fromUtf8(sw::containerMetadataFileName));
                check(fileSystem.writeFile(metadata, containerMetadata(owner)), metadata);
            }
        }
    }
}

// What the association reads, without matching: every folder listed, every entry's path joined,
// every container's metadata and every launch agent's property list read and parsed.
std::size_t listUserData()
{
    const sw::FileSystem& fileSystem = sw::Context::fileSystem();
    std::size_t entries = 0;
    for (const sw::UserDataLocation& location : sw::userDataLocations()) {
        const QString folder = sw::expandTilde(location.folder);
        const sw::Result<QStringList> names = fileSystem.listDirectory(folder);
        if (!names)
            continue;
        for (const QString& name : *names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = sw::appendingPathComponent(folder, name);
            ++entries;
            if (location.readsContainerMetadata) {
                const QString metadata = sw::appendingPathComponent(path, QString::fromUtf8(sw::containerMetadataFileName));
                if (const sw::Result<QByteArray> data = fileSystem.readFile(metadata, sw::maxPropertyListBytes))
                    sw::parsePropertyList(*data);
            } else if (location.holdsLaunchAgents) {
                sw::readPropertyList(path);
            }
        }
    }
    return entries;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

template <typename Work>
double secondsOf(const Work& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int usage(const char* program)
{
    std::fprintf(stderr,
                 "usage: %s --write APPS ENTRIES\n"
                 "       %s APPS ENTRIES [--runs N]\n"
                 "(the tree comes from SWEEPWRIGHT_ROOT and SWEEPWRIGHT_HOME)\n",
                 program, program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool write = false;
    int runs = 3;
    std::vector<int> numbers;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--write") == 0)
            write = true;
        else if (std::strcmp(argv[index], "--runs") == 0 && index + 1 < argc)
            runs = std::atoi(argv[++index]);
        else
            numbers.push_back(std::atoi(argv[index]));
    }
    if (numbers.size() != 2 || numbers[0] < 1 || numbers[1] < 1 || runs < 1)
        return usage(argv[0]);
    sw::Context::install(sw::Context::fromEnvironment());

    const std::vector<BenchApplication> applications = makeApplications(numbers[0]);
    if (write) {
        writeHome(applications, numbers[1]);
        return 0;
    }
    const std::vector<InstalledApplication> values = applicationValues(applications);

    // Once untimed, so that both find the same warm cache.
    std::size_t entries = listUserData();
    sw::UserDataAssociation association;
    std::vector<double> associationTimes;
    std::vector<double> listingTimes;
    for (int run = 0; run < runs; ++run) {
        listingTimes.push_back(secondsOf([&] { entries = listUserData(); }));
        associationTimes.push_back(secondsOf([&] { association = sw::associateUserData(values); }));
    }
    std::size_t associated = 0;
    for (const auto& [path, paths] : association.relatedPaths)
        associated += paths.size();
    std::printf("entries=%zu\n", entries);
    std::printf("associated=%zu\n", associated);
    std::printf("association_seconds=%.6f\n", median(associationTimes));
    std::printf("listing_seconds=%.6f\n", median(listingTimes));
    return 0;
}
