/*
 * Builds a clean rule from the given fields, leaving every scan-time flag false and the tick box
 * shown.
 */
#include "scan/CleanRule.h"

namespace sw {

CleanRule makeCleanRule(const QString& name, const QString& pathDescription, const QString& iconName,
                        NamedColor iconColor, CleanType cleanType, std::optional<QString> note, ScanMode scanMode)
{
    CleanRule rule;
    // A new id on each call, so two rules built alike still compare unequal.
    rule.id = QUuid::createUuid();
    rule.name = name;
    rule.pathDescription = pathDescription;
    rule.iconName = iconName;
    rule.iconColor = iconColor;
    rule.cleanType = std::move(cleanType);
    rule.note = std::move(note);
    rule.scanMode = scanMode;
    return rule;
}

} // namespace sw
