// Finding the files that belong to each installed application.
#include "ownership/UninstallAssociation.h"

#include "ownership/NameSets.h"
#include "ownership/TeamPrefix.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

#include <QVarLengthArray>

#include <algorithm>
#include <optional>
#include <unordered_map>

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

// --- The applications, indexed by what claims an entry ---

// An identifier that may claim names by prefix, suffix or containment: one as short or as
// unstructured as "com" would otherwise claim every "com.*" entry.
bool isSpecificIdentifier(const QString& identifier)
{
    return identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts).size() >= 2 && characterCount(identifier) >= 4;
}

// Calls `visit` with every run R of `name` that the name holds as a whole "."-separated run:
// the name is "R.…", "….R" or "….R.…" (never the whole name). Runs are views into `name`; the
// same text may come more than once.
template <typename Visit>
void forEachIdentifierRun(QStringView name, const Visit& visit)
{
    QVarLengthArray<qsizetype, 16> dots;
    for (qsizetype at = 0; at < name.size(); ++at) {
        if (name.at(at) == QLatin1Char('.'))
            dots.push_back(at);
    }
    // A run starts at the beginning or after a "."; it ends before a "." or, when it starts after
    // one, at the end.
    const auto fromStart = [&](qsizetype start) {
        for (const qsizetype dot : dots) {
            if (dot >= start)
                visit(name.sliced(start, dot - start));
        }
        if (start > 0)
            visit(name.sliced(start));
    };
    if (dots.empty())
        return;
    fromStart(0);
    for (const qsizetype dot : dots)
        fromStart(dot + 1);
}

struct ViewHash {
    std::size_t operator()(QStringView text) const noexcept { return qHash(text); }
};

// Texts to the applications (their positions in the list given) that hold them. The keys are
// views into the applications' own texts, which outlive the index.
class TextIndex {
public:
    void add(QStringView key, std::size_t application)
    {
        std::vector<std::size_t>& holders = m_holders[key];
        // Each application once per key, however often it holds the text.
        if (holders.empty() || holders.back() != application)
            holders.push_back(application);
        if (std::size_t(key.size()) >= m_lengths.size())
            m_lengths.resize(std::size_t(key.size()) + 1, false);
        m_lengths[std::size_t(key.size())] = true;
    }

    // Whether some key is `length` code units long: a cheap test before a look-up.
    bool hasKeyOfLength(qsizetype length) const
    {
        return std::size_t(length) < m_lengths.size() && m_lengths[std::size_t(length)];
    }

    const std::vector<std::size_t>* find(QStringView key) const
    {
        if (!hasKeyOfLength(key.size()))
            return nullptr;
        const auto found = m_holders.find(key);
        return found == m_holders.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<QStringView, std::vector<std::size_t>, ViewHash> m_holders;
    std::vector<bool> m_lengths;
};

// What an entry is looked up in, built once per association from the applications: each of their
// values is worked out once, each entry's once, and an entry meets only the applications that
// hold one of its names instead of every application.
struct ClaimIndex {
    // `relatedIdentifiers`: the exact modes, and a fuzzy name equal to an identifier.
    TextIndex identifiers;
    // The specific members of `relatedIdentifiers`: a fuzzy name holding one as a "."-bounded run.
    TextIndex specificIdentifiers;
    // `applicationGroups`.
    TextIndex groups;
    // `matchingNames`: a fuzzy name's normalized form, on rows that match by name.
    TextIndex names;
    // The applications' paths without one trailing "/" (none when that leaves nothing): the
    // programs of launch agents.
    TextIndex paths;
    // Whether each application's own bundle identifier is Apple's.
    std::vector<bool> isApple;
    std::size_t appleCount = 0;

    explicit ClaimIndex(const std::vector<InstalledApplication>& applications)
    {
        isApple.reserve(applications.size());
        for (std::size_t position = 0; position < applications.size(); ++position) {
            const InstalledApplication& application = applications[position];
            for (const QString& identifier : application.relatedIdentifiers) {
                identifiers.add(identifier, position);
                if (isSpecificIdentifier(identifier))
                    specificIdentifiers.add(identifier, position);
            }
            for (const QString& group : application.applicationGroups)
                groups.add(group, position);
            for (const QString& name : application.matchingNames)
                names.add(name, position);
            QStringView path = application.path;
            if (path.endsWith(QLatin1Char('/')))
                path.chop(1);
            // An empty path would make every absolute program "lie below" it.
            if (!path.isEmpty())
                paths.add(path, position);
            const bool apple = application.bundleIdentifier && isAppleIdentifier(*application.bundleIdentifier);
            isApple.push_back(apple);
            appleCount += apple ? 1 : 0;
        }
    }
};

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

// --- One entry ---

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

// The applications that claim one entry, each once; an application that is not Apple's is left
// out of an entry that names something of Apple's. Counting stops mattering at two.
class Claimants {
public:
    Claimants(const ClaimIndex& index, bool namesApple, std::vector<unsigned>& marks, unsigned stamp)
        : m_index(index), m_namesApple(namesApple), m_marks(marks), m_stamp(stamp)
    {
    }

    void add(const std::vector<std::size_t>* holders)
    {
        if (!holders)
            return;
        for (const std::size_t position : *holders) {
            // An application that is not Apple's never takes Apple's files, whatever it calls itself.
            if ((m_namesApple && !m_index.isApple[position]) || m_marks[position] == m_stamp)
                continue;
            m_marks[position] = m_stamp;
            m_owner = position;
            ++m_count;
        }
    }

    bool hasSeveral() const { return m_count > 1; }
    // Whether some application that may claim the entry has not claimed it yet.
    bool leavesSomeApplication() const
    {
        return m_count < (m_namesApple ? m_index.appleCount : m_index.isApple.size());
    }
    // The one claimant; absent when none or several claim.
    std::optional<std::size_t> sole() const { return m_count == 1 ? std::optional(m_owner) : std::nullopt; }

private:
    const ClaimIndex& m_index;
    const bool m_namesApple;
    std::vector<unsigned>& m_marks;
    const unsigned m_stamp;
    std::size_t m_count = 0;
    std::size_t m_owner = 0;
};

// The applications that the lower-cased candidate name claims by the location's mode.
void addNameClaimants(const QString& name, const ClaimIndex& index, const UserDataLocation& location,
                      Claimants& claimants)
{
    switch (location.mode) {
    case Mode::fuzzyIdentifier:
        claimants.add(index.identifiers.find(name));
        forEachIdentifierRun(name, [&](QStringView run) { claimants.add(index.specificIdentifiers.find(run)); });
        if (location.matchesByName) {
            const QString normalized = normalizedName(name);
            const std::vector<std::size_t>* holders = index.names.find(normalized);
            if (holders && characterCount(normalized) >= 4)
                claimants.add(holders);
        }
        return;
    case Mode::exactBundleIdentifier:
        claimants.add(index.identifiers.find(name));
        return;
    case Mode::exactApplicationGroup:
        claimants.add(index.groups.find(name));
        return;
    }
}

// The applications a launch agent starts: a program equal to an application's path, below it
// (the path followed by "/"), or holding the path followed by "/Contents/".
void addLaunchAgentClaimants(const QStringList& references, const ClaimIndex& index, Claimants& claimants)
{
    static const QString contents = QStringLiteral("/Contents/");
    for (const QString& reference : references) {
        claimants.add(index.paths.find(reference));
        for (qsizetype at = 1; at < reference.size(); ++at) {
            if (reference.at(at) == QLatin1Char('/'))
                claimants.add(index.paths.find(QStringView(reference).first(at)));
        }
        for (qsizetype at = reference.indexOf(contents); at >= 0; at = reference.indexOf(contents, at + 1)) {
            for (qsizetype start = 0; start < at; ++start) {
                if (index.paths.hasKeyOfLength(at - start))
                    claimants.add(index.paths.find(QStringView(reference).sliced(start, at - start)));
            }
        }
    }
}

// The one application that claims the entry, or none when none or several do.
std::optional<std::size_t> soleClaimant(const ClaimIndex& index, const EntryNames& entry,
                                        const UserDataLocation& location, const QString& path,
                                        std::vector<unsigned>& marks, unsigned stamp)
{
    Claimants claimants(index, entry.namesApple, marks, stamp);
    for (const QString& candidate : entry.candidates) {
        // Two claimants settle it: the entry is nobody's.
        if (claimants.hasSeveral())
            return std::nullopt;
        addNameClaimants(candidate, index, location, claimants);
    }
    // The agent's file is read only when it could still decide something.
    if (location.holdsLaunchAgents && !claimants.hasSeveral() && claimants.leavesSomeApplication()) {
        if (const std::optional<QStringList> references = launchAgentReferences(path))
            addLaunchAgentClaimants(*references, index, claimants);
    }
    return claimants.sole();
}

void associateLocation(const UserDataLocation& location, const std::vector<InstalledApplication>& applications,
                       const ClaimIndex& index, UserDataAssociation& result)
{
    const QString folder = expandTilde(location.folder);
    const Result<QStringList> names = Context::fileSystem().listDirectory(folder);
    if (!names) {
        result.accessDenied = result.accessDenied || isPermissionDenied(names.error());
        return;
    }
    // marks[i] == stamp: application i claims the entry at hand (a fresh stamp per entry).
    std::vector<unsigned> marks(applications.size(), 0);
    unsigned stamp = 0;
    for (const QString& name : *names) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = appendingPathComponent(folder, name);
        if (isSetappSupportPath(path))
            continue;
        const EntryNames entry = entryNames(name, path, location, result.accessDenied);
        if (++stamp == 0) {
            std::fill(marks.begin(), marks.end(), 0);
            stamp = 1;
        }
        if (const std::optional<std::size_t> owner = soleClaimant(index, entry, location, path, marks, stamp))
            result.relatedPaths[applications[*owner].path].insert(path);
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
    const ClaimIndex index(applications);
    UserDataAssociation result;
    for (const UserDataLocation& location : userDataLocations())
        associateLocation(location, applications, index, result);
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
    // Any ten characters before an Apple name count, not only a team prefix's letters and numbers:
    // the wider test is the safer one here, since an Apple identifier is never offered for removal.
    constexpr std::size_t prefixCharacters = 10;
    return userPerceivedCharacters(QStringView(lowercased).mid(start, dot - start)).size() == prefixCharacters
           && isAppleIdentifierHead(lowercased.mid(dot + 1));
}

} // namespace sw
