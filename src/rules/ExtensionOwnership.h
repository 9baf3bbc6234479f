#pragma once

#include "rules/ApplicationNameMatcher.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace sw {

// Whether anything still owns an extension: the owner candidates of bundle and group identifiers,
// Apple's identifiers, known owners, Apple's code, system paths, and the orphan tests of launch
// agents and system extensions. Every function keeps no state of its own and may run on any
// thread; paths are logical paths of the current Context.

// The lower-cased identifier prefix of this program's own bundles.
inline constexpr char ownBundleIdentifierPrefix[] = "dev.kestrelhollows.sweepwright";

// The system's database of system extensions.
inline constexpr char systemExtensionDatabasePath[] = "/Library/SystemExtensions/db.plist";

// Programs that only start another program ("/bin/sh", "/usr/bin/open", ...). Built once.
const QSet<QString>& launcherExecutables();

// The prefixes of the operating system's own program folders, in the order they are tested.
const QStringList& systemPathPrefixes();

// Whether `text` has the UUID form: five "-"-separated pieces of 8, 4, 4, 4 and 12 hexadecimal
// digits, in either letter case.
bool isUUIDString(const QString& text);

// The names that may own `identifier`, the identifier itself first: without a leading team prefix
// (ten letters or numbers), and then without a "group." or "groups." prefix. Letter case is kept.
QStringList groupOwnerCandidates(const QString& identifier);


// Whether some owner candidate of `identifier` is an Apple identifier.
bool isAppleGroupIdentifier(const QString& identifier);

// Whether some owner candidate of `identifier` (in order) is Apple's, this program's own, an
// installed application's (`installedNames` or the application registry), an installed tool's or
// a system component's.
bool isGroupOwnedByKnownOwner(const QString& identifier, const ApplicationNameMatcher& installedNames);

// Whether the code at `path` is signed by Apple; false when that cannot be told.
bool isAppleSignedCode(const QString& path);

// Whether `path` begins with one of systemPathPrefixes().
bool isSystemPath(const QString& path);

// Whether the first enclosing component of `path` named "*.app" (any letter case), `path` itself
// included, is an existing application bundle. False when no component is.
bool isInsideExistingApplication(const QString& path);


// The non-empty bundle identifier of the bundle at `path` ("Contents/Info.plist", else a flat
// "Info.plist"), or absent.
std::optional<QString> bundleIdentifierOfBundle(const QString& path);

// What a sandbox container's metadata says about its owner.
struct ContainerMetadataLookup {
    enum class Outcome { found, absent, denied };
    Outcome outcome = Outcome::absent;
    // The owner identifier when found; empty otherwise.
    QString identifier;
};

// The owner recorded in the metadata of the container "~/Library/Containers/<containerName>":
// found with a non-empty identifier; denied when the metadata may not be read; absent when the
// container is no folder, or its metadata is missing, unreadable for another reason, malformed or
// holds no identifier.
ContainerMetadataLookup containerMetadataIdentifier(const QString& containerName);

// The absolute program a launch agent's property list starts: "Program", else the first of
// "ProgramArguments" or, when that is a launcher, the first later argument that is a path ("~"
// expanded in each). Absent when there is none or it cannot be told: a program that is not an
// absolute path (launchd would search for it), or the command text of a shell's "-c" option that
// is more than one path (spaces or shell syntax in it).
std::optional<QString> launchdProgramPath(const QVariantMap& agent);

// A launch agent whose program is gone.
struct OrphanedLaunchAgent {
    QString label;
    QString program;
};

// The agent of the property list at `path` when nothing owns it any more: its label ("Label",
// else the path without its extension) has no known owner, and its program is neither a system
// path, nor Apple's code, nor an existing file. Absent for anything else, an unreadable or
// malformed list included.
std::optional<OrphanedLaunchAgent> orphanedLaunchAgent(const QString& path,
                                                       const ApplicationNameMatcher& installedNames);

// A system extension of the database that nothing owns any more.
struct OrphanedSystemExtension {
    // Always in the UUID form, so it names exactly one folder of "/Library/SystemExtensions".
    QString uniqueIdentifier;
    QString identifier;
};

// What the system extension database gave.
struct OrphanedSystemExtensions {
    // The database may not be read; `extensions` is then empty.
    bool unavailable = false;
    std::vector<OrphanedSystemExtension> extensions;
};

// The extensions of the system extension database, in database order, that have a UUID
// "uniqueID", whose identifier ("identifier", else the unique identifier) is neither a UUID nor
// Apple's, and that are orphaned: their "originPath" lies outside the system paths and outside
// any existing application and is not Apple's code; without an origin, their identifier has no
// known owner. A database that is missing or malformed gives no extensions.
OrphanedSystemExtensions orphanedSystemExtensions(const ApplicationNameMatcher& installedNames);

} // namespace sw
