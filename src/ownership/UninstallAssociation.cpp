// Finding the files that belong to each installed application.
#include "ownership/UninstallAssociation.h"

#include "ownership/NameSets.h"
#include "ownership/TeamPrefix.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

#include <algorithm>
#include <optional>

namespace sw {

namespace {

using Mode = FileSystemScanner::AssociationMatchMode;

const QString metadataIdentifierKey = QStringLiteral("MCMMetadataIdentifier");

// The Setapp host application's own files, lower-cased; they are never given to another application.
const QStringList& setappHostPaths()
{
    static const QStringList paths{
        QStringLiteral("/applications/setapp/setapp.app"), QStringLiteral("/library/application support/setapp"),
        QStringLiteral("/library/caches/setapp"),          QStringLiteral("/library/logs/setapp"),
        QStringLiteral("/library/launchagents/com.setapp."), QStringLiteral("/library/containers/com.setapp."),
    };
    return paths;
}

std::vector<UserDataLocation> buildUserDataLocations()
{
    const auto fuzzy = [](const char* folder, bool byName) {
        return UserDataLocation{QString::fromUtf8(folder), byName, false, false, Mode::fuzzyIdentifier};
    };
    const auto launchAgents = [](const char* folder) {
        return UserDataLocation{QString::fromUtf8(folder), false, false, true, Mode::fuzzyIdentifier};
    };
    const auto exact = [](const char* folder, bool containerMetadata, Mode mode) {
        return UserDataLocation{QString::fromUtf8(folder), false, containerMetadata, false, mode};
    };
    return {
        fuzzy("~/Library/Application Support", true),
        fuzzy("~/Library/Caches", true),
        fuzzy("~/Library/Logs", true),
        fuzzy("~/Library/Preferences", false),
        fuzzy("~/Library/Preferences/ByHost", false),
        fuzzy("~/Library/Saved Application State", false),
        fuzzy("~/Library/WebKit", false),
        fuzzy("~/Library/HTTPStorages", false),
        fuzzy("~/Library/Cookies", false),
        exact("~/Library/Containers", true, Mode::exactBundleIdentifier),
        exact("~/Library/Group Containers", true, Mode::exactApplicationGroup),
        exact("~/Library/Application Scripts", false, Mode::exactBundleIdentifier),
        fuzzy("~/Library/Services", true),
        fuzzy("~/Library/Internet Plug-Ins", true),
        launchAgents("~/Library/LaunchAgents"),
        launchAgents("/Library/LaunchAgents"),
    };
}

// --- Matching one name against one application ---

// An identifier that may claim names by prefix, suffix or containment: one as short or as
// unstructured as "com" would otherwise claim every "com.*" entry.
bool isSpecificIdentifier(const QString& identifier)
{
    return identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts).size() >= 2 && characterCount(identifier) >= 4;
}

// Whether `name` holds `identifier` as a whole "."-separated run: "I.…", "….I" or "….I.…".
bool holdsIdentifierRun(QStringView name, QStringView identifier)
{
    const qsizetype length = identifier.size();
    if (name.size() <= length)
        return false;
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

bool matchesIdentifierFuzzily(const QString& name, const TextSet& identifiers)
{
    return std::any_of(identifiers.begin(), identifiers.end(), [&](const QString& identifier) {
        return name == identifier || (isSpecificIdentifier(identifier) && holdsIdentifierRun(name, identifier));
    });
}

bool matchesApplicationName(const QString& name, const TextSet& matchingNames)
{
    const QString normalized = normalizedName(name);
    return characterCount(normalized) >= 4 && matchingNames.count(normalized) > 0;
}

// Whether the lower-cased candidate name claims `application` by the location's mode.
bool candidateMatches(const QString& name, const InstalledApplication& application, const UserDataLocation& location)
{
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

// --- Launch agents ---

// The programs a launch agent property list names: "Program", then every "ProgramArguments".
// Absent when the path is no ".plist" or the file cannot be read as a dictionary.
std::optional<QStringList> launchAgentReferences(const QString& plistPath)
{
    if (!plistPath.toLower().endsWith(QLatin1String(".plist")))
        return std::nullopt;
    const std::optional<QVariant> parsed = readPropertyList(plistPath);
    const std::optional<QVariantMap> agent = parsed ? asDictionary(*parsed) : std::nullopt;
    if (!agent)
        return std::nullopt;
    QStringList references;
    if (const std::optional<QString> program = plistString(*agent, QStringLiteral("Program")))
        references.append(*program);
    if (const std::optional<QStringList> arguments = plistStringList(*agent, QStringLiteral("ProgramArguments")))
        references.append(*arguments);
    return references;
}

bool referencesApplication(const QStringList& references, QString applicationPath)
{
    if (applicationPath.endsWith(QLatin1Char('/')))
        applicationPath.chop(1);
    // An empty path would make every absolute program "lie below" it.
    if (applicationPath.isEmpty())
        return false;
    const QString below = applicationPath + QLatin1Char('/');
    const QString contents = applicationPath + QStringLiteral("/Contents/");
    return std::any_of(references.begin(), references.end(), [&](const QString& reference) {
        return reference == applicationPath || reference.startsWith(below) || reference.contains(contents);
    });
}

// A launch agent's references, read on first need and then kept: one read per entry, however
// many applications are tested against it.
class LazyLaunchAgent {
public:
    explicit LazyLaunchAgent(QString path) : m_path(std::move(path)) {}

    bool references(const QString& applicationPath)
    {
        if (!m_loaded) {
            m_references = launchAgentReferences(m_path);
            m_loaded = true;
        }
        return m_references && referencesApplication(*m_references, applicationPath);
    }

private:
    QString m_path;
    bool m_loaded = false;
    std::optional<QStringList> m_references;
};

// --- One entry against every application ---

// The owner recorded in a container's metadata, if it can be read; a permission error raises
// `accessDenied`.
std::optional<QString> containerOwner(const QString& containerPath, bool& accessDenied)
{
    const QString metadataPath = appendingPathComponent(containerPath, QString::fromUtf8(containerMetadataFileName));
    const Result<QByteArray> data = Context::fileSystem().readFile(metadataPath, maxPropertyListBytes);
    if (!data) {
        accessDenied = accessDenied || isPermissionDenied(data.error());
        return std::nullopt;
    }
    const std::optional<QVariant> parsed = parsePropertyList(*data);
    const std::optional<QVariantMap> metadata = parsed ? asDictionary(*parsed) : std::nullopt;
    const std::optional<QString> owner = metadata ? plistString(*metadata, metadataIdentifierKey) : std::nullopt;
    if (!owner || owner->isEmpty())
        return std::nullopt;
    return owner;
}

// The names an entry is tested by, lower-cased, and whether one of them is Apple's.
struct EntryNames {
    QStringList candidates;
    bool namesApple = false;
};

EntryNames entryNames(const QString& name, const QString& path, const UserDataLocation& location,
                      bool& accessDenied)
{
    QStringList names{name};
    // Containers, group containers and script folders are named by whole identifiers: cutting at
    // the last "." would turn "TEAM.com.foo.shared" into another application's group.
    if (location.mode == Mode::fuzzyIdentifier)
        names.append(deletingPathExtension(name));
    if (location.readsContainerMetadata) {
        if (std::optional<QString> owner = containerOwner(path, accessDenied))
            names.append(*owner);
    }
    EntryNames entry;
    for (const QString& candidate : names) {
        entry.candidates.append(fullLowercase(candidate));
        entry.namesApple = entry.namesApple || isAppleIdentifier(candidate);
    }
    return entry;
}

// An application as the matching loop sees it, with what is worked out once per call.
struct Claimant {
    const InstalledApplication* application;
    bool isApple;
};

bool claims(const Claimant& claimant, const EntryNames& entry, const UserDataLocation& location,
            std::optional<LazyLaunchAgent>& launchAgent)
{
    // An application that is not Apple's never takes Apple's files, whatever it calls itself.
    if (entry.namesApple && !claimant.isApple)
        return false;
    const InstalledApplication& application = *claimant.application;
    const bool named = std::any_of(entry.candidates.begin(), entry.candidates.end(), [&](const QString& candidate) {
        return candidateMatches(candidate, application, location);
    });
    return named || (launchAgent && launchAgent->references(application.path));
}

// The one application that claims the entry, or none when none or several do.
const InstalledApplication* soleClaimant(const std::vector<Claimant>& claimants, const EntryNames& entry,
                                         const UserDataLocation& location, const QString& path)
{
    std::optional<LazyLaunchAgent> launchAgent;
    if (location.holdsLaunchAgents)
        launchAgent.emplace(path);
    const InstalledApplication* owner = nullptr;
    for (const Claimant& claimant : claimants) {
        if (!claims(claimant, entry, location, launchAgent))
            continue;
        if (owner)
            return nullptr;
        owner = claimant.application;
    }
    return owner;
}

std::vector<Claimant> makeClaimants(const std::vector<InstalledApplication>& applications)
{
    std::vector<Claimant> claimants;
    claimants.reserve(applications.size());
    for (const InstalledApplication& application : applications)
        claimants.push_back({&application, application.bundleIdentifier && isAppleIdentifier(*application.bundleIdentifier)});
    return claimants;
}

void associateLocation(const UserDataLocation& location, const std::vector<Claimant>& claimants,
                       UserDataAssociation& result)
{
    const QString folder = expandTilde(location.folder);
    const Result<QStringList> names = Context::fileSystem().listDirectory(folder);
    if (!names) {
        result.accessDenied = result.accessDenied || isPermissionDenied(names.error());
        return;
    }
    for (const QString& name : *names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = appendingPathComponent(folder, name);
        if (isSetappSupportPath(path))
            continue;
        const EntryNames entry = entryNames(name, path, location, result.accessDenied);
        if (const InstalledApplication* owner = soleClaimant(claimants, entry, location, path))
            result.relatedPaths[owner->path].insert(path);
    }
}

} // namespace

const std::vector<UserDataLocation>& userDataLocations()
{
    static const std::vector<UserDataLocation> locations = buildUserDataLocations();
    return locations;
}

bool isSetappSupportPath(const QString& path)
{
    const QString lowercased = path.toLower();
    return std::any_of(setappHostPaths().begin(), setappHostPaths().end(),
                       [&](const QString& hostPath) { return lowercased.contains(hostPath); });
}

bool launchAgentReferencesApplication(const QString& plistPath, const QString& applicationPath)
{
    const std::optional<QStringList> references = launchAgentReferences(plistPath);
    return references && referencesApplication(*references, applicationPath);
}

UserDataAssociation associateUserData(const std::vector<InstalledApplication>& applications)
{
    const std::vector<Claimant> claimants = makeClaimants(applications);
    UserDataAssociation result;
    for (const UserDataLocation& location : userDataLocations())
        associateLocation(location, claimants, result);
    return result;
}

// --- Apple's identifiers ---

namespace {

// Whether a lower-cased text is "com.apple" or begins with one of Apple's own prefixes.
bool isAppleIdentifierHead(const QString& lowercased)
{
    static const QStringList prefixes{QStringLiteral("com.apple."), QStringLiteral("apple."),
                                      QStringLiteral("groups.com.apple."), QStringLiteral("group.com.apple.")};
    return lowercased == QLatin1String("com.apple")
           || std::any_of(prefixes.begin(), prefixes.end(),
                          [&](const QString& prefix) { return lowercased.startsWith(prefix); });
}

} // namespace

bool isAppleIdentifier(const QString& text)
{
    const QString lowercased = fullLowercase(text);
    if (isAppleIdentifierHead(lowercased) || lowercased.contains(QLatin1String(".com.apple."))
        || lowercased.endsWith(QLatin1String(".com.apple")))
        return true;
    qsizetype start = 0;
    while (start < lowercased.size() && lowercased.at(start) == QLatin1Char('.'))
        ++start;
    const qsizetype dot = lowercased.indexOf(QLatin1Char('.'), start);
    if (dot < 0 || dot + 1 == lowercased.size())
        return false;
    return isTeamPrefix(lowercased.mid(start, dot - start)) && isAppleIdentifierHead(lowercased.mid(dot + 1));
}

} // namespace sw
