#pragma once

#include "ownership/InstalledApplication.h"
#include "scan/CategoryItem.h"
#include "scan/FileSystemScanner.h"

#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace sw {

// Gathering the files an application keeps outside its bundle (support folders, caches, logs,
// preferences, saved state, web data, containers, group containers, scripts, services, plug-ins,
// launch agents), and the Uninstall Apps rows built from an application and those files. Nothing
// here changes the disk; every function keeps no state and may run on any thread.

// One folder searched for an application's files.
struct UserDataLocation {
    // May begin with "~".
    QString folder;
    // Entries also match by the application's names (fuzzy folders only).
    bool matchesByName = false;
    // Entries are containers whose metadata names their owner.
    bool readsContainerMetadata = false;
    // Entries are launch agents, matched also by the program they start.
    bool holdsLaunchAgents = false;
    FileSystemScanner::AssociationMatchMode mode = FileSystemScanner::AssociationMatchMode::fuzzyIdentifier;
};

// The sixteen folders searched, in search order: fifteen of "~/Library" and "/Library/LaunchAgents".
// Built once.
const std::vector<UserDataLocation>& userDataLocations();

// The metadata file inside a container folder, whose "MCMMetadataIdentifier" names the owner.
inline constexpr char containerMetadataFileName[] = ".com.apple.containermanagerd.metadata.plist";

// What the association found.
struct UserDataAssociation {
    // Application `path` -> the full paths of the entries given to it; applications that got
    // nothing have no key. Keys compare exactly (file names are bytes here, so canonically
    // equivalent spellings are different files).
    std::map<QString, TextSet> relatedPaths;
    // Some folder or container metadata could not be read for lack of permission: the related
    // files may be incomplete. Raised once, never cleared.
    bool accessDenied = false;
};

// Gives each entry of every user-data location to an application of `applications` only when
// exactly that one application claims it. The applications are indexed once per call by the
// texts that claim an entry, and each entry is looked up by its names, so the time grows with the
// entries and the applications, not with their product. Dot-entries
// and the Setapp host's own files are never given. Identifiers claim by prefix, suffix or
// containment only when specific (at least two non-empty "."-separated parts and 4 characters);
// an entry that names an Apple identifier goes only to an application whose own bundle identifier
// is Apple's; containers and group containers are matched by their whole folder name (or their
// metadata), never by a name shortened at its last ".".
UserDataAssociation associateUserData(const std::vector<InstalledApplication>& applications);

// Whether `path` (compared lower-cased) lies among the Setapp host application's own files.
bool isSetappSupportPath(const QString& path);

// Whether the launch agent property list at `plistPath` (a ".plist" file) starts the application
// at `applicationPath`: its "Program" or one of its "ProgramArguments" is the application's path,
// lies below it, or holds the path followed by "/Contents/". A trailing "/" of the application's
// path is ignored. False when the file cannot be read or parsed.
bool launchAgentReferencesApplication(const QString& plistPath, const QString& applicationPath);

// The Uninstall Apps row of `application`: ticked, cleaned as one unit by moving the bundle and then
// each of `relatedPaths` (in the order given) to the Trash, with one display-only detail row per
// path, the bundle's own detail required. Sizes are 0 and empty until measured.
CategoryItem makeUninstallItem(const InstalledApplication& application, const QStringList& relatedPaths);

// The detail row of one path of an application row, titled by what the path is.
CategoryItem makeUninstallComponentItem(const QString& path, const InstalledApplication& application,
                                        bool isAppBundle);

// The kind of a related path as its English key, translated in the "Uninstall" context where it
// is shown ("Preferences", "App Container", ...; "Related App Data" when no known folder is part
// of it). Case-sensitive.
QString relatedItemKindTitle(const QString& path);
// The symbol of a related path ("gearshape.fill", ...; "folder.fill" when no known folder is part
// of it). Case-sensitive.
QString relatedItemSymbolName(const QString& path);

// Whether `text` names something of Apple's ("com.apple…", "group.com.apple…", …), also behind a
// first piece of any ten characters ("ABCDE12345.com.apple.notes", "ABCDE-2345.apple.x").
bool isAppleIdentifier(const QString& text);

} // namespace sw
