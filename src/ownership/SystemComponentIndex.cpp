/*
 * Gathers into one NameSet the names of system components: launchd job labels and programs,
 * binaries in system folders, frameworks and their helpers, and system bundles. contains() matches
 * a name exactly in either form, or by a component name that is a proper prefix of at least 8
 * characters of it. names() builds the set on first use and keeps it with no expiry. Two threads
 * that both find it empty each build it, and the later store replaces the earlier one.
 */
#include "ownership/SystemComponentIndex.h"

#include "ownership/HarvestFiles.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"

#include <QSet>

namespace sw {

namespace {

const QStringList launchdDirectories{
    QStringLiteral("/System/Library/LaunchDaemons"), QStringLiteral("/System/Library/LaunchAgents"),
    QStringLiteral("/Library/Apple/System/Library/LaunchDaemons"),
    QStringLiteral("/Library/Apple/System/Library/LaunchAgents")};
const QStringList systemBinaryDirectories{QStringLiteral("/usr/libexec"), QStringLiteral("/usr/sbin"),
                                          QStringLiteral("/usr/bin"), QStringLiteral("/System/Library/CoreServices")};
const QStringList systemFrameworkDirectories{QStringLiteral("/System/Library/PrivateFrameworks"),
                                             QStringLiteral("/System/Library/Frameworks")};
// The helper subfolders are listed both at a framework's top level and under "Versions/A".
const QStringList frameworkComponentSubdirectories{
    QStringLiteral("Support"),   QStringLiteral("Versions/A/Support"),   QStringLiteral("XPCServices"),
    QStringLiteral("Versions/A/XPCServices"), QStringLiteral("Helpers"), QStringLiteral("Versions/A/Helpers"),
    QStringLiteral("Resources"), QStringLiteral("Versions/A/Resources")};
const QStringList systemBundleDirectories{
    QStringLiteral("/System/Library/Extensions"),     QStringLiteral("/System/Library/ExtensionKit/Extensions"),
    QStringLiteral("/System/Library/Services"),       QStringLiteral("/System/Library/Spotlight"),
    QStringLiteral("/System/Library/PreferencePanes"), QStringLiteral("/System/Applications"),
    QStringLiteral("/System/Library/CoreServices/Applications")};
// Extensions are compared lower-cased, so "Foo.APP" counts as a bundle.
const QSet<QString> systemBundleExtensions{QStringLiteral("app"),     QStringLiteral("xpc"),
                                           QStringLiteral("appex"),   QStringLiteral("bundle"),
                                           QStringLiteral("framework"), QStringLiteral("service"),
                                           QStringLiteral("prefpane"), QStringLiteral("mdimporter")};

bool isBundleName(const QString& name)
{
    return systemBundleExtensions.contains(pathExtension(name).toLower());
}

// "Finder.app" is recorded as "Finder", in both forms.
void recordWithoutExtension(const QString& name, NameSet& names)
{
    insertLastComponentVariants(deletingPathExtension(name), names);
}

// Each job adds its whole Label, the Label's last dot piece, and the last path component of
// Program and of the first ProgramArguments entry. A label "com.apple.foo" gives both
// "com.apple.foo" and "foo". Files without a ".plist" ending (compared case-sensitively),
// unreadable ones and empty or non-dictionary ones are skipped.
void harvestLaunchdPlists(NameSet& names)
{
    for (const QString& folder : launchdDirectories) {
        for (const QString& name : listing(folder)) {
            if (!name.endsWith(QLatin1String(".plist")))
                continue;
            const auto value = readPropertyList(appendingPathComponent(folder, name));
            const auto job = value ? asDictionary(*value) : std::nullopt;
            if (!job || job->isEmpty())
                continue;
            if (const auto label = plistString(*job, QStringLiteral("Label"))) {
                insertLastComponentVariants(label, names);
                const QStringList pieces = label->split(QLatin1Char('.'), Qt::SkipEmptyParts);
                if (!pieces.isEmpty())
                    insertLastComponentVariants(pieces.last(), names);
            }
            insertLastComponentVariants(plistString(*job, QStringLiteral("Program")), names);
            const auto arguments = plistStringList(*job, QStringLiteral("ProgramArguments"));
            if (arguments && !arguments->isEmpty())
                insertLastComponentVariants(arguments->first(), names);
        }
    }
}

// This is a depth-first walk with an explicit stack, starting at depth 0. Folders at depth 0 and 1
// push their subfolders, so listings reach two levels below each root. Bundles are recorded
// without their extension and are never entered.
void harvestSystemBinaries(NameSet& names)
{
    constexpr int deepestSearchedLevel = 1;
    const FileSystem& fs = Context::fileSystem();
    for (const QString& root : systemBinaryDirectories) {
        std::vector<std::pair<QString, int>> stack{{root, 0}};
        while (!stack.empty()) {
            const auto [folder, depth] = stack.back();
            stack.pop_back();
            for (const QString& name : listing(folder)) {
                if (isBundleName(name)) {
                    recordWithoutExtension(name, names);
                    continue;
                }
                const QString child = appendingPathComponent(folder, name);
                bool isDirectory = false;
                // Entries that fileExists rejects are skipped.
                if (!fs.fileExists(child, &isDirectory))
                    continue;
                if (!isDirectory)
                    insertLastComponentVariants(name, names);
                else if (depth <= deepestSearchedLevel)
                    stack.emplace_back(child, depth + 1);
            }
        }
    }
}

// Only ".framework" entries are taken. In each of their component subfolders, bundles are recorded
// without their extension, and extensionless executable files are recorded by name. Other entries,
// such as files with an extension, are ignored.
void harvestFrameworks(NameSet& names)
{
    for (const QString& folder : systemFrameworkDirectories) {
        for (const QString& framework : listing(folder)) {
            if (!framework.endsWith(QLatin1String(".framework")))
                continue;
            recordWithoutExtension(framework, names);
            const QString frameworkPath = appendingPathComponent(folder, framework);
            for (const QString& subfolder : frameworkComponentSubdirectories) {
                const QString parent = appendingPathComponent(frameworkPath, subfolder);
                for (const QString& name : listing(parent)) {
                    if (isBundleName(name))
                        recordWithoutExtension(name, names);
                    else if (pathExtension(name).isEmpty() && isExecutableFile(appendingPathComponent(parent, name)))
                        insertLastComponentVariants(name, names);
                }
            }
        }
    }
}

void harvestSystemBundles(NameSet& names)
{
    // Every entry is recorded without its extension, with no isBundleName filter.
    for (const QString& folder : systemBundleDirectories) {
        for (const QString& name : listing(folder))
            recordWithoutExtension(name, names);
    }
}

} // namespace

NameSet collectSystemComponentNames()
{
    NameSet names;
    harvestLaunchdPlists(names);
    harvestSystemBinaries(names);
    harvestFrameworks(names);
    harvestSystemBundles(names);
    return names;
}

SystemComponentIndex& SystemComponentIndex::shared()
{
    return Context::shared<SystemComponentIndex>();
}

NameSet SystemComponentIndex::names()
{
    {
        std::lock_guard guard(m_lock);
        if (m_cachedNames)
            return *m_cachedNames;
    }
    // The build runs outside the lock, so a slow harvest does not hold m_lock.
    NameSet built = collectSystemComponentNames();
    std::lock_guard guard(m_lock);
    m_cachedNames = built;
    return built;
}

// A name matches first exactly, in either form. Otherwise the lowered name grows one character at
// a time, and each prefix from 8 characters on is checked against the set as it stands. The whole
// name is never checked this way. If the set holds "coreaudiod", then "coreaudiodhelper" matches
// at the 10th character.
bool SystemComponentIndex::contains(const QString& name)
{
    const NameSet components = names();
    if (containsNameVariant(components, name))
        return true;
    const QString lowered = fullLowercase(name);
    const auto characters = userPerceivedCharacters(lowered);
    // Names shorter than 9 characters have no proper prefix of 8 characters, so only the exact
    // match applies to them.
    if (characters.size() < 9)
        return false;
    // A proper prefix of at least 8 characters that is a component's name.
    QString prefix;
    for (std::size_t k = 0; k + 1 < characters.size(); ++k) {
        prefix += characters[k];
        if (k + 1 >= 8 && components.contains(prefix))
            return true;
    }
    return false;
}

} // namespace sw
