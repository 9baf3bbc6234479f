/*
 * Decides which launch agents, system extensions and group-style identifiers belong to no known
 * owner. An identifier is widened into owner candidates by stripping a team prefix and a "group."
 * or "groups." prefix. A candidate is owned when it is an Apple identifier, starts with the
 * program's own prefix, or matches an installed application, installed tool or system component.
 * Launch agents are judged by their label and then by the program their plist starts, resolved
 * through shell and launcher wrappers; system extensions are read from the system database one
 * record at a time. Files are read through Context's file system, and permission failures are
 * reported apart from other failures.
 */
#include "rules/ExtensionOwnership.h"

#include "ownership/UninstallAssociation.h"

#include "ownership/InstalledToolIndex.h"
#include "ownership/NameSets.h"
#include "ownership/SystemComponentIndex.h"
#include "ownership/TeamPrefix.h"
#include "platform/BundleInfo.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

#include <algorithm>

namespace sw {

namespace {

// Both prefixes are compared against the lower-cased identifier. "groups." never starts with
// "group.", so the order of the two tests does not change the result.
const QString groupPrefix = QStringLiteral("group.");
const QString groupsPrefix = QStringLiteral("groups.");


bool startsWithAnyOf(const QString& text, const QStringList& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& prefix) { return text.startsWith(prefix); });
}

// `identifier` without a leading "group." or "groups." (compared lower-cased), if it has one.
std::optional<QString> withoutGroupPrefix(const QString& identifier)
{
    const QString lowercased = fullLowercase(identifier);
    // Both prefixes are ASCII, and only ASCII letters lower-case to these letters, so the prefix
    // has the same length in the identifier as in its lower-cased form.
    if (lowercased.startsWith(groupPrefix))
        return identifier.mid(groupPrefix.size());
    if (lowercased.startsWith(groupsPrefix))
        return identifier.mid(groupsPrefix.size());
    return std::nullopt;
}

bool isOwnedCandidate(const QString& candidate, const ApplicationNameMatcher& installedNames)
{
    const NameForms forms = nameForms(candidate);
    // Any one test claims the candidate: an Apple identifier, the program's own bundle-identifier
    // prefix (matched lower-cased), an installed application by lower-cased or normalized form, or
    // an entry of the shared tool or system component indexes.
    return isAppleIdentifier(candidate) || forms.lowercased.startsWith(QLatin1String(ownBundleIdentifierPrefix))
           || isOwnedByInstalledApplication(candidate, forms.lowercased, forms.normalized, installedNames)
           || InstalledToolIndex::shared().contains(candidate) || SystemComponentIndex::shared().contains(candidate);
}

// The shells among the launchers: their "-c" option takes a command text, not a program path.
bool isShell(const QString& launcher)
{
    // Only env and open count as non-shells, so this holds for each other launcher in
    // launcherExecutables.
    return launcher != QLatin1String("/usr/bin/env") && launcher != QLatin1String("/usr/bin/open");
}

// A single-dash option cluster that includes "c" ("-c", "-lc"): the next word is a command text.
bool isCommandOption(const QString& argument)
{
    // Long options such as "--command" are excluded; any single-dash word containing a "c" counts,
    // as "-lc" or "-ic" do.
    return argument.startsWith(QLatin1Char('-')) && !argument.startsWith(QLatin1String("--"))
           && argument.contains(QLatin1Char('c'));
}

// Whether a shell command text is exactly one absolute path, with nothing the shell would read as
// a word break, a quote, an expansion or another command.
bool isSinglePathCommand(const QString& command)
{
    // Any whitespace or any of these characters rejects the command: "/opt/x/run" passes, while
    // "/opt/x/run --flag" and "/opt/$X/run" fail.
    static const QString shellSyntax = QStringLiteral(";&|<>()$`\\\"'*?[]{}");
    if (!command.startsWith(QLatin1Char('/')))
        return false;
    return std::none_of(command.begin(), command.end(),
                        [](QChar c) { return c.isSpace() || shellSyntax.contains(c); });
}

// The program a launcher starts: its first later argument that is a path; the launcher itself
// when there is none. After a shell's "-c" option the next word is a command text instead, which
// counts only when it is one path; otherwise the program cannot be told and is absent.
std::optional<QString> launchedProgram(const QString& launcher, const QStringList& arguments)
{
    bool commandTextFollows = false;
    // Starts at 1 because entry 0 is the launcher. ["/bin/sh", "-c", "/opt/x/run"] gives
    // "/opt/x/run"; ["/bin/sh", "-c", "cd /opt && run"] gives absent; ["/usr/bin/env", "node",
    // "/opt/x/app.js"] passes over "node" and gives "/opt/x/app.js"; ["/usr/bin/open", "-a",
    // "Foo"] finds no path and gives "/usr/bin/open".
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith(QLatin1Char('-'))) {
            // Once set, the flag stays set over further options, so with "-l" followed by "-c" the
            // next plain word is still read as a command text.
            commandTextFollows = commandTextFollows || (isShell(launcher) && isCommandOption(argument));
            continue;
        }
        if (commandTextFollows) {
            const QString command = expandTilde(argument);
            return isSinglePathCommand(command) ? std::optional<QString>(command) : std::nullopt;
        }
        // Words that are neither options nor paths, such as a program name after env, are passed
        // over.
        if (argument.startsWith(QLatin1Char('/')) || argument.startsWith(QLatin1Char('~')))
            return expandTilde(argument);
    }
    return launcher;
}

// Rejects any result that does not begin with "/", including one still relative after tilde
// expansion.
std::optional<QString> absoluteProgram(const std::optional<QString>& program)
{
    if (!program || !program->startsWith(QLatin1Char('/')))
        return std::nullopt;
    return program;
}

// The database's top-level list of extension records; empty when it has another shape.
QVariantList extensionRecords(const QByteArray& database)
{
    const std::optional<QVariant> parsed = parsePropertyList(database);
    const std::optional<QVariantMap> top = parsed ? asDictionary(*parsed) : std::nullopt;
    // A database that does not parse, whose top level is not a dictionary, or that lacks an
    // "extensions" array yields no records.
    if (!top)
        return {};
    return plistArray(*top, QStringLiteral("extensions")).value_or(QVariantList{});
}

std::optional<QString> nonEmptyString(const QVariantMap& dictionary, const QString& key)
{
    // Empty strings count as missing, so the callers' value_or fallbacks apply to them as well.
    std::optional<QString> value = plistString(dictionary, key);
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

// Whether the extension of one database record is orphaned; absent when the record is skipped.
std::optional<OrphanedSystemExtension> orphanedExtension(const QVariantMap& record,
                                                         const ApplicationNameMatcher& installedNames)
{
    const std::optional<QString> uniqueIdentifier = nonEmptyString(record, QStringLiteral("uniqueID"));
    // The unique identifier becomes a folder name below "/Library/SystemExtensions": anything but a
    // UUID ("../..") could name another folder.
    if (!uniqueIdentifier || !isUUIDString(*uniqueIdentifier))
        return std::nullopt;
    // Falls back to the unique identifier, which is a UUID at this point, so the next test always
    // skips a record without an identifier of its own.
    const QString identifier = nonEmptyString(record, QStringLiteral("identifier")).value_or(*uniqueIdentifier);
    if (isUUIDString(identifier) || isAppleGroupIdentifier(identifier))
        return std::nullopt;
    // With an origin path, the record is judged by where its code came from; only without one is
    // the identifier checked against known owners. extensionLeftovers applies its own claim test
    // afterwards either way.
    if (const std::optional<QString> origin = nonEmptyString(record, QStringLiteral("originPath"))) {
        if (isSystemPath(*origin) || isInsideExistingApplication(*origin) || isAppleSignedCode(*origin))
            return std::nullopt;
    } else if (isGroupOwnedByKnownOwner(identifier, installedNames)) {
        return std::nullopt;
    }
    return OrphanedSystemExtension{*uniqueIdentifier, identifier};
}

} // namespace

const QSet<QString>& launcherExecutables()
{
    // Matched by exact expanded path only: a launcher at any other path, such as
    // "/usr/local/bin/bash", is judged as the program itself.
    static const QSet<QString> launchers{QStringLiteral("/bin/sh"),   QStringLiteral("/bin/bash"),
                                         QStringLiteral("/bin/zsh"),  QStringLiteral("/bin/csh"),
                                         QStringLiteral("/bin/tcsh"), QStringLiteral("/usr/bin/env"),
                                         QStringLiteral("/usr/bin/open")};
    return launchers;
}

const QStringList& systemPathPrefixes()
{
    // Prefix matches are case-sensitive and include the trailing slash, so "/bin/" matches
    // "/bin/ls" but not "/binaries/x".
    static const QStringList prefixes{
        QStringLiteral("/System/"),  QStringLiteral("/System/Cryptexes/"), QStringLiteral("/Library/Apple/"),
        QStringLiteral("/usr/libexec/"), QStringLiteral("/usr/sbin/"),     QStringLiteral("/usr/bin/"),
        QStringLiteral("/bin/"),     QStringLiteral("/sbin/"),             QStringLiteral("/private/var/db/")};
    return prefixes;
}

bool isUUIDString(const QString& text)
{
    // Exactly five dash-separated pieces of 8, 4, 4, 4 and 12 hex digits, in either case. "../.."
    // splits into one piece and fails.
    static constexpr qsizetype pieceLengths[] = {8, 4, 4, 4, 12};
    const QStringList pieces = text.split(QLatin1Char('-'), Qt::KeepEmptyParts);
    if (pieces.size() != 5)
        return false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i).size() != pieceLengths[i])
            return false;
    }
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
               || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

QStringList groupOwnerCandidates(const QString& identifier)
{
    // The full identifier always comes first. With a team prefix, "<team>.group.com.example.app"
    // yields itself, "group.com.example.app" and "com.example.app"; without one,
    // "group.com.example" yields itself and "com.example".
    QStringList candidates{identifier};
    QString owner = identifier;
    const QStringList pieces = identifier.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() >= 2 && isTeamPrefix(pieces.first())) {
        owner = pieces.mid(1).join(QLatin1Char('.'));
        candidates.append(owner);
    }
    // The group prefix is stripped from the identifier that remains after any team prefix is
    // removed, never from both forms.
    if (const std::optional<QString> withoutGroup = withoutGroupPrefix(owner))
        candidates.append(*withoutGroup);
    return candidates;
}


bool isAppleGroupIdentifier(const QString& identifier)
{
    const QStringList candidates = groupOwnerCandidates(identifier);
    return std::any_of(candidates.begin(), candidates.end(), isAppleIdentifier);
}

bool isGroupOwnedByKnownOwner(const QString& identifier, const ApplicationNameMatcher& installedNames)
{
    const QStringList candidates = groupOwnerCandidates(identifier);
    return std::any_of(candidates.begin(), candidates.end(),
                       [&](const QString& candidate) { return isOwnedCandidate(candidate, installedNames); });
}

// True when the code at `path` satisfies the Apple anchor requirement, as Context's code-signing
// service reports it.
bool isAppleSignedCode(const QString& path)
{
    return Context::codeSigning().satisfiesAnchorApple(path);
}

bool isSystemPath(const QString& path)
{
    return startsWithAnyOf(path, systemPathPrefixes());
}

bool isInsideExistingApplication(const QString& path)
{
    QString current = path;
    // Walks up from `path` and answers at the innermost ".app" component:
    // "/Applications/Foo.app/Contents/Library/X.systemextension" counts as inside an existing
    // application exactly when "/Applications/Foo.app" exists. The parent == current test stops at
    // a path that cannot be shortened further.
    while (!current.isEmpty() && current != QLatin1String("/")) {
        if (fullLowercase(pathExtension(current)) == QLatin1String("app"))
            return Context::fileSystem().fileExists(current);
        const QString parent = deletingLastPathComponent(current);
        if (parent == current)
            break;
        current = parent;
    }
    return false;
}

std::optional<QString> bundleIdentifierOfBundle(const QString& path)
{
    if (const std::optional<QString> identifier = bundleIdentifier(path); identifier && !identifier->isEmpty())
        return identifier;
    // A bundle whose Info.plist names an empty identifier may still carry one in Contents.
    const std::optional<QVariantMap> info = bundleInfoDictionary(path);
    return info ? nonEmptyString(*info, QStringLiteral("CFBundleIdentifier")) : std::nullopt;
}

ContainerMetadataLookup containerMetadataIdentifier(const QString& containerName)
{
    using Outcome = ContainerMetadataLookup::Outcome;
    const QString container = expandTilde(QStringLiteral("~/Library/Containers/") + containerName);
    const FileSystem& fs = Context::fileSystem();
    bool isDirectory = false;
    // A container that is missing, or that is not a folder, is reported as absent rather than
    // denied.
    if (!fs.fileExists(container, &isDirectory) || !isDirectory)
        return {Outcome::absent, {}};
    const Result<QByteArray> data =
        fs.readFile(appendingPathComponent(container, QString::fromLatin1(containerMetadataFileName)), maxPropertyListBytes);
    // Only a permission error counts as denied; any other read failure, and an unparsable file or
    // missing identifier below, is reported as absent.
    if (!data)
        return {isPermissionDenied(data.error()) ? Outcome::denied : Outcome::absent, {}};
    const std::optional<QVariant> metadata = parsePropertyList(*data);
    const std::optional<QVariantMap> dictionary = metadata ? asDictionary(*metadata) : std::nullopt;
    const std::optional<QString> identifier =
        dictionary ? nonEmptyString(*dictionary, QStringLiteral("MCMMetadataIdentifier")) : std::nullopt;
    if (!identifier)
        return {Outcome::absent, {}};
    return {Outcome::found, *identifier};
}

std::optional<QString> launchdProgramPath(const QVariantMap& agent)
{
    // A non-empty "Program" key wins over "ProgramArguments", and it must be absolute after tilde
    // expansion.
    if (const std::optional<QString> program = nonEmptyString(agent, QStringLiteral("Program")))
        return absoluteProgram(expandTilde(*program));
    const std::optional<QStringList> arguments = plistStringList(agent, QStringLiteral("ProgramArguments"));
    if (!arguments || arguments->isEmpty() || arguments->first().isEmpty())
        return std::nullopt;
    const QString first = expandTilde(arguments->first());
    // A first argument that is not a known launcher is the program itself; otherwise the launched
    // program is looked for among the later arguments.
    if (!launcherExecutables().contains(first))
        return absoluteProgram(first);
    return absoluteProgram(launchedProgram(first, *arguments));
}

std::optional<OrphanedLaunchAgent> orphanedLaunchAgent(const QString& path,
                                                       const ApplicationNameMatcher& installedNames)
{
    const std::optional<QVariant> parsed = readPropertyList(path);
    const std::optional<QVariantMap> agent = parsed ? asDictionary(*parsed) : std::nullopt;
    if (!agent)
        return std::nullopt;
    // Without a label, the plist's path minus its extension stands in, so the ownership test still
    // has something to check.
    const QString label = nonEmptyString(*agent, QStringLiteral("Label")).value_or(deletingPathExtension(path));
    // The label is checked before the program is resolved, so an agent with an owned label is
    // never offered, whatever its program.
    if (isGroupOwnedByKnownOwner(label, installedNames))
        return std::nullopt;
    const std::optional<QString> program = launchdProgramPath(*agent);
    // An agent is orphaned only when its program resolves to an absolute path outside the system
    // prefixes that is not Apple-signed and no longer exists.
    if (!program || isSystemPath(*program) || isAppleSignedCode(*program) || Context::fileSystem().fileExists(*program))
        return std::nullopt;
    return OrphanedLaunchAgent{label, *program};
}

OrphanedSystemExtensions orphanedSystemExtensions(const ApplicationNameMatcher& installedNames)
{
    OrphanedSystemExtensions result;
    const Result<QByteArray> database =
        Context::fileSystem().readFile(QString::fromLatin1(systemExtensionDatabasePath), maxPropertyListBytes);
    if (!database) {
        // Only a permission error marks the database unavailable; a missing or otherwise
        // unreadable file yields no extensions and leaves the flag false.
        result.unavailable = isPermissionDenied(database.error());
        return result;
    }
    for (const QVariant& element : extensionRecords(*database)) {
        const std::optional<QVariantMap> record = asDictionary(element);
        // Records that are not dictionaries are skipped one at a time, and the rest of the list is
        // still read.
        if (!record)
            continue;
        if (std::optional<OrphanedSystemExtension> orphan = orphanedExtension(*record, installedNames))
            result.extensions.push_back(std::move(*orphan));
    }
    return result;
}

} // namespace sw
