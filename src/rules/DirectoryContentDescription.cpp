#include "rules/DirectoryContentDescription.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/TeamPrefix.h"

#include "platform/BundleInfo.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "scan/SharedTexts.h"
#include "scan/Sizes.h"
#include "scan/TextSplitting.h"

#include <QCoreApplication>

#include <QHash>

#include <algorithm>

namespace sw {

namespace {

constexpr int maximumKindScore = 24;
constexpr int ownNameDepth = 4;
constexpr int deepestSampledLevel = 6;
constexpr int maximumSampledEntries = 256;

// How an entry name hits a kind: a shared word, a suffix, or a fragment anywhere in the name.
struct KindTest {
    int weight;
    QSet<QString> words;
    QStringList suffixes;
    QStringList fragments;
};

QSet<QString> wordSet(std::initializer_list<const char*> words)
{
    QSet<QString> set;
    for (const char* word : words)
        set.insert(QString::fromUtf8(word));
    return set;
}

QStringList textList(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// Indexed like allDirectoryContentKinds. Built once; read-only afterwards, so threads share it.
const PerDirectoryContentKind<KindTest>& kindTests()
{
    static const PerDirectoryContentKind<KindTest> tests{{
        {12,
         wordSet({"credential", "credentials", "license", "licenses", "licence", "licences", "keychain", "keystore",
                  "truststore", "secret", "secrets", "certificate", "certificates", "token", "tokens"}),
         textList({".pem", ".key", ".p12", ".pfx", ".cer", ".crt", ".mobileprovision"}),
         {}},
        {8,
         wordSet({"document", "documents", "project", "projects", "workspace", "workspaces", "session", "sessions",
                  "conversation", "conversations", "history", "histories", "profile", "profiles", "preset", "presets",
                  "template", "templates", "connection", "connections", "conn", "database", "databases", "bookmark",
                  "bookmarks", "myplaces", "inventory"}),
         textList({".fcpworkspace", ".sublime_session"}),
         {}},
        {10, {}, {}, textList({"nativemessaginghosts", "native-messaging-hosts"})},
        {6,
         wordSet({"crash", "crashes"}),
         {},
         textList({"crashreport", "crash-report", "crashpad", "kscrash", "bugsnag", "bugly", "sentry"})},
        {6,
         wordSet({"telemetry", "analytics"}),
         {},
         textList({"segment-events", "usage-statistics", "usage_statistics", "countly"})},
        {6, wordSet({"update", "updates", "updater", "installer"}), {}, {}},
        {6, wordSet({"log", "logs", "diagnostic", "diagnostics"}), textList({".log"}), {}},
        {6, wordSet({"cache", "caches", "cached", "temp", "tmp", "temporary", "thumbnail", "thumbnails"}), {}, {}},
        {5,
         wordSet({"config", "configs", "configuration", "settings", "setting", "preferences", "preference", "options",
                  "prefs", "pref"}),
         textList({".plist", ".ini"}),
         {}},
    }};
    return tests;
}

std::size_t indexOf(DirectoryContentKind kind)
{
    return static_cast<std::size_t>(kind);
}

// Finder and lock bookkeeping that says nothing about the content (compared lower-cased).
const QSet<QString>& ignoredNames()
{
    static const QSet<QString> names = wordSet({".ds_store", ".localized"});
    return names;
}

// Folder names that say nothing about their owner (compared lower-cased).
const QSet<QString>& genericFolderNames()
{
    static const QSet<QString> names = wordSet(
        {"data", "library", "contents", "application support", "containers", "group containers", "caches"});
    return names;
}

// The kinds an entry name hits, one bit per kind (bit i: the kind at position i in case order).
using KindMask = quint32;
static_assert(directoryContentKindCount <= 32);

// The tests of every kind, turned around so that a name is classified with a few lookups: which
// kinds each word, each suffix and each fragment stands for. Built once; read-only afterwards.
struct KindLookup {
    QHash<QString, KindMask> words;
    // Suffixes of the form ".ext" (no other dot), keyed by "ext": a name ends with one exactly when
    // the text after its last dot is that key.
    QHash<QString, KindMask> extensions;
    // Any other suffixes, tested one by one.
    std::vector<std::pair<QString, KindMask>> otherSuffixes;
    // Fragments by their first code unit when that is ASCII (where a hit can start), the others
    // apart.
    std::array<std::vector<std::pair<QString, KindMask>>, 128> asciiFragments;
    std::vector<std::pair<QString, KindMask>> otherFragments;
};

const KindLookup& kindLookup()
{
    static const KindLookup lookup = [] {
        KindLookup made;
        const auto& tests = kindTests();
        for (std::size_t index = 0; index < tests.size(); ++index) {
            const KindMask bit = KindMask(1) << index;
            for (const QString& word : tests[index].words)
                made.words[word] |= bit;
            for (const QString& suffix : tests[index].suffixes) {
                if (suffix.startsWith(QLatin1Char('.')) && suffix.lastIndexOf(QLatin1Char('.')) == 0)
                    made.extensions[suffix.mid(1)] |= bit;
                else
                    made.otherSuffixes.emplace_back(suffix, bit);
            }
            for (const QString& fragment : tests[index].fragments) {
                const char16_t first = fragment.front().unicode();
                (first < 128 ? made.asciiFragments[first] : made.otherFragments).emplace_back(fragment, bit);
            }
        }
        return made;
    }();
    return lookup;
}

// The view of `text` as a QString that borrows its buffer, for hash look-ups without a copy. Valid
// only while `text` is.
QString borrowed(QStringView text)
{
    return QString::fromRawData(reinterpret_cast<const QChar*>(text.utf16()), text.size());
}

bool isAsciiText(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
}

bool isAsciiLetterOrDigit(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The kinds whose words the lower-cased name holds (see wordTokens()).
KindMask wordKinds(const QString& lowercasedName)
{
    const KindLookup& lookup = kindLookup();
    KindMask kinds = 0;
    if (!isAsciiText(lowercasedName)) {
        for (const QString& word : wordTokens(lowercasedName))
            kinds |= lookup.words.value(word);
        return kinds;
    }
    // In ASCII text every character is one code unit, so the runs are those of letters and digits.
    const QStringView text(lowercasedName);
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && isAsciiLetterOrDigit(text[at].unicode()))
            continue;
        if (at > start)
            kinds |= lookup.words.value(borrowed(text.sliced(start, at - start)));
        start = at + 1;
    }
    return kinds;
}

// The kinds whose suffixes end the lower-cased name.
KindMask suffixKinds(const QString& lowercasedName)
{
    const KindLookup& lookup = kindLookup();
    KindMask kinds = 0;
    const qsizetype dot = lowercasedName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        kinds |= lookup.extensions.value(borrowed(QStringView(lowercasedName).sliced(dot + 1)));
    for (const auto& [suffix, bit] : lookup.otherSuffixes) {
        if (lowercasedName.endsWith(suffix))
            kinds |= bit;
    }
    return kinds;
}

// The kinds with a fragment anywhere in the lower-cased name.
KindMask fragmentKinds(const QString& lowercasedName)
{
    const KindLookup& lookup = kindLookup();
    KindMask kinds = 0;
    const QStringView text(lowercasedName);
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (unit >= 128)
            continue;
        for (const auto& [fragment, bit] : lookup.asciiFragments[unit]) {
            if (text.sliced(at).startsWith(fragment))
                kinds |= bit;
        }
    }
    for (const auto& [fragment, bit] : lookup.otherFragments) {
        if (lowercasedName.contains(fragment))
            kinds |= bit;
    }
    return kinds;
}

struct Sampling {
    DirectoryContentMatches matched;
    DirectoryContentScores scores{};
    int counted = 0;
};

// Classifies the entries of `folder` (already listed as `names`) and, depth first, what lies below
// them, the way a directory enumerator visits them: hidden entries included, links not followed,
// nothing deeper than level six, unreadable folders passed over. Whether the folder can be read
// whole is not told here: the sample sees a part only, and the walk that measures the folder
// visits every folder below it.
void sampleEntries(const QString& folder, const std::vector<DirectoryEntry>& entries, int depth, Sampling& sampling)
{
    const FileSystem& fs = Context::fileSystem();
    for (const DirectoryEntry& entry : entries) {
        // The program is ending: the note is wanted no more.
        if (sampling.counted >= maximumSampledEntries || workItemsCancelled())
            return;
        classifyDirectoryEntry(entry.name, depth, ignoredNames(), sampling.matched, sampling.scores);
        ++sampling.counted;
        if (depth >= deepestSampledLevel)
            continue;
        // An entry whose type cannot be read is tried as a folder; its listing then decides.
        if (entry.type != FileType::directory && entry.type != FileType::other)
            continue;
        const QString child = appendingPathComponent(folder, entry.name);
        if (const auto childEntries = fs.listDirectoryEntries(child))
            sampleEntries(child, *childEntries, depth + 1, sampling);
    }
}

// "Keys & Licenses · Logs": the titles of the three best-scoring kinds, or "App Data".
QString contentText(const DirectoryContentScores& scores)
{
    std::vector<ScoredDirectoryContentKind> scored;
    for (DirectoryContentKind kind : allDirectoryContentKinds) {
        if (scores[indexOf(kind)] > 0)
            scored.emplace_back(kind, scores[indexOf(kind)]);
    }
    if (scored.empty())
        return QCoreApplication::translate("Rules", "App Data");
    sortDirectoryContentKinds(scored);
    QStringList titles;
    for (std::size_t index = 0; index < scored.size() && index < 3; ++index)
        titles.append(title(scored[index].first));
    return titles.join(QStringLiteral(" · "));
}

// --- Owner search ---

// "/Users/ann/Foo" -> ["/", "Users", "ann", "Foo"].
QStringList pathComponents(const QString& path)
{
    QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (path.startsWith(QLatin1Char('/')))
        components.prepend(QStringLiteral("/"));
    return components;
}

bool isGenericFolderName(const QString& name)
{
    return genericFolderNames().contains(fullLowercase(name));
}

// The nearest enclosing component that says something about the owner, walking up from the end.
std::optional<QString> meaningfulEnclosingComponent(const QStringList& components)
{
    for (auto it = components.crbegin(); it != components.crend(); ++it) {
        const QString lowercased = fullLowercase(*it);
        if (!genericFolderNames().contains(lowercased) && !lowercased.startsWith(QLatin1Char('~'))
            && lowercased != QLatin1String("/") && lowercased != QLatin1String("users"))
            return *it;
    }
    return std::nullopt;
}

// "first letter upper-case, the rest lower-case" for each word; "-" and "_" separate words.
QString capitalizedWords(const QString& text)
{
    QString spaced = text;
    spaced.replace(QLatin1Char('-'), QLatin1Char(' ')).replace(QLatin1Char('_'), QLatin1Char(' '));
    QStringList words;
    for (const QString& piece : spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const std::vector<QStringView> characters = userPerceivedCharacters(piece);
        const QString first = characters.front().toString().toUpper();
        words.append(first + fullLowercase(piece.mid(characters.front().size())));
    }
    return words.join(QLatin1Char(' '));
}

// The display name of an existing application that answers to `identifier`, else empty.
QString installedApplicationName(const QString& identifier)
{
    const auto path = applicationRegistry().urlForApplication(identifier);
    if (!path || !Context::fileSystem().fileExists(*path))
        return {};
    return deletingPathExtension(displayName(*path));
}

// The first installed application that answers to the identifier or to one of its shorter forms
// of at least two parts ("com.acme.notes", then "com.acme").
QString applicationNameForIdentifier(QString identifier)
{
    while (!identifier.isEmpty()) {
        const QString name = installedApplicationName(identifier);
        if (!name.isEmpty())
            return name;
        QStringList parts = identifier.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (parts.size() <= 2)
            break;
        parts.removeLast();
        identifier = parts.join(QLatin1Char('.'));
    }
    return {};
}

// A product name read from the identifier's parts: "com.acme.notes" -> "Acme Notes".
QString productNameFromIdentifier(const QStringList& parts)
{
    static const QSet<QString> meaninglessProducts = wordSet({"app", "mac", "helper", "desktop"});
    static const QSet<QString> nonVendors = wordSet({"com", "org", "net", "github", "apple"});
    if (parts.isEmpty())
        return {};
    const QString product = capitalizedWords(parts.last());
    if (product.isEmpty() || meaninglessProducts.contains(fullLowercase(product)))
        return {};
    if (parts.size() < 2)
        return product;
    const QString vendor = capitalizedWords(parts[1]);
    const QString lowercasedVendor = fullLowercase(vendor);
    if (nonVendors.contains(lowercasedVendor) || lowercasedVendor == fullLowercase(product))
        return product;
    return vendor + QLatin1Char(' ') + product;
}

// Whether a folder name reads as a bundle identifier rather than a name with a version: it does
// not start with ".", has at least two non-empty parts between dots, none of them holding a
// space, and its last part is not all digits ("Foo Editor 2.0" and "Python 3.12" are names).
bool looksLikeIdentifier(const QString& candidate)
{
    if (candidate.startsWith(QLatin1Char('.')))
        return false;
    const QString trimmed = candidate.trimmed();
    const QStringList parts = trimmed.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return false;
    const bool hasSpace = std::any_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isSpace(); });
    const QString& last = parts.last();
    const bool lastIsNumber = std::all_of(last.begin(), last.end(), [](QChar c) { return c.isDigit(); });
    return !hasSpace && !lastIsNumber;
}

// The owner named by a bundle-identifier-like candidate, or empty when it names none.
QString ownerFromIdentifier(const QString& candidate)
{
    const QString trimmed = trimmedOfSpacesAndTabs(candidate);
    const QStringList parts = trimmed.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QString identifier = trimmed;
    if (!parts.isEmpty() && isUpperCaseTeamPrefix(parts.first()))
        identifier = parts.mid(1).join(QLatin1Char('.'));
    const QString installedName = applicationNameForIdentifier(identifier);
    if (!installedName.isEmpty())
        return installedName;
    return productNameFromIdentifier(parts);
}

} // namespace

QString title(DirectoryContentKind kind)
{
    switch (kind) {
    case DirectoryContentKind::keysAndLicenses:
        return QCoreApplication::translate("DirectoryContentKind", "Keys & Licenses");
    case DirectoryContentKind::userData:
        return QCoreApplication::translate("DirectoryContentKind", "User Data");
    case DirectoryContentKind::browserBridge:
        return QCoreApplication::translate("DirectoryContentKind", "Browser Bridge");
    case DirectoryContentKind::crashReports:
        return QCoreApplication::translate("DirectoryContentKind", "Crash Reports");
    case DirectoryContentKind::telemetry:
        return QCoreApplication::translate("DirectoryContentKind", "Telemetry");
    case DirectoryContentKind::updater:
        return QCoreApplication::translate("DirectoryContentKind", "Updater");
    case DirectoryContentKind::logs:
        return QCoreApplication::translate("DirectoryContentKind", "Logs");
    case DirectoryContentKind::cache:
        return QCoreApplication::translate("DirectoryContentKind", "Cache");
    case DirectoryContentKind::settings:
        break;
    }
    return QCoreApplication::translate("DirectoryContentKind", "Settings");
}

int weight(DirectoryContentKind kind)
{
    return kindTests()[indexOf(kind)].weight;
}

Result<QString> describeDirectoryContents(const QString& path)
{
    const Result<std::vector<DirectoryEntry>> entries = Context::fileSystem().listDirectoryEntries(path);
    if (!entries)
        return entries.error();
    // Hidden entries are content too: a folder holding only those is not empty.
    if (entries->empty())
        return sharedText(QCoreApplication::translate("Rules", "Empty"));
    Sampling sampling;
    const QString folderName = lastPathComponent(path);
    classifyDirectoryEntry(folderName, ownNameDepth, ignoredNames(), sampling.matched, sampling.scores);
    sampleEntries(path, *entries, 1, sampling);
    return ownerPrefixedDescription(contentText(sampling.scores), leftoverOwnerDisplayName(folderName, path));
}

QString leftoverOwnerDisplayName(const QString& name, const QString& path)
{
    const QStringList components = pathComponents(path);
    QString candidate = name;
    bool foundByWalkingUp = false;
    if (isGenericFolderName(name)) {
        if (const auto enclosing = meaningfulEnclosingComponent(components)) {
            candidate = *enclosing;
            foundByWalkingUp = true;
        }
    }
    if (looksLikeIdentifier(candidate)) {
        const QString owner = ownerFromIdentifier(candidate);
        if (!owner.isEmpty())
            return owner;
    }
    // A folder found by walking up already is the most meaningful name on the path.
    if (foundByWalkingUp || components.size() < 2)
        return candidate;
    const QString& parent = components[components.size() - 2];
    if (isGenericFolderName(parent) || parent.startsWith(QLatin1Char('~')))
        return candidate;
    return parent + QLatin1Char(' ') + candidate;
}

void classifyDirectoryEntry(const QString& name, int depth, const QSet<QString>& ignoring,
                            DirectoryContentMatches& matched, DirectoryContentScores& scores)
{
    const QString lowercased = fullLowercase(name);
    if (ignoring.contains(lowercased))
        return;
    const KindMask kinds = wordKinds(lowercased) | suffixKinds(lowercased) | fragmentKinds(lowercased);
    if (kinds == 0)
        return;
    const int depthBonus = std::max(ownNameDepth - depth, 0);
    for (DirectoryContentKind kind : allDirectoryContentKinds) {
        const std::size_t index = indexOf(kind);
        if (!(kinds & (KindMask(1) << index)))
            continue;
        if (matched[index].contains(lowercased))
            continue;
        matched[index].insert(lowercased);
        scores[index] = std::min(scores[index] + weight(kind) + depthBonus, maximumKindScore);
    }
}

QSet<QString> wordTokens(const QString& name)
{
    QSet<QString> words;
    for (const QString& word : splitAlphanumericRuns(fullLowercase(name)))
        words.insert(word);
    return words;
}

QString ownerPrefixedDescription(const QString& text, const QString& owner)
{
    // The bare description repeats over many rows: one buffer per text.
    if (owner.isEmpty() || fullLowercase(owner) == fullLowercase(text))
        return sharedText(text);
    // Both values go in with one substitution pass, so a "%1" inside the owner stays text.
    return QCoreApplication::translate("Rules", "%1 · %2").arg(owner, text);
}

void sortDirectoryContentKinds(std::vector<ScoredDirectoryContentKind>& kinds)
{
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return weight(a.first) > weight(b.first);
    });
}

} // namespace sw
