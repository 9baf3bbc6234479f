/*
 * Wraps a rule in a new row that shows its fields.
 */
#include "scan/RuleRow.h"

#include <utility>

namespace sw {

CategoryItem makeRuleRow(CleanRule rule)
{
    CategoryItem item;
    item.id = QUuid::createUuid();
    item.name = rule.name;
    item.pathDescription = rule.pathDescription;
    item.iconName = rule.iconName;
    item.iconColor = rule.iconColor;
    // Moved last, after the fields above are read from it.
    item.rule = std::move(rule);
    return item;
}

} // namespace sw
