/*
 * Builds the display-only rows of the installed-tools trees and measures sizes and names for them.
 * Every builder funnels into makeToolRow: makePackageRow and makeParentRow fill a ToolRowFields,
 * and makeGroupRow and makePackageRows build on those. A parent's size is summed from its children
 * when it is built, so the children must be complete first.
 */
#include "analysis/ToolRows.h"

#include "platform/Paths.h"
#include "scan/CleanRule.h"
#include "scan/RuleRow.h"
#include "scan/Sizes.h"

namespace sw {

CategoryItem makeToolRow(ToolRowFields fields)
{
    // The rule takes the same name, path text, icon and colour and cleans nothing. The row then
    // overrides its size, children and display fields.
    CategoryItem row = makeRuleRow(makeCleanRule(fields.name, fields.pathDescription, fields.iconName, fields.iconColor,
                                                 clean::None{}, std::move(fields.note), ScanMode::safeCleanup));
    row.sizeBytes = fields.sizeBytes;
    // The size text is derived here from sizeBytes, so the two always agree.
    row.sizeString = rowSizeString(fields.sizeBytes);
    row.children = std::move(fields.children);
    row.isSelected = true;
    row.isDisplayOnly = true;
    row.finderPath = std::move(fields.finderPath);
    row.description = std::move(fields.description);
    return row;
}

CategoryItem makePackageRow(const QString& name, qint64 sizeBytes, std::optional<QString> finderPath)
{
    return makeToolRow({.name = name,
                        .pathDescription = name,
                        .iconName = QStringLiteral("circle.fill"),
                        .iconColor = NamedColor::secondary,
                        .sizeBytes = sizeBytes,
                        .finderPath = std::move(finderPath)});
}

std::vector<CategoryItem> makePackageRows(const std::vector<NamedCount>& sizedNames, const QString& folder)
{
    std::vector<CategoryItem> rows;
    rows.reserve(sizedNames.size());
    for (const auto& [name, size] : sizedNames)
        rows.push_back(makePackageRow(name, size, appendingPathComponent(folder, name)));
    return rows;
}

CategoryItem makeParentRow(const QString& name, const QString& pathDescription, const QString& iconName,
                           NamedColor iconColor, std::vector<CategoryItem> children,
                           std::optional<QString> finderPath)
{
    // The sum is taken once, before the children are moved into the row.
    const qint64 size = totalSize(children);
    return makeToolRow({.name = name,
                        .pathDescription = pathDescription,
                        .iconName = iconName,
                        .iconColor = iconColor,
                        .sizeBytes = size,
                        .children = std::move(children),
                        .finderPath = std::move(finderPath)});
}

CategoryItem makeGroupRow(const QString& label, NamedColor color, std::vector<CategoryItem> children,
                          std::optional<QString> finderPath)
{
    // There is one space before the count, so "Tools" with 3 children reads "Tools (3)".
    const QString pathDescription = label + QStringLiteral(" (") + QString::number(children.size()) + QLatin1Char(')');
    return makeParentRow(label, pathDescription, QStringLiteral("shippingbox.fill"), color, std::move(children),
                         std::move(finderPath));
}

qint64 folderSize(const QString& path)
{
    // folderSize and programSize differ only in the flag passed to allocatedSize: true here, false
    // for a single program.
    return allocatedSize(path, true);
}

qint64 programSize(const QString& path)
{
    return allocatedSize(path, false);
}

std::optional<QString> componentBelow(const QString& folder, const QString& name)
{
    // A printed name holding "/" (an absolute path, a tap-qualified formula) names no entry of
    // `folder` itself.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')))
        return std::nullopt;
    QString joined = appendingPathComponent(folder, name);
    const QString base = standardizePath(folder);
    const QString inside = standardizePath(joined);
    // Comparing standardized forms rejects any joined path that is the folder itself or lies
    // outside it. Equality is refused so the result is strictly below `folder`.
    if (inside == base || !isPathUnder(inside, base))
        return std::nullopt;
    return joined;
}

} // namespace sw
