#include "analysis/OtherPathTools.h"

#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/SortOrders.h"

namespace sw {

namespace {

const QString folderIcon = QStringLiteral("folder.fill");

// Folders that belong to a package manager by where it puts its programs ("~" is the home folder).
const QStringList layoutOwnedFolders{
    QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/sbin"), QStringLiteral("/usr/local/Homebrew"),
    QStringLiteral("/opt/local/bin"),    QStringLiteral("/opt/local/sbin"),    QStringLiteral("~/.cargo/bin"),
    QStringLiteral("~/go/bin"),          QStringLiteral("~/.deno/bin"),        QStringLiteral("~/.bun/bin"),
    QStringLiteral("~/.volta/bin"),      QStringLiteral("~/.yarn/bin"),        QStringLiteral("~/Library/pnpm"),
};
// Homebrew's installation on Intel Macs: where it lives, it owns the two folders it links into.
const QString intelHomebrewRepository = QStringLiteral("/usr/local/Homebrew");
const QStringList intelHomebrewLinkFolders{QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/sbin")};

// The group of one search folder, or absent when it holds no program.
std::optional<CategoryItem> folderGroup(const QString& folder, const QString& home)
{
    std::vector<NamedCount> programs;
    for (const QString& name : executableNames(folder))
        programs.emplace_back(name, programSize(appendingPathComponent(folder, name)));
    if (programs.empty())
        return std::nullopt;
    sortByIntDescending(programs);
    return makeParentRow(folder, abbreviatingWithTilde(folder, home), folderIcon, NamedColor::blue,
                         makePackageRows(programs, folder), folder);
}

} // namespace

QSet<QString> layoutOwnedToolDirectories()
{
    const QString home = Context::home();
    QStringList folders = layoutOwnedFolders;
    bool isDirectory = false;
    if (Context::fileSystem().fileExists(intelHomebrewRepository, &isDirectory) && isDirectory)
        folders.append(intelHomebrewLinkFolders);
    QSet<QString> owned;
    for (const QString& folder : folders)
        owned.insert(resolveSymlinks(expandTilde(folder, home)));
    return owned;
}

std::optional<CategoryItem> scanOtherPathTools(const QStringList& searchDirectories,
                                               const QSet<QString>& claimedDirectories)
{
    const QString home = Context::home();
    // Without the programs of the tree no package manager could say which folders are its own.
    const QSet<QString> layoutOwned =
        Context::programsInsideViewMayRun() ? QSet<QString>{} : layoutOwnedToolDirectories();
    std::vector<CategoryItem> groups;
    for (const QString& folder : searchDirectories) {
        if (claimedDirectories.contains(folder) || isSystemToolDirectory(folder) || isPath(folder, layoutOwned))
            continue;
        if (std::optional<CategoryItem> group = folderGroup(folder, home))
            groups.push_back(std::move(*group));
    }
    if (groups.empty())
        return std::nullopt;
    sortBySizeDescending(groups);
    return makeParentRow(QStringLiteral("Other PATH tools"), QStringLiteral("Other PATH tools"), folderIcon,
                         NamedColor::blue, std::move(groups), std::nullopt);
}

} // namespace sw
