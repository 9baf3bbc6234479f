#pragma once

#include "ownership/InstalledApplication.h"
#include "ownership/NameSets.h"
#include "platform/ApplicationRegistry.h"
#include "platform/CodeSigning.h"
#include "platform/FileSystem.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace sw {

// The installed applications: finding and describing the bundles of the application folders,
// validating a bundle the user asks to uninstall, and answering whether a name or bundle
// identifier belongs to an installed application. One instance per set of services
// (InstalledAppIndex::shared()); every operation may run on any thread.
class InstalledAppIndex {
public:
    // Why an application may not be uninstalled.
    enum class UninstallTargetRejection { notAnApplication, protectedOrUndeletable, sweepwrightItself };

    // The localized text shown for a rejection.
    static QString message(UninstallTargetRejection rejection);

    static InstalledAppIndex& shared();

    // --- Describing bundles ---

    // The description of the bundle at `path`, or absent when it is no application or (strict)
    // may not be offered for uninstalling. The strict build refuses system locations, immutable
    // items, read-only volumes and the system's own applications; the lenient build only decides
    // whether the bundle counts as installed.
    std::optional<InstalledApplication> makeInstalledApplication(const QString& path, bool includeCodeSigningInfo,
                                                                 bool strict) const;

    // Strict builds of every bundle of the user's application folders, each bundle once whatever
    // roots and links reach it (applicationBundles()), sorted by name (case-insensitive, in the
    // current locale; ties keep discovery order).
    std::vector<InstalledApplication> installedApplications(bool includeCodeSigningInfo) const;

    // Lenient builds of every bundle of the user's application folders, in discovery order, each
    // bundle once; with signing information when asked.
    std::vector<InstalledApplication> allInstalledApplications(bool includeCodeSigningInfo = false) const;

    // The application at `path`, or why it may not be uninstalled.
    std::variant<InstalledApplication, UninstallTargetRejection> validateUninstallTarget(const QString& path,
                                                                                        bool includeCodeSigningInfo) const;

    // --- Answering by name ---

    // The names and identifiers of the applications of the search folders (both name forms),
    // rebuilt when 15 s old.
    NameSet installedApplicationNames();

    // Whether an installed application answers to `bundleIdentifier`. Texts that cannot be bundle
    // identifiers are answered false at once; every other answer is kept for the life of the index.
    bool isInstalled(const QString& bundleIdentifier);

private:
    std::mutex m_lock;
    CachedNameSet m_names;
    QHash<QString, bool> m_bundleIdentifierResults;
};

// "/Applications" and the home folder's "Applications".
QStringList userApplicationRoots();
// The folders whose applications count for the installed-application name set.
QStringList applicationSearchRoots();
// Identifiers of system applications that are never offered, compared exactly.
const QStringList& protectedApplicationIdentifiers();
// Folders of a bundle that hold embedded bundles, and the extensions of those bundles.
const QStringList& embeddedBundleFolders();
const QStringList& embeddedBundleExtensions();
// Package-manager roots of installed casks, tried in order.
const QStringList& caskroomRoots();

// Whether the listed entry at `path` of the listed `type` is a folder once links are followed; a
// stat is made only for links and entries of unknown type.
bool isFolderFollowingLinks(const FileSystem& fs, const QString& path, FileType type);

// What a folder is, whatever path leads to it: its device and inode.
struct FolderIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};
size_t qHash(const FolderIdentity& identity, size_t seed = 0);
// The identity of the folder (or file) at `path`, links followed; absent when its status cannot
// be read.
std::optional<FolderIdentity> folderIdentity(const QString& path);

// Application bundles below `root`: a search through at most four folder levels that never enters
// a bundle or a folder whose name has an extension, so bundles are found down to five path
// components below the root whatever links lead there. Links are followed. Folders are entered
// shallowest level first, then in the order of their paths compared component by component in
// code point order, each folder (by device and inode) once, so a link back to a folder above ends
// there and the answer never depends on the order of listings. No Trash is entered: a folder named
// ".Trashes" (a volume's Trash) and the user's "~/.Trash", reached by any path; a folder or bundle
// reached through a link is judged by where it really lies, so a link into either is not taken.
// A bundle (by device and inode) is found once, named by its shortest path (fewest components
// below the root), the first in that order among paths as short.
QStringList applicationBundles(const QString& root);
// The bundles below every folder of `roots`, searched together as applicationBundles() searches
// one: a folder is entered once, by its shortest path from any of them, and a bundle that several
// roots or links reach is one bundle, named by its shortest path from the roots (the first root's
// when paths from two roots are equal). Bundles come in the order of the roots that name them, then
// by level and path.
QStringList applicationBundles(const QStringList& roots);
// The bundles of `roots` and those below the home folder `home` (one level more than below a
// root), searched together as applicationBundles(const QStringList&) searches, without entering
// "~/Library" or anything in it by any path from the home folder.
QStringList discoverableApplicationBundles(const QStringList& roots, const QString& home);

// Whether any bundle other than `ownBundle` lies anywhere below `folder`. Every depth is searched,
// folders with an extension too, and ".app" matches in any letter case; bundles are not entered
// and links are not followed, but a link named like a bundle counts as a bundle. A folder that
// cannot be listed (`folder` itself included), or an entry whose status cannot be read for any
// reason but its absence, counts as holding one: a folder seen only in part is never taken for a
// leftover or a companion of one application.
bool holdsAnotherBundle(const QString& folder, const QString& ownBundle);
// Whether any application bundle lies anywhere below `folder`, searched as holdsAnotherBundle().
bool holdsApplicationBundle(const QString& folder);

// Whether `path` lies in a location of the operating system ("/System/", "/Library/Apple/", "/usr/"
// except "/usr/local" and below).
bool isSystemApplicationLocation(const QString& path);
// Whether the bundle at `path` is signed as part of the operating system.
bool isApplePlatformBundle(const QString& path);
// Whether signing information already read says the same (a non-zero platform identifier).
bool isPlatformSigned(const std::optional<SigningInformation>& information);
// Lower-cased identifiers of the bundles embedded in the application at `path`.
TextSet embeddedBundleIdentifiers(const QString& path);
// The identifiers (signing identifier, entitlement application identifier with and without its
// team prefix) and application groups of the signature of the bundle at `path`.
std::pair<TextSet, TextSet> codeSigningIdentifiers(const QString& path);
// The same from signing information already read.
std::pair<TextSet, TextSet> codeSigningIdentifiers(const std::optional<SigningInformation>& information);
// The cask folder a bundle at `path` was installed from, if it lies in a caskroom.
std::optional<QString> caskroomInstallPath(const QString& path);
// The application's own enclosing folder inside an application folder, when it holds nothing
// but this application and something beside it.
TextSet companionFolderPaths(const QString& path);
// The registry that finds applications by bundle identifier: the context's own, else the index
// of the application folders.
const ApplicationRegistry& applicationRegistry();
// Stable sort by name, case-insensitive in the current locale.
void sortInstalledApplicationsByName(std::vector<InstalledApplication>& applications);

} // namespace sw
