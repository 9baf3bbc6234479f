/*
 * Finds folders that removed applications left behind, in two places: entries of the rule's
 * Application Support folder that no reserved system name, installed tool or installed application
 * claims, and folders of the user's application roots whose name and content look like an
 * application's support suite. uninstalledAppLeftovers judges the Application Support entries in
 * parallel and then builds rows only for the kept ones. It appends the rows of
 * applicationSupportFolders, sorts them all by lower-cased name and wraps them in one group row.
 * The installed-application matcher is built once per call and shared by both passes, and the tool
 * index reads the login shell's PATH before any folder is judged.
 */
#include "rules/UninstalledAppLeftovers.h"

#include "ownership/InstalledAppIndex.h"
#include "ownership/InstalledToolIndex.h"
#include "ownership/SystemComponentIndex.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "rules/DirectoryContentDescription.h"
#include "rules/ScanTimeRows.h"
#include "scan/SortOrders.h"

#include <QCoreApplication>

#include <algorithm>

namespace sw {

namespace {

// Names whose normalized form has fewer than four characters are too short to be taken as a
// support folder; looksLikeApplicationSupportFolder rejects them before reading their content.
constexpr qsizetype shortestSupportFolderName = 4;

QStringList textList(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

QSet<QString> textSet(std::initializer_list<const char*> texts)
{
    const QStringList list = textList(texts);
    return QSet<QString>(list.begin(), list.end());
}

// True only when the path exists and the file system reports it as a directory; a failed lookup
// counts as no directory.
bool isExistingDirectory(const QString& path)
{
    bool isDirectory = false;
    return Context::fileSystem().fileExists(path, &isDirectory) && isDirectory;
}

// An entry of Application Support that is never judged: hidden, or a lock file ("Foo_Lock").
bool isHiddenOrLock(const QString& name)
{
    return name.startsWith(QLatin1Char('.')) || name.endsWith(QLatin1String("_Lock"));
}

// An Application Support entry is a leftover only when it is neither hidden nor a lock, is not
// reserved for the system, is not a known installed tool, is not owned by an installed application
// and is a directory; the name tests run before the file system is asked.
bool isUnclaimedSupportFolder(const QString& name, const QString& path, const ApplicationNameMatcher& installed)
{
    if (isHiddenOrLock(name))
        return false;
    const NameForms forms = nameForms(name);
    if (isReservedSystemName(name, forms.lowercased) || InstalledToolIndex::shared().contains(name)
        || isOwnedByInstalledApplication(name, forms.lowercased, forms.normalized, installed))
        return false;
    return isExistingDirectory(path);
}

// These leaves delete the whole tree. The rule's path keeps the unexpanded pathText form (for
// example "~/Library/Application Support/Foo") for display, while `path` is the expanded folder
// that is described and measured.
CategoryItem applicationSupportLeaf(const QString& pathText, const QString& name, const QString& path,
                                    bool deferSizes)
{
    CleanRule rule = makeScanTimeRule(name, pathText + QLatin1Char('/') + name, QStringLiteral("folder.badge.minus"),
                                      NamedColor::pink, clean::DeleteDirectoryTree{}, std::nullopt);
    return makeDescribedFolderLeaf(std::move(rule), describeDirectoryContents(path), path, deferSizes);
}

// Asks for the link's own status, and a failed status counts as no link.
bool isLink(const QString& path)
{
    const Result<FileStatus> status = Context::fileSystem().linkStatus(path);
    return status && status->isSymlink();
}

// The tests of an application-folder entry, in order, up to the content tests.
bool isSupportFolderCandidate(const QString& name, const QString& path, const ApplicationNameMatcher& installed)
{
    const NameForms forms = nameForms(name);
    const QString& lowercased = forms.lowercased;
    if (name.startsWith(QLatin1Char('.')) || lowercased.endsWith(QLatin1String(".app"))
        || lowercased.endsWith(QLatin1String(".localized")) || vendorFolderNames().contains(lowercased)
        || lowercased.startsWith(QLatin1String("python ")))
        return false;
    // Links are left out whatever they point to, so only real folders are offered.
    if (!isExistingDirectory(path) || isLink(path))
        return false;
    if (isOwnedByInstalledApplication(name, lowercased, forms.normalized, installed))
        return false;
    // A folder that still holds an application at any depth is that application's suite.
    return looksLikeApplicationSupportFolder(name, path) && !holdsApplicationBundle(path);
}

// Application-folder leaves move their folder to the Trash instead of deleting it, and their
// rule's path is the full absolute path.
CategoryItem supportFolderLeaf(const QString& name, const QString& path, bool deferSizes)
{
    CleanRule rule = makeScanTimeRule(name, path, QStringLiteral("folder.badge.minus"), NamedColor::pink,
                                      clean::TrashPaths{{path}},
                                      QStringLiteral(QT_TRANSLATE_NOOP("Rules", "Application Support Folder")));
    return makeFolderLeaf(std::move(rule), path, deferSizes);
}

// Checks each Unicode code point, so numerals outside ASCII count as well as the digits 0 to 9.
bool hasNumber(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    return std::any_of(codePoints.begin(), codePoints.end(), [](uint codePoint) { return QChar::isNumber(codePoint); });
}

// How many groups of typical support entries the folder's entries touch, plus one for an uninstaller.
int supportContentScore(const QSet<QString>& entries, bool hasUninstaller)
{
    const auto& groups = genericComponentFolderGroups();
    // Each group counts once however many of its names appear: entries {"plugins", "plug-ins",
    // "icon"} touch two groups, and with an uninstaller the score is 3.
    const auto touched = std::count_if(groups.begin(), groups.end(),
                                       [&](const QSet<QString>& group) { return group.intersects(entries); });
    return int(touched) + (hasUninstaller ? 1 : 0);
}

// The group row carries the leftovers flag like the catalogue rule it stands for.
CategoryItem leftoversGroup(const QString& pathText, std::vector<CategoryItem> leaves)
{
    CleanRule rule = makeGroupRule(QStringLiteral("Uninstalled App Leftovers"), pathText, QStringLiteral("folder.fill"),
                                   NamedColor::pink, QStringLiteral(QT_TRANSLATE_NOOP("Rules", "App Leftovers")));
    rule.isDynamicLeftoversRule = true;
    return makeGroupItem(std::move(rule), std::move(leaves));
}

} // namespace

// Compared as prefixes of the lower-cased name, so "com.apple." with its trailing dot reserves
// every folder named in that reverse-domain form.
const QStringList& reservedApplicationSupportNames()
{
    static const QStringList names = textList(
        {"addressbook", "clouddocs", "mobilesync", "dock", "safari", "apple", "com.apple.", "accounts", "crashreporter",
         "defaultappprovider", "knowledge", "quick look", "app store", "callhistorydb", "coresimulator", "developer",
         "system", "syncservices", "bluetooth", "preferences", "keychains", "logs", "caches"});
    return names;
}

const QSet<QString>& vendorFolderNames()
{
    static const QSet<QString> names = textSet({"adobe", "google", "microsoft", "setapp", "utilities"});
    return names;
}

const std::vector<QSet<QString>>& genericComponentFolderGroups()
{
    // Groups rather than single names, so synonyms such as the three spellings of plug-ins count
    // as one kind of content.
    static const std::vector<QSet<QString>> groups{
        textSet({"icon"}),
        textSet({"presets"}),
        textSet({"locales", "configuration"}),
        textSet({"plug-ins", "plugins", "plug ins"}),
        textSet({"resources", "frameworks", "components"}),
        textSet({"profiles", "helpers", "support"}),
    };
    return groups;
}

bool isReservedSystemName(const QString& name, const QString& lowercasedName)
{
    const QStringList& reserved = reservedApplicationSupportNames();
    // A reserved name also reserves every name it begins ("apple" reserves "AppleScript").
    if (std::any_of(reserved.begin(), reserved.end(),
                    [&](const QString& prefix) { return lowercasedName.startsWith(prefix); }))
        return true;
    // Checked after the prefixes, with the name as given rather than lower-cased.
    return SystemComponentIndex::shared().contains(name);
}

bool looksLikeApplicationSupportFolder(const QString& name, const QString& path)
{
    const NameForms forms = nameForms(name);
    const bool adobeStyle = forms.lowercased.startsWith(QLatin1String("adobe "));
    // A one-word name without digits, such as "Foo", is rejected before its folder is read; "Adobe
    // " names skip this test.
    if (!adobeStyle && !name.contains(QLatin1Char(' ')) && !hasNumber(name))
        return false;
    if (characterCount(forms.normalized) < shortestSupportFolderName)
        return false;
    QSet<QString> entries;
    // An unlistable folder yields no entries and a score of 0, which fails both thresholds below.
    for (const QString& entry : Context::fileSystem().listDirectory(path).valueOr(QStringList{}))
        entries.insert(nameForms(entry).lowercased);
    const bool hasUninstaller = std::any_of(entries.begin(), entries.end(), [](const QString& entry) {
        // Matched as substrings of the lower-cased entry names, so an entry "Uninstall Foo.app"
        // counts.
        return entry.contains(QLatin1String("uninstall")) || entry.contains(QStringLiteral("卸载"));
    });
    const int score = supportContentScore(entries, hasUninstaller);
    if (adobeStyle)
        return score >= 1;
    // A non-Adobe name needs two points and an "icon" entry or an uninstaller: entries {"icon",
    // "resources"} score 2 and pass, while {"resources", "plugins"} score 2 but fail for want of
    // either.
    return score >= 2 && (entries.contains(QStringLiteral("icon")) || hasUninstaller);
}

std::vector<CategoryItem> applicationSupportFolders(const ApplicationNameMatcher& applicationNames, bool deferSizes)
{
    std::vector<CategoryItem> leaves;
    // Roots are walked in the order userApplicationRoots gives them, and a root that cannot be
    // listed adds nothing.
    for (const QString& root : userApplicationRoots()) {
        for (const QString& name : Context::fileSystem().listDirectory(root).valueOr(QStringList{})) {
            const QString path = appendingPathComponent(root, name);
            if (isSupportFolderCandidate(name, path, applicationNames))
                leaves.push_back(supportFolderLeaf(name, path, deferSizes));
        }
    }
    return leaves;
}

std::vector<CategoryItem> uninstalledAppLeftovers(const CleanRule& rule, bool deferSizes)
{
    const QString& pathText = rule.pathDescription;
    const QString folder = expandTilde(pathText);
    const Result<QStringList> names = Context::fileSystem().listDirectory(folder);
    // A folder that cannot be listed gives no rows at all, not even the application-folder leaves.
    if (!names)
        return {};
    // A folder named after an installed tool is no leftover, and some tools only the login shell's
    // PATH leads to.
    InstalledToolIndex::shared().readLoginShellPath();
    // Built once here and read by every worker thread and by applicationSupportFolders.
    const ApplicationNameMatcher installed = ApplicationNameMatcher::installedApplications();
    // Each folder is judged and described on its own; the folders are many and describing one
    // reads it, so they are spread over the cores. The folders kept are first marked, then
    // described into their places in listing order, so that the rows are held once at a time.
    std::vector<char> kept(std::size_t(names->size()), 0);
    concurrentPerform(std::size_t(names->size()), [&](std::size_t index) {
        const QString& name = names->at(qsizetype(index));
        kept[index] = isUnclaimedSupportFolder(name, appendingPathComponent(folder, name), installed) ? 1 : 0;
    });
    std::vector<std::size_t> keptIndexes;
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (kept[index])
            keptIndexes.push_back(index);
    }
    // Frees the marks before the rows are built, since only the indexes are needed from here on.
    std::vector<char>().swap(kept);
    std::vector<CategoryItem> supportFolders = applicationSupportFolders(installed, deferSizes);
    std::vector<CategoryItem> leaves;
    // Reserved for both parts so the later appends do not reallocate, then sized to the kept count
    // so each worker assigns only its own slot in listing order.
    leaves.reserve(keptIndexes.size() + supportFolders.size());
    leaves.resize(keptIndexes.size());
    concurrentPerform(keptIndexes.size(), [&](std::size_t position) {
        const QString& name = names->at(qsizetype(keptIndexes[position]));
        leaves[position] = applicationSupportLeaf(pathText, name, appendingPathComponent(folder, name), deferSizes);
    });
    // Application-folder leaves are appended after, and the sort below interleaves them with the
    // others by name.
    std::move(supportFolders.begin(), supportFolders.end(), std::back_inserter(leaves));
    // Having no leftovers gives an empty result rather than an empty group.
    if (leaves.empty())
        return {};
    sortByLowercasedName(leaves);
    return {leftoversGroup(pathText, std::move(leaves))};
}

} // namespace sw
