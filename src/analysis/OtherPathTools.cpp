#include "analysis/OtherPathTools.h"

#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "platform/Context.h"
#include "platform/Paths.h"
#include "scan/SortOrders.h"

namespace sw {

namespace {

const QString folderIcon = QStringLiteral("folder.fill");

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

std::optional<CategoryItem> scanOtherPathTools(const QStringList& searchDirectories,
                                               const QSet<QString>& claimedDirectories)
{
    const QString home = Context::home();
    std::vector<CategoryItem> groups;
    for (const QString& folder : searchDirectories) {
        if (claimedDirectories.contains(folder))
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
