/*
 * A reference for user-data association that walks every user-data location folder and, for each
 * visible entry, gathers candidate names: the entry's name, the name without its extension in
 * fuzzy mode, and a container's owner from its metadata. It lowercases the candidates and then
 * offers them to each application in turn. The helpers in `pairwise` hold the per-pair rules:
 * identifier and name matching by mode, launch-agent program references, and container owners.
 * Everything is read through `Context::fileSystem()`, so a test's scoped context decides what is
 * seen. Refused folder listings or metadata reads set `accessDenied` rather than failing the whole
 * walk.
 */
#pragma once

// The association of user data with applications in its plainest form, kept as the reference the
// indexed association must agree with: every entry is tested against every application, one pair
// at a time, and goes to an application only when exactly that one claims it. Slow (entries times
// applications) and plain on purpose; only the tests use it.

#include "ownership/NameSets.h"
#include "ownership/UninstallAssociation.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

#include <QStringList>

#include <algorithm>
#include <optional>
#include <vector>

namespace sw::test {

// The reference's answer, with counts of how the entries came out, so that a test can tell that
// its table reached every outcome.
struct PairwiseAssociation {
    // `relatedPaths` maps an application's path to the entry paths it alone claimed;
    // `accessDenied` records any refused read.
    UserDataAssociation association;
    // Entries that no application claimed, exactly one claimed, several claimed.
    int unclaimed = 0;
    // Every entry that is not skipped adds to exactly one of these three counts.
    int claimedOnce = 0;
    int contested = 0;
    // Entries naming something of Apple's that some application not Apple's would have claimed.
    int keptFromNonApple = 0;
    // Entries given through a launch agent's program alone.
    int byLaunchAgentOnly = 0;
};

namespace pairwise {

using Mode = FileSystemScanner::AssociationMatchMode;

// Needs at least two non-empty pieces and four characters: "a.b" has two pieces but only three
// characters, so it is not specific; "com.x" is.
inline bool isSpecificIdentifier(const QString& identifier)
{
    return identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts).size() >= 2 && characterCount(identifier) >= 4;
}

// Whether `name` holds `identifier` as a whole "."-separated run: "I.…", "….I" or "….I.…".
inline bool holdsIdentifierRun(QStringView name, QStringView identifier)
{
    const qsizetype length = identifier.size();
    // A name no longer than the identifier cannot hold it with a dot beside it; equal texts are
    // handled by the caller's equality test.
    if (name.size() <= length)
        return false;
    // Every occurrence is tried. For "com.foo.bar" and "foo", the match at 4 has dots on both
    // sides and is accepted. For "com.foobar", the only match at 4 has a dot before but a letter
    // after and is not at the end, so it is rejected.
    for (qsizetype at = name.indexOf(identifier); at >= 0; at = name.indexOf(identifier, at + 1)) {
        const bool dotBefore = at > 0 && name.at(at - 1) == QLatin1Char('.');
        const bool dotAfter = at + length < name.size() && name.at(at + length) == QLatin1Char('.');
        const bool atStart = at == 0;
        const bool atEnd = at + length == name.size();
        if ((atStart && dotAfter) || (atEnd && dotBefore) || (dotBefore && dotAfter))
            return true;
    }
    return false;
}

inline bool matchesIdentifierFuzzily(const QString& name, const TextSet& identifiers)
{
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const QString& identifier) {
        // Equality with any related identifier always counts; a dotted run counts only for
        // specific identifiers, so a short one-piece identifier never matches inside longer names.
        return name == identifier || (isSpecificIdentifier(identifier) && holdsIdentifierRun(name, identifier));
    });
}

inline bool matchesApplicationName(const QString& name, const TextSet& matchingNames)
{
    const QString normalized = normalizedName(name);
    // Names shorter than four characters after normalizing never match, however the sets are
    // filled.
    return characterCount(normalized) >= 4 && matchingNames.count(normalized) > 0;
}

inline bool candidateMatches(const QString& name, const InstalledApplication& application,
                             const UserDataLocation& location)
{
    // Fuzzy mode accepts related identifiers and, where the location allows it, application names.
    // The exact modes require the candidate to be in the identifier set or the application-group
    // set.
    switch (location.mode) {
    case Mode::fuzzyIdentifier:
        return matchesIdentifierFuzzily(name, application.relatedIdentifiers)
               || (location.matchesByName && matchesApplicationName(name, application.matchingNames));
    case Mode::exactBundleIdentifier:
        return application.relatedIdentifiers.count(name) > 0;
    case Mode::exactApplicationGroup:
        return application.applicationGroups.count(name) > 0;
    }
    return false;
}

inline std::optional<QStringList> launchAgentReferences(const QString& plistPath)
{
    // Only files whose name ends in ".plist", in any case, are read. A file that fails to parse or
    // is not a dictionary gives no references, so it cannot be matched by program.
    if (!plistPath.toLower().endsWith(QLatin1String(".plist")))
        return std::nullopt;
    const std::optional<QVariant> parsed = readPropertyList(plistPath);
    const std::optional<QVariantMap> agent = parsed ? asDictionary(*parsed) : std::nullopt;
    if (!agent)
        return std::nullopt;
    QStringList references;
    // `Program` comes first, then every `ProgramArguments` entry.
    if (const std::optional<QString> program = plistString(*agent, QStringLiteral("Program")))
        references.append(*program);
    if (const std::optional<QStringList> arguments = plistStringList(*agent, QStringLiteral("ProgramArguments")))
        references.append(*arguments);
    return references;
}

inline bool referencesApplication(const QStringList& references, QString applicationPath)
{
    // A trailing slash is dropped. An empty path then never matches, because its prefix would be
    // "/" and would match every absolute reference.
    if (applicationPath.endsWith(QLatin1Char('/')))
        applicationPath.chop(1);
    if (applicationPath.isEmpty())
        return false;
    const QString below = applicationPath + QLatin1Char('/');
    const QString contents = applicationPath + QStringLiteral("/Contents/");
    return std::any_of(references.begin(), references.end(), [&](const QString& reference) {
        // Matches the bundle path itself, anything below it, or any text containing its
        // "/Contents/" path, such as an argument with a leading option.
        return reference == applicationPath || reference.startsWith(below) || reference.contains(contents);
    });
}

inline std::optional<QString> containerOwner(const QString& containerPath, bool& accessDenied)
{
    const QString metadataPath = appendingPathComponent(containerPath, QString::fromUtf8(containerMetadataFileName));
    const Result<QByteArray> data = Context::fileSystem().readFile(metadataPath, maxPropertyListBytes);
    if (!data) {
        // Only a permission error sets the flag, and once set it stays set; a missing metadata
        // file just means no owner.
        accessDenied = accessDenied || isPermissionDenied(data.error());
        return std::nullopt;
    }
    const std::optional<QVariant> parsed = parsePropertyList(*data);
    const std::optional<QVariantMap> metadata = parsed ? asDictionary(*parsed) : std::nullopt;
    const std::optional<QString> owner =
        metadata ? plistString(*metadata, QStringLiteral("MCMMetadataIdentifier")) : std::nullopt;
    // An empty owner identifier is treated as none, so it never becomes a candidate.
    if (!owner || owner->isEmpty())
        return std::nullopt;
    return owner;
}

} // namespace pairwise

inline PairwiseAssociation pairwiseAssociation(const std::vector<InstalledApplication>& applications)
{
    using pairwise::Mode;
    PairwiseAssociation result;
    for (const UserDataLocation& location : userDataLocations()) {
        const QString folder = expandTilde(location.folder);
        const Result<QStringList> names = Context::fileSystem().listDirectory(folder);
        // An unreadable folder is skipped; only a permission error marks the association as access
        // denied.
        if (!names) {
            result.association.accessDenied = result.association.accessDenied || isPermissionDenied(names.error());
            continue;
        }
        for (const QString& name : *names) {
            // Hidden entries and Setapp support paths never count toward any outcome.
            if (name.startsWith(QLatin1Char('.')))
                continue;
            const QString path = appendingPathComponent(folder, name);
            if (isSetappSupportPath(path))
                continue;
            QStringList names{name};
            // In fuzzy mode "com.example.foo.plist" is also tried as "com.example.foo".
            if (location.mode == Mode::fuzzyIdentifier)
                names.append(deletingPathExtension(name));
            if (location.readsContainerMetadata) {
                if (std::optional<QString> owner = pairwise::containerOwner(path, result.association.accessDenied))
                    names.append(*owner);
            }
            QStringList candidates;
            bool namesApple = false;
            for (const QString& candidate : names) {
                candidates.append(fullLowercase(candidate));
                // Apple identifiers are checked on the candidates as written; matching uses the
                // lowercased forms.
                namesApple = namesApple || isAppleIdentifier(candidate);
            }
            std::optional<QStringList> references;
            // Only launch-agent locations are read for program references; elsewhere `references`
            // stays empty and no application is claimed by program.
            if (location.holdsLaunchAgents)
                references = pairwise::launchAgentReferences(path);

            std::vector<const InstalledApplication*> claimants;
            bool keptFromNonApple = false;
            bool byAgent = false;
            for (const InstalledApplication& application : applications) {
                const bool named = std::any_of(candidates.begin(), candidates.end(), [&](const QString& candidate) {
                    return pairwise::candidateMatches(candidate, application, location);
                });
                // A program reference is consulted only when no candidate name matched, so
                // `started` marks a claim made by agent alone.
                const bool started = !named && references && pairwise::referencesApplication(*references, application.path);
                if (!named && !started)
                    continue;
                const bool isApple = application.bundleIdentifier && isAppleIdentifier(*application.bundleIdentifier);
                // An entry naming something of Apple's is never given to an application whose
                // identifier is not Apple's, or that has no identifier; such matches are dropped
                // but counted.
                if (namesApple && !isApple) {
                    keptFromNonApple = true;
                    continue;
                }
                claimants.push_back(&application);
                // Overwritten by each claimant, but read only when exactly one claimed the entry,
                // where it tells how that one did.
                byAgent = started;
            }
            // Counted once per entry, however many non-Apple applications were turned away.
            result.keptFromNonApple += keptFromNonApple ? 1 : 0;
            if (claimants.empty()) {
                ++result.unclaimed;
            } else if (claimants.size() > 1) {
                // A contested entry goes to no application.
                ++result.contested;
            } else {
                ++result.claimedOnce;
                result.byLaunchAgentOnly += byAgent ? 1 : 0;
                result.association.relatedPaths[claimants.front()->path].insert(path);
            }
        }
    }
    return result;
}

} // namespace sw::test
