#include "ownership/InstalledAppIndex.h"

#include "ownership/DiscoveredApplicationRegistry.h"
#include "ownership/TeamPrefix.h"
#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "scan/FixedLocations.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QSet>

#include <algorithm>

namespace sw {

// --- Fixed tables ---

QStringList userApplicationRoots()
{
    // Built on each call: the home folder belongs to the services in force.
    return {QStringLiteral("/Applications"), appendingPathComponent(Context::home(), QStringLiteral("Applications"))};
}

QStringList applicationSearchRoots()
{
    return {QStringLiteral("/Applications"), QStringLiteral("/System/Applications"),
            QStringLiteral("/System/Library/CoreServices"),
            appendingPathComponent(Context::home(), QStringLiteral("Applications"))};
}

const QStringList& protectedApplicationIdentifiers()
{
    static const QStringList identifiers{QStringLiteral("com.apple.Safari"), QStringLiteral("com.apple.finder"),
                                         QStringLiteral("com.apple.systempreferences"),
                                         QStringLiteral("com.apple.SoftwareUpdate"), QStringLiteral("com.apple.Terminal")};
    return identifiers;
}

const QStringList& embeddedBundleFolders()
{
    static const QStringList folders{QStringLiteral("Contents/PlugIns"), QStringLiteral("Contents/XPCServices"),
                                     QStringLiteral("Contents/Library/LoginItems"),
                                     QStringLiteral("Contents/Library/SystemExtensions")};
    return folders;
}

const QStringList& embeddedBundleExtensions()
{
    static const QStringList extensions{QStringLiteral("app"), QStringLiteral("appex"), QStringLiteral("xpc"),
                                        QStringLiteral("systemextension")};
    return extensions;
}

const QStringList& caskroomRoots()
{
    static const QStringList roots{QStringLiteral("/opt/homebrew/Caskroom"), QStringLiteral("/usr/local/Caskroom")};
    return roots;
}

// --- Discovery and listing ---

bool isFolderFollowingLinks(const FileSystem& fs, const QString& path, FileType type)
{
    if (type == FileType::directory)
        return true;
    if (type != FileType::symlink && type != FileType::other)
        return false;
    bool isDirectory = false;
    return fs.fileExists(path, &isDirectory) && isDirectory;
}

namespace {

// What a folder is, whatever path leads to it.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

size_t qHash(const FolderIdentity& identity, size_t seed = 0)
{
    return qHashMulti(seed, identity.device, identity.inode);
}

std::optional<FolderIdentity> identityOf(const FileSystem& fs, const QString& path)
{
    const Result<FileStatus> status = fs.status(path);
    if (!status)
        return std::nullopt;
    return FolderIdentity{status->device, status->inode};
}

// The Trash a volume of its own keeps for its users ("<mount point>/.Trashes/<uid>").
const QString volumeTrashName = QStringLiteral(".Trashes");

// Whether the standardized `path` lies in a volume's Trash: one of its components is ".Trashes".
bool isInVolumeTrash(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).contains(volumeTrashName);
}

// One search for application bundles over any number of folders. A folder is entered again only
// when a path reaches it at a shallower level than before (its deepest levels are then listed
// too), so each folder is entered a few times at most, whatever links lead to it (links back to a
// folder above it included). No Trash is entered — the user's own or any volume's — and no folder
// kept out; a folder reached through a link is judged by where it really lies. A bundle reached
// through two paths is found once. The folders kept out are looked at only when an entry could be
// one of them: one of their name, a link, or a root that is a link.
class BundleSearch {
public:
    explicit BundleSearch(const FileSystem& fs) : m_fs(fs) { keepOut(expandTilde(userTrashFolder())); }

    void keepOut(const QString& folder) { m_keptOut.push_back({folder, lastPathComponent(folder), {}, {}}); }

    // The bundles below `root`, appended to `bundles` in discovery order (depth first, the last
    // listed entry first). `rootLevel` is the level of `root` itself: folders of level 4 and
    // deeper are not listed.
    void search(const QString& root, int rootLevel, QStringList& bundles)
    {
        constexpr int deepestSearchedLevel = 3;
        const Result<FileStatus> rootEntry = m_fs.linkStatus(root);
        const bool rootIsFolder = rootEntry && rootEntry->isDirectory();
        std::vector<Pending> stack{{root, rootLevel, rootIsFolder}};
        while (!stack.empty()) {
            const Pending pending = stack.back();
            stack.pop_back();
            if (!enters(pending))
                continue;
            for (const DirectoryEntry& entry :
                 m_fs.listDirectoryEntries(pending.folder).valueOr(std::vector<DirectoryEntry>{})) {
                const QString& name = entry.name;
                if (name == volumeTrashName)
                    continue;
                const QString child = appendingPathComponent(pending.folder, name);
                if (!isFolderFollowingLinks(m_fs, child, entry.type))
                    continue;
                if (name.endsWith(QLatin1String(".app"))) {
                    if (isNewBundle(child, entry.type))
                        bundles.append(child);
                } else if (pending.depth <= deepestSearchedLevel && pathExtension(name).isEmpty()) {
                    stack.push_back({child, pending.depth + 1, entry.type == FileType::directory});
                }
            }
        }
    }

private:
    struct Pending {
        QString folder;
        int depth = 0;
        // A folder itself, not a link: it lies where its path says, so it can only be a kept-out
        // folder of its own name.
        bool isRealFolder = false;
    };
    struct KeptOut {
        QString path;
        QString name;
        // Looked up on first need.
        std::optional<std::optional<FolderIdentity>> identity;
        std::optional<QString> realPath;
    };

    QString resolvedPath(const QString& path) const
    {
        return standardizePath(m_fs.resolveLinks(path).valueOr(path));
    }

    // Whether the real (links resolved) `path` lies in a volume's Trash or in a kept-out folder.
    bool liesInKeptOutFolder(const QString& realPath)
    {
        if (isInVolumeTrash(realPath))
            return true;
        return std::any_of(m_keptOut.begin(), m_keptOut.end(), [&](KeptOut& keptOut) {
            if (!keptOut.realPath)
                keptOut.realPath = resolvedPath(keptOut.path);
            return isPathUnder(realPath, *keptOut.realPath);
        });
    }

    // Whether the folder reached as `pending` is a kept-out folder or, reached through a link,
    // really lies in one or in a volume's Trash.
    bool isKeptOut(const FolderIdentity& identity, const Pending& pending)
    {
        if (!pending.isRealFolder && liesInKeptOutFolder(resolvedPath(pending.folder)))
            return true;
        const QString name = lastPathComponent(pending.folder);
        for (KeptOut& keptOut : m_keptOut) {
            if (pending.isRealFolder && name != keptOut.name)
                continue;
            if (!keptOut.identity)
                keptOut.identity = identityOf(m_fs, keptOut.path);
            if (*keptOut.identity && **keptOut.identity == identity)
                return true;
        }
        return false;
    }

    bool enters(const Pending& pending)
    {
        const auto identity = identityOf(m_fs, pending.folder);
        if (!identity)
            return false;
        // Entered before at this level or a shallower one: everything it would list was listed.
        const auto entered = m_enteredLevels.constFind(*identity);
        if (entered != m_enteredLevels.constEnd() && *entered <= pending.depth)
            return false;
        if (isKeptOut(*identity, pending))
            return false;
        m_enteredLevels.insert(*identity, pending.depth);
        return true;
    }

    bool isNewBundle(const QString& bundle, FileType type)
    {
        // A link may lead into a folder that the search itself never enters.
        if (type != FileType::directory && liesInKeptOutFolder(resolvedPath(bundle)))
            return false;
        const auto identity = identityOf(m_fs, bundle);
        if (!identity)
            return true;
        if (m_bundles.contains(*identity))
            return false;
        m_bundles.insert(*identity);
        return true;
    }

    const FileSystem& m_fs;
    std::vector<KeptOut> m_keptOut;
    // The shallowest level at which each folder was entered.
    QHash<FolderIdentity, int> m_enteredLevels;
    QSet<FolderIdentity> m_bundles;
};

} // namespace

QStringList applicationBundles(const QString& root)
{
    QStringList bundles;
    BundleSearch(Context::fileSystem()).search(root, 0, bundles);
    return bundles;
}

QStringList discoverableApplicationBundles(const QStringList& roots, const QString& home)
{
    BundleSearch search(Context::fileSystem());
    QStringList bundles;
    for (const QString& root : roots)
        search.search(root, 0, bundles);
    // The home folder's own level sits above the levels of a root: its entries are searched as
    // deep as the folders of a root are.
    search.keepOut(appendingPathComponent(home, QStringLiteral("Library")));
    search.search(home, -1, bundles);
    return bundles;
}

namespace {

template <typename Build>
std::vector<InstalledApplication> buildEveryBundle(Build build)
{
    QSet<QString> seen;
    std::vector<InstalledApplication> applications;
    for (const QString& root : userApplicationRoots()) {
        for (const QString& bundle : applicationBundles(root)) {
            const QString path = standardizePath(bundle);
            if (seen.contains(path))
                continue;
            seen.insert(path);
            if (auto application = build(path))
                applications.push_back(std::move(*application));
        }
    }
    return applications;
}

} // namespace

InstalledAppIndex& InstalledAppIndex::shared()
{
    return Context::shared<InstalledAppIndex>();
}

QString InstalledAppIndex::message(UninstallTargetRejection rejection)
{
    switch (rejection) {
    case UninstallTargetRejection::notAnApplication:
        return QCoreApplication::translate("InstalledAppIndex", "The selection is not an application bundle.");
    case UninstallTargetRejection::protectedOrUndeletable:
    case UninstallTargetRejection::sweepwrightItself:
        break;
    }
    return QCoreApplication::translate("InstalledAppIndex",
                                       "Sweepwright refuses to remove itself or a protected system application.");
}

std::vector<InstalledApplication> InstalledAppIndex::installedApplications(bool includeCodeSigningInfo) const
{
    auto applications = buildEveryBundle(
        [&](const QString& path) { return makeInstalledApplication(path, includeCodeSigningInfo, true); });
    sortInstalledApplicationsByName(applications);
    return applications;
}

std::vector<InstalledApplication> InstalledAppIndex::allInstalledApplications(bool includeCodeSigningInfo) const
{
    return buildEveryBundle(
        [&](const QString& path) { return makeInstalledApplication(path, includeCodeSigningInfo, false); });
}

std::variant<InstalledApplication, InstalledAppIndex::UninstallTargetRejection>
InstalledAppIndex::validateUninstallTarget(const QString& path, bool includeCodeSigningInfo) const
{
    const QString standardized = standardizePath(path);
    const QString ownBundle = Context::current()->mainBundlePath;
    if (!ownBundle.isEmpty() && standardized == standardizePath(ownBundle))
        return UninstallTargetRejection::sweepwrightItself;
    bool isDirectory = false;
    if (Context::fileSystem().fileExists(standardized, &isDirectory) && isDirectory
        && standardized.endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) {
        if (auto application = makeInstalledApplication(standardized, includeCodeSigningInfo, true))
            return std::move(*application);
        return UninstallTargetRejection::protectedOrUndeletable;
    }
    return UninstallTargetRejection::notAnApplication;
}

// --- Answering by name ---

const ApplicationRegistry& applicationRegistry()
{
    const auto services = Context::current();
    if (services->applicationRegistry)
        return *services->applicationRegistry;
    return Context::shared<DiscoveredApplicationRegistry>();
}

namespace {

const QStringList buildVariantSuffixes{QStringLiteral("debug"), QStringLiteral("beta"), QStringLiteral("alpha"),
                                       QStringLiteral("dev"), QStringLiteral("development"), QStringLiteral("staging")};

bool registryKnowsExistingApplication(const QString& identifier)
{
    const auto path = applicationRegistry().urlForApplication(identifier);
    return path && Context::fileSystem().fileExists(*path);
}

// Asks the registry for the identifier, its build variants and its shorter prefixes.
bool isInstalledApplicationIdentifier(const QString& identifier)
{
    QStringList components = identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (!components.isEmpty() && isUpperCaseTeamPrefix(components.first()))
        components.removeFirst();
    while (components.size() >= 2) {
        const QString candidate = components.join(QLatin1Char('.'));
        if (registryKnowsExistingApplication(candidate))
            return true;
        const QString last = fullLowercase(components.last());
        for (const QString& suffix : buildVariantSuffixes) {
            if (last == suffix)
                continue;
            if (registryKnowsExistingApplication(candidate + QLatin1Char('.') + suffix))
                return true;
        }
        components.removeLast();
    }
    return false;
}

void insertBundleNames(const QString& bundle, NameSet& names)
{
    insertNameVariants(deletingPathExtension(displayName(bundle)), names);
    insertNameVariants(deletingPathExtension(lastPathComponent(bundle)), names);
    if (const auto info = bundleInfoDictionary(bundle)) {
        const auto identifier = plistString(*info, QStringLiteral("CFBundleIdentifier"));
        if (identifier && !identifier->isEmpty()) {
            insertNameVariants(identifier, names);
            insertNameVariants(identifier->section(QLatin1Char('.'), -1), names);
        }
        insertNameVariants(plistString(*info, QStringLiteral("CFBundleName")), names);
        insertNameVariants(plistString(*info, QStringLiteral("CFBundleDisplayName")), names);
    }
    for (const QVariantMap& strings : localizedInfoDictionaries(bundle)) {
        // Only a table of texts is a strings file.
        const bool allTexts = std::all_of(strings.begin(), strings.end(),
                                          [](const QVariant& value) { return value.typeId() == QMetaType::QString; });
        if (!allTexts)
            continue;
        insertNameVariants(plistString(strings, QStringLiteral("CFBundleDisplayName")), names);
        insertNameVariants(plistString(strings, QStringLiteral("CFBundleName")), names);
    }
}

} // namespace

// The installed-application name set: every name and identifier of the search folders' bundles.
static NameSet collectInstalledApplicationNames()
{
    NameSet names;
    for (const QString& root : applicationSearchRoots()) {
        for (const QString& bundle : applicationBundles(root))
            insertBundleNames(bundle, names);
    }
    return names;
}

NameSet InstalledAppIndex::installedApplicationNames()
{
    return m_names.get(collectInstalledApplicationNames);
}

bool InstalledAppIndex::isInstalled(const QString& bundleIdentifier)
{
    if (!bundleIdentifier.contains(QLatin1Char('.')) || bundleIdentifier.startsWith(QLatin1Char('.'))
        || bundleIdentifier.endsWith(QLatin1Char('.')) || bundleIdentifier.contains(QLatin1Char(' '))
        || bundleIdentifier.contains(QLatin1Char('/')))
        return false;
    {
        std::lock_guard guard(m_lock);
        const auto known = m_bundleIdentifierResults.constFind(bundleIdentifier);
        if (known != m_bundleIdentifierResults.constEnd())
            return *known;
    }
    const bool installed = isInstalledApplicationIdentifier(bundleIdentifier);
    std::lock_guard guard(m_lock);
    m_bundleIdentifierResults.insert(bundleIdentifier, installed);
    return installed;
}

} // namespace sw
