/*
 * Builds the home-directory rows of Deep Analysis. The home folder is listed, entries whose
 * lowercase name is excluded or begins with "icloud" are dropped, and each remaining name becomes
 * a sized row with a symbol, colour and description taken from the fixed tables.
 * makeHomeDirectoryItem checks that the entry exists, measures it and, for folders, builds a
 * developer-environment breakdown. The two run side by side unless the folder is a Conda root,
 * whose breakdown needs the total first. reportHomeDirectoryEntry wraps this for one loader task:
 * it streams the row and leaves the dispatch group.
 */
#include "analysis/HomeDirectorySection.h"

#include "analysis/EnvironmentFolders.h"
#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "scan/Sizes.h"

namespace sw {

namespace {

// The symbol of an entry that no table names.
HomeEntrySymbol defaultSymbol(const QString& name, bool isDirectory)
{
    // Tested before the dot check, so a file whose name begins with "." still gets "doc" rather
    // than a folder symbol.
    if (!isDirectory)
        return {QStringLiteral("doc"), NamedColor::secondary};
    if (name.startsWith(QLatin1Char('.')))
        return {QStringLiteral("folder.fill"), NamedColor::blue};
    return {QStringLiteral("folder"), NamedColor::blue};
}

} // namespace

bool isExcludedHomeEntryName(const QString& name)
{
    // Lowercasing once makes both tests case-insensitive: "Desktop" becomes "desktop", which is in
    // the set, and "iCloud Drive" becomes "icloud drive", which matches the prefix.
    const QString lowercased = fullLowercase(name);
    return excludedHomeEntryNames().contains(lowercased) || lowercased.startsWith(QLatin1String("icloud"));
}

QStringList homeDirectoryEntryNames()
{
    QStringList names;
    // A failed listing gives an empty list, so the section simply has no rows; names keep the
    // listing's order.
    for (const QString& name : Context::fileSystem().listDirectory(Context::home()).valueOr(QStringList{})) {
        if (!isExcludedHomeEntryName(name))
            names.append(name);
    }
    return names;
}

QSet<QString> homeDirectoryTopLevelPaths()
{
    const QString home = Context::home();
    QSet<QString> roots;
    // Two entries linking to the same target resolve to one path, and the set keeps it once.
    for (const QString& name : homeDirectoryEntryNames())
        roots.insert(resolveSymlinks(appendingPathComponent(home, name)));
    return roots;
}

std::optional<CategoryItem> makeHomeDirectoryItem(const QString& name)
{
    const QString path = appendingPathComponent(Context::home(), name);
    bool isDirectory = false;
    // An entry that vanished between listing and measuring yields no row instead of a zero-sized
    // one.
    if (!Context::fileSystem().fileExists(path, &isDirectory))
        return std::nullopt;
    // Both tables and the Conda name list are keyed by lowercase names, so every lookup below uses
    // this key, while the row keeps the name as listed.
    const QString key = fullLowercase(name);
    qint64 size = 0;
    std::optional<std::vector<CategoryItem>> children;
    if (!isDirectory) {
        size = allocatedSize(path, false);
    } else if (condaRootFolderNames().contains(key)) {
        // A Conda breakdown needs the whole size (its base row is what the rest leaves of it).
        size = allocatedSize(path, true);
        // The total is measured first, on this thread, because the breakdown is given the finished
        // size.
        children = developerEnvironmentChildren(path, size);
    } else {
        // No other breakdown needs the entry's size: the entry and its breakdown are measured together.
        concurrentPerform(2, [&](std::size_t index) {
            if (index == 0)
                size = allocatedSize(path, true);
            else
                children = developerEnvironmentChildren(path, 0);
        });
    }
    // Names missing from the table fall back to defaultSymbol, which is computed even when the
    // table has the name.
    const HomeEntrySymbol symbol = homeEntrySymbols().value(key, defaultSymbol(name, isDirectory));
    std::optional<QString> description;
    // constFind leaves `description` empty for names without a text, e.g. ".m2" gets "Maven
    // Repository" but "plugins2" gets none.
    if (const auto found = homeEntryDescriptions().constFind(key); found != homeEntryDescriptions().constEnd())
        description = *found;
    return makeToolRow({.name = name,
                        .pathDescription = QStringLiteral("~/") + name,
                        .iconName = symbol.iconName,
                        .iconColor = symbol.iconColor,
                        .sizeBytes = size,
                        .children = std::move(children),
                        .finderPath = path,
                        .description = std::move(description)});
}

void reportHomeDirectoryEntry(const QString& name, const DetailSectionUpdateHandler& onUpdate, DispatchGroup& group)
{
    // Created before any work, so the group is left on every path, including the one where no row
    // is sent.
    const DispatchGroupLeaver leaver(group);
    if (std::optional<CategoryItem> row = makeHomeDirectoryItem(name))
        onUpdate({FileSystemScanner::DetailSectionKind::homeDirectory, std::move(*row)});
}

} // namespace sw
