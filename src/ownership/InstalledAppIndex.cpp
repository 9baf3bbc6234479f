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
#include <queue>
#include <span>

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

size_t qHash(const FolderIdentity& identity, size_t seed)
{
    return qHashMulti(seed, identity.device, identity.inode);
}

namespace {

// Paths compared component by component, each in code point order: a folder's path comes before
// the paths of its entries, and the order of two folders' paths is the order of their entries'.
int comparePathComponents(QStringView a, QStringView b)
{
    qsizetype aStart = 0;
    qsizetype bStart = 0;
    while (true) {
        const bool aDone = aStart > a.size();
        const bool bDone = bStart > b.size();
        if (aDone || bDone)
            return aDone == bDone ? 0 : (aDone ? -1 : 1);
        qsizetype aEnd = a.indexOf(QLatin1Char('/'), aStart);
        qsizetype bEnd = b.indexOf(QLatin1Char('/'), bStart);
        if (aEnd < 0)
            aEnd = a.size();
        if (bEnd < 0)
            bEnd = b.size();
        if (const int order = compareCodePoints(a.sliced(aStart, aEnd - aStart), b.sliced(bStart, bEnd - bStart)))
            return order;
        aStart = aEnd + 1;
        bStart = bEnd + 1;
    }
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

// One search for application bundles below any number of folders (its origins). Folders are
// entered in one order whatever order listings come in: shallowest level first, then by their
// paths compared component by component in code point order, then by origin. So each folder is
// entered once, by its first path in that order, which is also the path that lets the search go
// deepest; links back to a folder above end there. A bundle is told apart by its folder's device
// and inode, whatever paths and origins reach it, and is named by its first path in the same
// order. No Trash is entered — the user's own or any volume's — and no folder kept out for the
// origin a path starts from; a folder reached through a link is judged by where it really lies.
// The folders kept out are looked at only when an entry could be one of them: one of their name,
// a link, or an origin that is a link.
class BundleSearch {
public:
    explicit BundleSearch(const FileSystem& fs) : m_fs(fs) { keepOut(expandTilde(userTrashFolder())); }

    // Keeps `folder` out of the search from the origins added after this call.
    void keepOut(const QString& folder) { m_keptOut.push_back({folder, lastPathComponent(folder), {}, {}}); }

    // Searches below `root` too, whose own level is `rootLevel`: folders of level 4 and deeper are
    // not listed, so bundles are found down to level 5.
    void addOrigin(const QString& root, int rootLevel)
    {
        const Result<FileStatus> rootEntry = m_fs.linkStatus(root);
        const int origin = int(m_origins.size());
        m_origins.push_back(m_keptOut.size());
        m_pending.push({standardizePath(root), rootLevel, origin, rootEntry && rootEntry->isDirectory()});
    }

    // The bundles of every origin, each once: those named from an earlier origin first, then by
    // level and path as the folders are ordered.
    QStringList run()
    {
        constexpr int deepestSearchedLevel = 3;
        while (!m_pending.empty()) {
            const Pending pending = m_pending.top();
            m_pending.pop();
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
                    considerBundle({child, pending.depth + 1, pending.origin, entry.type == FileType::directory});
                } else if (pending.depth <= deepestSearchedLevel && pathExtension(name).isEmpty()) {
                    m_pending.push({child, pending.depth + 1, pending.origin, entry.type == FileType::directory});
                }
            }
        }
        std::vector<Pending> found;
        found.reserve(std::size_t(m_bundles.size() + m_bundlesWithoutIdentity.size()));
        for (const Pending& bundle : std::as_const(m_bundles))
            found.push_back(bundle);
        for (const Pending& bundle : std::as_const(m_bundlesWithoutIdentity))
            found.push_back(bundle);
        std::sort(found.begin(), found.end(), [](const Pending& a, const Pending& b) {
            if (a.origin != b.origin)
                return a.origin < b.origin;
            return comesFirst(a, b);
        });
        QStringList bundles;
        bundles.reserve(qsizetype(found.size()));
        for (const Pending& bundle : found)
            bundles.append(bundle.folder);
        return bundles;
    }

private:
    struct Pending {
        QString folder;
        int depth = 0;
        int origin = 0;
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

    // The order in which folders are entered and bundles named: shallowest first, then by path,
    // then by origin.
    static bool comesFirst(const Pending& a, const Pending& b)
    {
        if (a.depth != b.depth)
            return a.depth < b.depth;
        if (const int order = comparePathComponents(a.folder, b.folder))
            return order < 0;
        return a.origin < b.origin;
    }
    struct ComesLater {
        bool operator()(const Pending& a, const Pending& b) const { return comesFirst(b, a); }
    };

    // The kept-out folders that apply to a path from `origin`.
    std::span<KeptOut> keptOutFor(int origin)
    {
        return std::span<KeptOut>(m_keptOut).first(m_origins[std::size_t(origin)]);
    }

    QString resolvedPath(const QString& path) const
    {
        return standardizePath(m_fs.resolveLinks(path).valueOr(path));
    }

    // Whether the real (links resolved) `realPath` lies in a volume's Trash or in a folder kept out
    // for `origin`.
    bool liesInKeptOutFolder(const QString& realPath, int origin)
    {
        if (isInVolumeTrash(realPath))
            return true;
        const std::span<KeptOut> keptOut = keptOutFor(origin);
        return std::any_of(keptOut.begin(), keptOut.end(), [&](KeptOut& folder) {
            if (!folder.realPath)
                folder.realPath = resolvedPath(folder.path);
            return isPathUnder(realPath, *folder.realPath);
        });
    }

    // Whether the folder reached as `pending` is a kept-out folder or, reached through a link,
    // really lies in one or in a volume's Trash.
    bool isKeptOut(const FolderIdentity& identity, const Pending& pending)
    {
        if (!pending.isRealFolder && liesInKeptOutFolder(resolvedPath(pending.folder), pending.origin))
            return true;
        const QString name = lastPathComponent(pending.folder);
        for (KeptOut& keptOut : keptOutFor(pending.origin)) {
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
        if (!identity || m_entered.contains(*identity))
            return false;
        if (isKeptOut(*identity, pending))
            return false;
        m_entered.insert(*identity);
        return true;
    }

    void considerBundle(const Pending& bundle)
    {
        // A link may lead into a folder that the search itself never enters.
        if (!bundle.isRealFolder && liesInKeptOutFolder(resolvedPath(bundle.folder), bundle.origin))
            return;
        const auto identity = identityOf(m_fs, bundle.folder);
        if (!identity) {
            if (!m_bundlesWithoutIdentity.contains(bundle.folder))
                m_bundlesWithoutIdentity.insert(bundle.folder, bundle);
            return;
        }
        const auto known = m_bundles.find(*identity);
        if (known == m_bundles.end())
            m_bundles.insert(*identity, bundle);
        else if (comesFirst(bundle, *known))
            *known = bundle;
    }

    const FileSystem& m_fs;
    std::vector<KeptOut> m_keptOut;
    // For each origin, how many of the kept-out folders apply to it.
    std::vector<std::size_t> m_origins;
    std::priority_queue<Pending, std::vector<Pending>, ComesLater> m_pending;
    QSet<FolderIdentity> m_entered;
    // Each bundle by its first path.
    QHash<FolderIdentity, Pending> m_bundles;
    // A bundle whose status could not be read after it was listed, by its path.
    QHash<QString, Pending> m_bundlesWithoutIdentity;
};

} // namespace

std::optional<FolderIdentity> folderIdentity(const QString& path)
{
    return identityOf(Context::fileSystem(), path);
}

QStringList applicationBundles(const QString& root)
{
    return applicationBundles(QStringList{root});
}

QStringList applicationBundles(const QStringList& roots)
{
    BundleSearch search(Context::fileSystem());
    for (const QString& root : roots)
        search.addOrigin(root, 0);
    return search.run();
}

QStringList discoverableApplicationBundles(const QStringList& roots, const QString& home)
{
    BundleSearch search(Context::fileSystem());
    for (const QString& root : roots)
        search.addOrigin(root, 0);
    // The home folder's own level sits above the levels of a root: its entries are searched as
    // deep as the folders of a root are.
    search.keepOut(appendingPathComponent(home, QStringLiteral("Library")));
    search.addOrigin(home, -1);
    return search.run();
}

namespace {

template <typename Build>
std::vector<InstalledApplication> buildEveryBundle(Build build)
{
    std::vector<InstalledApplication> applications;
    for (const QString& bundle : applicationBundles(userApplicationRoots())) {
        if (auto application = build(standardizePath(bundle)))
            applications.push_back(std::move(*application));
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
    for (const QString& bundle : applicationBundles(applicationSearchRoots()))
        insertBundleNames(bundle, names);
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
