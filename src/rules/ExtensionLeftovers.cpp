/*
 * Builds the rows of the extension-leftovers rule by searching five kinds of places in a fixed
 * order: script folders, internet plug-ins, services, launch agents and system extensions.
 * ExtensionLeftoversBuild holds the state one build shares: one snapshot of installed application
 * names used for every ownership test, the set of standardized paths already offered, the leaves
 * collected, and an access-denied flag that any search may raise but none clears. Each search
 * turns an entry into an identity, drops what a known owner claims or Apple signed, and hands the
 * rest to offer. groupedRows then groups the leaves by parent folder text and sorts them, moving
 * the leaves out, so a build yields its rows once.
 */
#include "rules/ExtensionLeftovers.h"

#include "ownership/InstalledToolIndex.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "rules/ApplicationNameMatcher.h"
#include "rules/ExtensionOwnership.h"
#include "rules/ScanTimeRows.h"
#include "scan/Sizes.h"
#include "scan/SortOrders.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <functional>

namespace sw {

namespace {

// How the leaves of one kind of place look.
struct LeftoverKind {
    // The icon name given to every leaf of this kind and, through the first leaf, to its group
    // row.
    const char* iconName;
    const char* note; // the English text, which is the translation key
};

// The kinds differ only in icon and note; plug-ins and system extensions share an icon, so their
// groups are told apart by their folder text.
constexpr LeftoverKind applicationScriptKind{"scroll.fill", QT_TRANSLATE_NOOP("Rules", "Application Script")};
constexpr LeftoverKind browserPlugInKind{"puzzlepiece.extension.fill", QT_TRANSLATE_NOOP("Rules", "Internet Plug-In")};
constexpr LeftoverKind serviceKind{"gearshape.2.fill", QT_TRANSLATE_NOOP("Rules", "Service")};
constexpr LeftoverKind loginItemKind{"bolt.fill", QT_TRANSLATE_NOOP("Rules", "Login Item")};
constexpr LeftoverKind systemExtensionKind{"puzzlepiece.extension.fill", QT_TRANSLATE_NOOP("Rules", "System Extension")};

// The placeholder folder the system keeps among the script folders; it belongs to no application.
const QString teamIdentifierPlaceholder = QStringLiteral("--TeamIdentifierPrefix-");
// System extension folders are never listed here: each one is found by joining a record's UUID
// unique identifier to this folder.
const QString systemExtensionsFolder = QStringLiteral("/Library/SystemExtensions");

// A candidate entry of a place, with what the existence test found.
struct PlaceEntry {
    QString name;
    QString path;
    // Set by the same fileExists call that admits the entry, then passed on to makeEntryLeaf.
    bool isDirectory = false;
};

// What a bundle-like entry (plug-in, service) is judged by and shown as; absent skips it.
struct BundleIdentity {
    QString identity;
    QString rowName;
};
using BundleIdentityOf = std::function<std::optional<BundleIdentity>(const PlaceEntry&)>;

// Never skips a plug-in. Without a readable bundle identifier, the file name minus its extension
// stands in as identity, while the row keeps the full name: a "Foo.plugin" with no identifier is
// judged as "Foo" and shown as "Foo.plugin".
std::optional<BundleIdentity> browserPlugInIdentity(const PlaceEntry& entry)
{
    return BundleIdentity{bundleIdentifierOfBundle(entry.path).value_or(deletingPathExtension(entry.name)), entry.name};
}

// A service without a bundle identifier is skipped. The row name drops the extension, so
// "Foo.service" shows as "Foo".
std::optional<BundleIdentity> serviceIdentity(const PlaceEntry& entry)
{
    const std::optional<QString> identifier = bundleIdentifierOfBundle(entry.path);
    if (!identifier)
        return std::nullopt;
    return BundleIdentity{*identifier, deletingPathExtension(entry.name)};
}

// The user folder comes first, then the system one; "Services" gives the expanded
// "~/Library/Services" and then "/Library/Services".
QStringList userAndSystemPlaces(const QString& libraryFolder)
{
    return {expandTilde(QStringLiteral("~/Library/") + libraryFolder), QStringLiteral("/Library/") + libraryFolder};
}

// Requires a non-empty `leaves`. The group takes its icon and note from the first leaf, and its
// title and path text are the parent folder itself.
CategoryItem parentDirectoryGroup(const QString& parent, std::vector<CategoryItem> leaves)
{
    const CategoryItem& first = leaves.front();
    CleanRule rule = makeGroupRule(parent, parent, first.iconName, NamedColor::pink, first.rule->note);
    rule.isDynamicExtensionLeftoversRule = true;
    return makeGroupItem(std::move(rule), std::move(leaves));
}

// One build of the rule's rows: the places searched so far, the paths offered and the flag.
class ExtensionLeftoversBuild {
public:
    // Takes one snapshot of the installed applications, and every ownership test of this build
    // uses it.
    explicit ExtensionLeftoversBuild(bool deferSizes)
        : m_deferSizes(deferSizes), m_installedNames(ApplicationNameMatcher::installedApplications())
    {
    }

    // The search order matters. offer keeps only the first leaf for a path, so an earlier kind
    // wins a path that is found twice. With deferred sizes, this order also fixes the order of
    // leaves within a group.
    CategoryScanUpdate run()
    {
        searchApplicationScripts();
        searchBundles(userAndSystemPlaces(QStringLiteral("Internet Plug-Ins")), browserPlugInKind,
                      browserPlugInIdentity);
        searchBundles(userAndSystemPlaces(QStringLiteral("Services")), serviceKind, serviceIdentity);
        searchLaunchAgents();
        searchSystemExtensions();
        return {groupedRows(), m_accessDenied};
    }

private:
    // The entries of `folder` that exist and whose names pass `accepts`, in listing order.
    std::vector<PlaceEntry> existingEntries(const QString& folder, const std::function<bool(const QString&)>& accepts)
    {
        // Hidden names are skipped before `accepts` is asked. A folder that cannot be listed
        // yields no entries and may raise m_accessDenied through listDirectory, and a name that
        // fails the fileExists test is dropped.
        std::vector<PlaceEntry> entries;
        for (const QString& name : listDirectory(folder, m_accessDenied)) {
            if (name.startsWith(QLatin1Char('.')) || !accepts(name))
                continue;
            PlaceEntry entry{name, appendingPathComponent(folder, name), false};
            if (Context::fileSystem().fileExists(entry.path, &entry.isDirectory))
                entries.push_back(std::move(entry));
        }
        return entries;
    }

    // The names of the sandbox containers; absent when they may not be listed.
    std::optional<QSet<QString>> containerNames()
    {
        const Result<QStringList> names =
            Context::fileSystem().listDirectory(expandTilde(QStringLiteral("~/Library/Containers")));
        // There are three outcomes: the names; an empty set for any other failure, such as a
        // missing folder; or absent, with the flag raised, on a permission error. In both failure
        // cases scriptFolderIdentity skips every UUID-named folder.
        if (names)
            return QSet<QString>(names->begin(), names->end());
        if (!isPermissionDenied(names.error()))
            return QSet<QString>();
        m_accessDenied = true;
        return std::nullopt;
    }

    // What a script folder is judged by: its name, or for a UUID-named folder the owner recorded
    // by the container of the same name. Absent skips the folder.
    std::optional<QString> scriptFolderIdentity(const QString& name, const std::optional<QSet<QString>>& containers)
    {
        // A name that is not a UUID, such as "com.example.app", is its own identity. A UUID name
        // needs a listed container of that name whose metadata yields an owner.
        if (!isUUIDString(name))
            return name;
        if (!containers || !containers->contains(name))
            return std::nullopt;
        const ContainerMetadataLookup lookup = containerMetadataIdentifier(name);
        // Only a permission error reading the metadata raises the flag; a missing or unparsable
        // file skips the folder without it.
        if (lookup.outcome == ContainerMetadataLookup::Outcome::denied)
            m_accessDenied = true;
        if (lookup.outcome != ContainerMetadataLookup::Outcome::found)
            return std::nullopt;
        return lookup.identifier;
    }

    // Claimed when any owner candidate of the identity is known, or when the code at `path` passes
    // the Apple signature check.
    bool isClaimed(const QString& identity, const QString& path) const
    {
        return isGroupOwnedByKnownOwner(identity, m_installedNames) || isAppleSignedCode(path);
    }

    void searchApplicationScripts()
    {
        const std::optional<QSet<QString>> containers = containerNames();
        const auto accepts = [](const QString& name) { return name != teamIdentifierPlaceholder; };
        for (const PlaceEntry& entry : existingEntries(expandTilde(QStringLiteral("~/Library/Application Scripts")), accepts)) {
            const std::optional<QString> identity = scriptFolderIdentity(entry.name, containers);
            if (identity && !isClaimed(*identity, entry.path))
                offer(entry.name, entry.path, entry.isDirectory, applicationScriptKind);
        }
    }

    void searchBundles(const QStringList& places, const LeftoverKind& kind, const BundleIdentityOf& identityOf)
    {
        // Plug-ins and services accept every visible name; the identity function does the
        // filtering.
        const auto any = [](const QString&) { return true; };
        for (const QString& place : places) {
            for (const PlaceEntry& entry : existingEntries(place, any)) {
                const std::optional<BundleIdentity> identity = identityOf(entry);
                if (identity && !isClaimed(identity->identity, entry.path))
                    offer(identity->rowName, entry.path, entry.isDirectory, kind);
            }
        }
    }

    void searchLaunchAgents()
    {
        for (const QString& place : userAndSystemPlaces(QStringLiteral("LaunchAgents"))) {
            // Unlike the bundle searches, names are not tested for existence first, since
            // orphanedLaunchAgent reads the plist itself and skips a file that is unreadable or
            // not a dictionary. The ".plist" test ignores case.
            for (const QString& name : listDirectory(place, m_accessDenied)) {
                if (name.startsWith(QLatin1Char('.')) || !fullLowercase(name).endsWith(QLatin1String(".plist")))
                    continue;
                const QString path = appendingPathComponent(place, name);
                // An agent is offered only when its label has no known owner and its program is
                // gone. The row shows the label and is marked as a file.
                if (const std::optional<OrphanedLaunchAgent> agent = orphanedLaunchAgent(path, m_installedNames))
                    offer(agent->label, path, false, loginItemKind);
            }
        }
    }

    void searchSystemExtensions()
    {
        const OrphanedSystemExtensions orphans = orphanedSystemExtensions(m_installedNames);
        // Raised only when the database may not be read for lack of permission; other read
        // failures leave the flag as it was.
        m_accessDenied = m_accessDenied || orphans.unavailable;
        for (const OrphanedSystemExtension& extension : orphans.extensions) {
            const QString path = appendingPathComponent(systemExtensionsFolder, extension.uniqueIdentifier);
            bool isDirectory = false;
            // The folder must exist on disk, and the claim test runs again here on the folder's
            // own signature, on top of the tests orphanedSystemExtensions made on the record.
            if (!Context::fileSystem().fileExists(path, &isDirectory) || isClaimed(extension.identifier, path))
                continue;
            offer(extension.identifier, path, isDirectory, systemExtensionKind);
        }
    }

    // Adds a leaf for `path` unless the same standardized path was offered before.
    void offer(const QString& name, const QString& path, bool isDirectory, const LeftoverKind& kind)
    {
        // Duplicates are found by standardized path, so two spellings of one place yield a single
        // leaf. The first caller keeps its name and kind.
        const QString standardized = standardizePath(path);
        if (m_offered.contains(standardized))
            return;
        m_offered.insert(standardized);
        // The path text is abbreviated against the home folder, and groupItemsByParentDirectory
        // later groups by this text, so user-domain and system places form separate groups.
        CleanRule rule = makeScanTimeRule(name, abbreviatingWithTilde(standardized, Context::home()),
                                          QString::fromLatin1(kind.iconName), NamedColor::pink,
                                          clean::DeleteDirectoryTree{}, QString::fromUtf8(kind.note));
        m_leaves.push_back(makeEntryLeaf(std::move(rule), standardized, isDirectory, m_deferSizes));
    }

    std::vector<CategoryItem> groupedRows()
    {
        std::vector<CategoryItem> groups;
        // Moves the leaves out, so the rows come once per build. Leaves are sorted by size only
        // when they were measured; deferred ones keep the order the searches found them in.
        for (auto& [parent, leaves] : groupItemsByParentDirectory(std::move(m_leaves))) {
            if (!m_deferSizes)
                sortBySizeDescending(leaves);
            groups.push_back(parentDirectoryGroup(parent, std::move(leaves)));
        }
        // Groups are ordered by their folder text, after the leaves within each group have been
        // ordered.
        sortByPathDescription(groups);
        return groups;
    }

    const bool m_deferSizes;
    const ApplicationNameMatcher m_installedNames;
    bool m_accessDenied = false;
    QSet<QString> m_offered;
    std::vector<CategoryItem> m_leaves;
};

} // namespace

CategoryScanUpdate extensionLeftovers(bool deferSizes)
{
    // The owners of extensions include the installed tools, some of which only the login shell's
    // PATH leads to.
    InstalledToolIndex::shared().readLoginShellPath();
    return ExtensionLeftoversBuild(deferSizes).run();
}

QStringList listDirectory(const QString& path, bool& accessDenied)
{
    const Result<QStringList> names = Context::fileSystem().listDirectory(path);
    if (names)
        return *names;
    // Keeps an earlier true value, so one permission failure stays reported whatever later
    // listings do.
    accessDenied = accessDenied || isPermissionDenied(names.error());
    return {};
}

RowsByParentDirectory groupItemsByParentDirectory(std::vector<CategoryItem> items)
{
    RowsByParentDirectory groups;
    // Maps each parent text to its group's index, so a group keeps the position of its first row.
    // For "~/Library/LaunchAgents/a.plist", "/Library/Services/B" and
    // "~/Library/LaunchAgents/c.plist" there are two groups, and the first holds a and c.
    QHash<QString, std::size_t> indexOfParent;
    for (CategoryItem& item : items) {
        const QString parent = deletingLastPathComponent(item.pathDescription);
        auto found = indexOfParent.constFind(parent);
        if (found == indexOfParent.constEnd()) {
            // Each group is created together with its first row, so no group is ever empty.
            found = indexOfParent.insert(parent, groups.size());
            groups.emplace_back(parent, std::vector<CategoryItem>{});
        }
        groups[*found].second.push_back(std::move(item));
    }
    return groups;
}

} // namespace sw
