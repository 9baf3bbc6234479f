// Describing one application bundle.
#include "ownership/InstalledAppIndex.h"

#include "ownership/TeamPrefix.h"
#include "platform/BundleInfo.h"
#include "platform/CodeSigning.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "scan/SortOrders.h"

#include <QCollator>

#include <algorithm>

namespace sw {

namespace {

const QString caskSource = QStringLiteral("Homebrew Cask");
const QString setappSource = QStringLiteral("Setapp");
const QStringList setappMarkers{QStringLiteral("/Applications/Setapp/"), QStringLiteral("/Setapp/")};

// Only a missing-file error from the Cocoa domain matches, so holdsAnotherBundle can pass over an
// entry that vanished between its listing and its status while any other failure still answers
// yes.
bool isNoSuchFile(const PlatformError& error)
{
    return error.domain == ErrorDomain::cocoa && error.code == CocoaError::fileReadNoSuchFile;
}

// The test is on the text alone and ignores letter case: "Tool.APP" matches, and so does a plain
// file with that name.
bool endsWithAppSuffix(const QString& path)
{
    return path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive);
}

// The three resource values the build asks for; values that cannot be read count as false.
struct BundleFlags {
    bool isApplication = false;
    bool isSystemImmutable = false;
    bool isOnReadOnlyVolume = false;
};

// When the link status cannot be read, all three flags stay false. A link is not a folder by its
// own status, so a link named like a bundle is admitted only through its suffix.
BundleFlags bundleFlags(const QString& path)
{
    const FileSystem& fs = Context::fileSystem();
    BundleFlags flags;
    const Result<FileStatus> entry = fs.linkStatus(path);
    if (!entry)
        return flags;
    // A folder named like a bundle is what the system treats as an application here.
    flags.isApplication = entry->isDirectory() && endsWithAppSuffix(path);
    // The link itself is what would be moved, so its own flags count.
    flags.isSystemImmutable = fs.isSystemImmutable(path).valueOr(false);
    // A volume whose state cannot be read is taken as writable.
    flags.isOnReadOnlyVolume = fs.isOnReadOnlyVolume(path).valueOr(false);
    return flags;
}

QString mainBundlePath()
{
    const QString path = Context::current()->mainBundlePath;
    return path.isEmpty() ? QString() : standardizePath(path);
}

// Only names that are still at least four characters long after normalizing are kept. A
// three-character executable name, for example, adds nothing to the matching names.
void insertMatchingName(const std::optional<QString>& name, TextSet& names)
{
    if (!name)
        return;
    const QString normalized = normalizedName(*name);
    if (characterCount(normalized) >= 4)
        names.insert(normalized);
}

std::optional<QString> textValue(const QVariantMap& dictionary, const char* key)
{
    return plistString(dictionary, QString::fromLatin1(key));
}

} // namespace

// Examples: "/usr/local" and "/usr/local/Caskroom/x" give false, "/usr/libexec/x" gives true, and
// "/usr" alone gives false because every prefix needs its trailing slash.
bool isSystemApplicationLocation(const QString& path)
{
    // "/usr/local" belongs to the machine's administrator, not to the system: Homebrew on Intel
    // Macs keeps its casks there.
    if (path == QLatin1String("/usr/local") || path.startsWith(QLatin1String("/usr/local/")))
        return false;
    return path.startsWith(QLatin1String("/System/")) || path.startsWith(QLatin1String("/Library/Apple/"))
        || path.startsWith(QLatin1String("/usr/"));
}

bool isApplePlatformBundle(const QString& path)
{
    return Context::codeSigning().satisfiesAnchorApple(path);
}

bool isPlatformSigned(const std::optional<SigningInformation>& information)
{
    // Absent information, an absent platform identifier and a zero platform identifier all count
    // as not platform-signed.
    return information && information->platformIdentifier.value_or(0) != 0;
}

// Each embedded folder that cannot be listed is skipped. Hidden names, entries whose link status
// is not a folder and extensions missing from embeddedBundleExtensions() (compared lower-cased)
// are passed over, and empty identifiers are dropped.
TextSet embeddedBundleIdentifiers(const QString& path)
{
    const FileSystem& fs = Context::fileSystem();
    TextSet identifiers;
    for (const QString& folder : embeddedBundleFolders()) {
        const QString parent = appendingPathComponent(path, folder);
        const Result<QStringList> names = fs.listDirectory(parent);
        if (!names)
            continue;
        for (const QString& name : *names) {
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString child = appendingPathComponent(parent, name);
            const Result<FileStatus> entry = fs.linkStatus(child);
            if (!entry || !entry->isDirectory())
                continue;
            if (!embeddedBundleExtensions().contains(pathExtension(name).toLower()))
                continue;
            const auto identifier = bundleIdentifier(child);
            if (identifier && !identifier->isEmpty())
                identifiers.insert(fullLowercase(*identifier));
        }
    }
    return identifiers;
}

std::pair<TextSet, TextSet> codeSigningIdentifiers(const QString& path)
{
    return codeSigningIdentifiers(Context::codeSigning().signingInformation(path));
}

std::pair<TextSet, TextSet> codeSigningIdentifiers(const std::optional<SigningInformation>& information)
{
    TextSet identifiers;
    TextSet groups;
    // Without signing information both sets are empty.
    if (!information)
        return {identifiers, groups};
    const QVariantMap entitlements = information->entitlements.value_or(QVariantMap{});
    if (information->identifier && !information->identifier->isEmpty())
        identifiers.insert(fullLowercase(*information->identifier));

    // The "com.apple." key is read only when the first key is absent, not when it holds an empty
    // text.
    auto applicationIdentifier = textValue(entitlements, "application-identifier");
    if (!applicationIdentifier)
        applicationIdentifier = textValue(entitlements, "com.apple.application-identifier");
    if (applicationIdentifier && !applicationIdentifier->isEmpty()) {
        const QString lowered = fullLowercase(*applicationIdentifier);
        identifiers.insert(lowered);
        // "TEAMPREFIX.com.example.app": keep the identifier without its team prefix as well.
        const qsizetype dot = lowered.indexOf(QLatin1Char('.'));
        QStringList pieces;
        if (dot < 0)
            pieces = QStringList{lowered};
        else
            pieces = QStringList{lowered.left(dot), lowered.mid(dot + 1)};
        pieces.removeAll(QString());
        if (pieces.size() == 2 && isTeamPrefix(pieces[0]))
            identifiers.insert(pieces[1]);
    }

    // An absent group list leaves the groups empty; each group is lower-cased, and empty ones are
    // dropped.
    if (const auto groupList = plistStringList(entitlements, QStringLiteral("com.apple.security.application-groups"))) {
        for (const QString& group : *groupList) {
            const QString lowered = fullLowercase(group);
            if (!lowered.isEmpty())
                groups.insert(lowered);
        }
    }
    return {identifiers, groups};
}

// Roots are tried in order and the first match wins. Example: root R with path R +
// "/foo/1.2/Foo.app" gives R + "/foo". A path that is R + "/" alone has no pieces, so the next
// root is tried.
std::optional<QString> caskroomInstallPath(const QString& path)
{
    for (const QString& root : caskroomRoots()) {
        if (!path.startsWith(root + QLatin1Char('/')))
            continue;
        const QStringList pieces = path.mid(root.size() + 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return root + QLatin1Char('/') + pieces.first();
    }
    return std::nullopt;
}

bool holdsAnotherBundle(const QString& folder, const QString& ownBundle)
{
    const FileSystem& fs = Context::fileSystem();
    // The folders are searched depth-first through takeLast. Order cannot change the answer,
    // because the first bundle or unreadable entry ends the search.
    QStringList pending{folder};
    while (!pending.isEmpty()) {
        const QString current = pending.takeLast();
        // What could not be looked at may hold a bundle: the answer is then yes, so that a
        // folder seen only in part is never taken for something to remove. Only an entry that
        // went away between the listing and its status is passed over.
        const Result<QStringList> names = fs.listDirectory(current);
        if (!names)
            return true;
        for (const QString& name : *names) {
            const QString child = appendingPathComponent(current, name);
            const Result<FileStatus> entry = fs.linkStatus(child);
            if (!entry) {
                if (isNoSuchFile(entry.error()))
                    continue;
                return true;
            }
            // Bundle-like entries are never pushed, so bundles are not entered. A link is never
            // pushed either, because its link status is not a folder.
            const bool isBundleLike = endsWithAppSuffix(name) && (entry->isDirectory() || entry->isSymlink());
            if (isBundleLike) {
                // The child is standardized before the comparison, so `ownBundle` must already be
                // standardized for the application's own bundle to be skipped.
                if (standardizePath(child) != ownBundle)
                    return true;
                continue;
            }
            if (entry->isDirectory())
                pending.append(child);
        }
    }
    return false;
}

bool holdsApplicationBundle(const QString& folder)
{
    return holdsAnotherBundle(folder, QString());
}

TextSet companionFolderPaths(const QString& path)
{
    const QString bundle = standardizePath(path);
    const QString folder = standardizePath(deletingLastPathComponent(bundle));
    // A folder that is itself a bundle means the application is embedded in another, which has no
    // companion folder.
    if (pathExtension(folder).toLower() == QLatin1String("app"))
        return {};
    bool insideRoot = false;
    for (const QString& root : userApplicationRoots()) {
        // The trailing slash demands a folder strictly below a standardized root; a root itself
        // never qualifies.
        if (folder.startsWith(standardizePath(root) + QLatin1Char('/'))) {
            insideRoot = true;
            break;
        }
    }
    if (!insideRoot)
        return {};
    // Example: "/Applications/Editor/Editor.app" passes when "Editor" normalizes alike for the
    // bundle and the folder. A name under four characters after normalizing yields nothing.
    const QString bundleName = normalizedName(deletingPathExtension(lastPathComponent(bundle)));
    if (characterCount(bundleName) < 4 || bundleName != normalizedName(lastPathComponent(folder)))
        return {};
    if (holdsAnotherBundle(folder, bundle))
        return {};
    // An unlistable folder has already answered yes in holdsAnotherBundle. An empty listing here
    // gives holdsMore false, and so no companion.
    const QStringList entries = Context::fileSystem().listDirectory(folder).valueOr(QStringList{});
    const QString ownName = lastPathComponent(bundle);
    const bool holdsMore = std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return e != ownName; });
    return holdsMore ? TextSet{folder} : TextSet{};
}

std::optional<InstalledApplication> InstalledAppIndex::makeInstalledApplication(const QString& path,
                                                                               bool includeCodeSigningInfo,
                                                                               bool strict) const
{
    const QString standardized = standardizePath(path);
    // The resolved path serves only the system-location and caskroom tests. The signature, the
    // main-bundle comparison, the Setapp markers and the stored path all use the standardized
    // path.
    const QString resolved = standardizePath(Context::fileSystem().resolveLinks(standardized).valueOr(standardized));
    const BundleFlags flags = bundleFlags(standardized);

    // Either the suffix or a folder ending in ".app" admits the bundle; in practice both come down
    // to the same suffix test.
    if (!endsWithAppSuffix(standardized) && !flags.isApplication)
        return std::nullopt;
    if (standardized == mainBundlePath())
        return std::nullopt;
    if (isSystemApplicationLocation(resolved))
        return std::nullopt;
    // The signature is read at most once per application, for the platform test and the identifiers.
    std::optional<std::optional<SigningInformation>> signing;
    const auto signature = [&]() -> const std::optional<SigningInformation>& {
        if (!signing)
            signing = Context::codeSigning().signingInformation(standardized);
        return *signing;
    };
    // A lenient build never reads the signature here; it reads it only when signing information is
    // requested further down.
    if (strict && (flags.isSystemImmutable || flags.isOnReadOnlyVolume || isPlatformSigned(signature())))
        return std::nullopt;

    const QVariantMap info = bundleInfoDictionary(standardized).value_or(QVariantMap{});
    InstalledApplication application;
    application.bundleIdentifier = textValue(info, "CFBundleIdentifier");
    // Protected identifiers are compared exactly, letter case included. An application without an
    // identifier is never refused here.
    if (application.bundleIdentifier && protectedApplicationIdentifiers().contains(*application.bundleIdentifier))
        return std::nullopt;

    const QString finderName = deletingPathExtension(displayName(standardized));
    const QString bundleName = deletingPathExtension(lastPathComponent(standardized));
    const auto displayNameValue = textValue(info, "CFBundleDisplayName");
    const auto nameValue = textValue(info, "CFBundleName");
    // The name falls back from the display name to CFBundleName, then to the Finder's display name
    // without its extension.
    application.name = displayNameValue ? *displayNameValue : nameValue ? *nameValue : finderName;

    // Up to five candidates are offered; absent values are skipped, and duplicate normalized names
    // collapse in the set.
    for (const auto& name : {std::optional<QString>(finderName), std::optional<QString>(bundleName),
                             std::optional<QString>(application.name), nameValue,
                             textValue(info, "CFBundleExecutable")})
        insertMatchingName(name, application.matchingNames);

    // The lower-cased bundle identifier is always related. Embedded and signature identifiers are
    // added only when signing information is requested.
    if (application.bundleIdentifier)
        application.relatedIdentifiers.insert(fullLowercase(*application.bundleIdentifier));
    if (includeCodeSigningInfo) {
        application.relatedIdentifiers.merge(embeddedBundleIdentifiers(standardized));
        auto [identifiers, groups] = codeSigningIdentifiers(signature());
        application.relatedIdentifiers.merge(identifiers);
        application.applicationGroups = std::move(groups);
    }

    // Because `resolved` is used, a link in an application folder that points into a caskroom
    // still records the cask folder.
    if (const auto cask = caskroomInstallPath(resolved))
        application.managedPaths.insert(*cask);
    const bool isSetapp = std::any_of(setappMarkers.begin(), setappMarkers.end(),
                                      [&](const QString& marker) { return standardized.contains(marker); });
    if (strict)
        application.companionPaths = companionFolderPaths(standardized);
    // A cask source takes precedence over Setapp. When neither applies, installSource is left as
    // the default InstalledApplication has.
    if (!application.managedPaths.empty())
        application.installSource = caskSource;
    else if (isSetapp)
        application.installSource = setappSource;
    application.path = standardized;
    return application;
}

void sortInstalledApplicationsByName(std::vector<InstalledApplication>& applications)
{
    // The sort is stable, so applications whose names compare equal keep their incoming order.
    const QCollator collator = localizedCaseInsensitiveCollator();
    std::stable_sort(applications.begin(), applications.end(),
                     [&](const InstalledApplication& a, const InstalledApplication& b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
}

} // namespace sw
