#include "rules/ScanTimeRows.h"

#include "scan/RuleRow.h"
#include "scan/Sizes.h"

#include <QCoreApplication>

namespace sw {

CleanRule makeScanTimeRule(const QString& name, const QString& pathDescription, const QString& iconName,
                           NamedColor iconColor, CleanType cleanType, std::optional<QString> note)
{
    return makeCleanRule(name, pathDescription, iconName, iconColor, std::move(cleanType), std::move(note),
                         ScanMode::safeCleanup);
}

CleanRule makeGroupRule(const QString& name, const QString& pathDescription, const QString& iconName,
                        NamedColor iconColor, std::optional<QString> note)
{
    CleanRule rule = makeScanTimeRule(name, pathDescription, iconName, iconColor, clean::None{}, std::move(note));
    rule.isCheckboxHidden = true;
    return rule;
}

// The row every builder here starts from: the rule's, ticked.
static CategoryItem makeRow(CleanRule rule)
{
    CategoryItem item = makeRuleRow(std::move(rule));
    item.isSelected = true;
    return item;
}

// Gives the leaf `item` of `path` its size: measured now, or left for the measuring later.
static void sizeLeaf(CategoryItem& item, const QString& path, bool isDirectory, bool deferSizes)
{
    if (deferSizes)
        item.pendingSizePaths = QStringList{path};
    else
        setMeasuredRowSize(item, measureCleanedSize(item.rule->cleanType, path, isDirectory));
}

CategoryItem makeFolderLeaf(CleanRule rule, const QString& folderPath, bool deferSizes)
{
    return makeEntryLeaf(std::move(rule), folderPath, true, deferSizes);
}

CategoryItem makeDescribedFolderLeaf(CleanRule rule, const Result<QString>& contents, const QString& folderPath,
                                     bool deferSizes)
{
    if (contents)
        rule.note = *contents;
    // Whether the folder can be read whole is told by the walk that measures it, now or later.
    CategoryItem item = makeRow(std::move(rule));
    item.requiresReadWhole = true;
    if (!contents && isPermissionDenied(contents.error()))
        markContentsUnread(item);
    sizeLeaf(item, folderPath, true, deferSizes);
    return item;
}

CategoryItem makeEntryLeaf(CleanRule rule, const QString& path, bool isDirectory, bool deferSizes)
{
    CategoryItem item = makeRow(std::move(rule));
    sizeLeaf(item, path, isDirectory, deferSizes);
    return item;
}

CategoryItem makeGroupItem(CleanRule rule, std::vector<CategoryItem> children)
{
    CategoryItem item = makeRow(std::move(rule));
    item.children = std::move(children);
    sumChildSizes(item);
    return item;
}

} // namespace sw
