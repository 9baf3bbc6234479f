/*
 * Builds CategoryItem rows shaped like the scanners' for the list-pane tests. paneRow fills a
 * plain row with a fresh id, size text and a rule made from the same name, path, icon and colour.
 * The other three builders start from paneRow and then change it: paneGroup sums its children and
 * hides its checkbox, paneDetail marks a display-only detail, and paneApplication puts details
 * under an atomically selected row whose rule trashes the bundle path.
 */
#pragma once

#include "scan/CategoryItem.h"
#include "scan/CleanRule.h"

#include <QString>

#include <utility>
#include <vector>

namespace sw::test {

// Rows shaped like the scanners' for the list-pane tests.

inline CategoryItem paneRow(const QString& name, const QString& path, qint64 size, CleanType cleanType = clean::DeleteDirectory{},
                            ScanMode mode = ScanMode::safeCleanup, const QString& icon = QStringLiteral("doc.text.fill"),
                            NamedColor colour = NamedColor::blue)
{
    CategoryItem row;
    row.id = QUuid::createUuid();
    row.name = name;
    row.pathDescription = path;
    row.iconName = icon;
    row.iconColor = colour;
    row.sizeBytes = size;
    // A size of zero or less leaves the size text empty, so paneGroup sets its own text after
    // summing; 5 gives "5 B".
    row.sizeString = size > 0 ? QStringLiteral("%1 B").arg(size) : QString();
    row.rule = makeCleanRule(name, path, icon, colour, std::move(cleanType), QStringLiteral("Note of %1").arg(name), mode);
    return row;
}

inline CategoryItem paneGroup(const QString& name, const QString& path, std::vector<CategoryItem> children,
                              const QString& icon = QStringLiteral("folder.fill"), NamedColor colour = NamedColor::pink)
{
    CategoryItem group = paneRow(name, path, 0, clean::None{}, ScanMode::safeCleanup, icon, colour);
    group.rule.edit().isCheckboxHidden = true;
    // The group's size is the sum of its direct children only, e.g. 5 and 7 give 12 and "12 B";
    // unlike paneRow, a sum of 0 still gets the text "0 B".
    qint64 sum = 0;
    for (const CategoryItem& child : children)
        sum += child.sizeBytes;
    group.sizeBytes = sum;
    group.sizeString = QStringLiteral("%1 B").arg(sum);
    group.children = std::move(children);
    return group;
}

// A detail row of an application: the bundle (required) or a related file.
inline CategoryItem paneDetail(const QString& path, bool required)
{
    // The row is named after the last path segment, e.g. "/Applications/X.app" gives "X.app";
    // every detail has size 100 and no clean type.
    CategoryItem detail = paneRow(path.section(QLatin1Char('/'), -1), path, 100, clean::None{}, ScanMode::uninstallApps,
                                  required ? QStringLiteral("app.fill") : QStringLiteral("gearshape.fill"),
                                  required ? NamedColor::indigo : NamedColor::secondary);
    detail.isDisplayOnly = true;
    detail.finderPath = path;
    detail.isSelectionDetail = true;
    detail.isRequiredSelectionDetail = required;
    detail.description = required ? QStringLiteral("Application") : QStringLiteral("Preferences");
    return detail;
}

inline CategoryItem paneApplication(const QString& name, std::vector<CategoryItem> details)
{
    // The bundle path comes from the name, e.g. "Mail" gives "/Applications/Mail.app", and it is
    // the only path the rule trashes; the size stays 300 whatever the details add up to.
    const QString path = QStringLiteral("/Applications/%1.app").arg(name);
    CategoryItem app = paneRow(name, path, 300, clean::TrashPaths{{path}}, ScanMode::uninstallApps,
                               QStringLiteral("app.fill"), NamedColor::indigo);
    app.isAtomicSelection = true;
    app.children = std::move(details);
    return app;
}

} // namespace sw::test
