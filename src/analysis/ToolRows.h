#pragma once

#include "scan/CategoryItem.h"
#include "scan/NamedColor.h"
#include "scan/SortOrders.h"

#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace sw {

// The rows of the installed-tools section of Deep Analysis. Every row is built by makeToolRow():
// read-only and ticked, with a fresh id and a rule of its own that cleans nothing.

// What a scanner returns that claims folders of the search path for its package manager: its
// tree (absent when it found nothing to show) and the claimed folders (made even then).
struct ClaimingToolScan {
    std::optional<CategoryItem> row;
    QSet<QString> claimedDirectories;
};

// What differs from one tool row to the next.
struct ToolRowFields {
    QString name;
    QString pathDescription;
    QString iconName;
    NamedColor iconColor = NamedColor::secondary;
    qint64 sizeBytes = 0;
    std::optional<std::vector<CategoryItem>> children;
    // The path the row reveals in the file browser.
    std::optional<QString> finderPath;
    // Localizable: the English text, which is the translation key.
    std::optional<QString> description;
    // The rule's note; localizable like `description`.
    std::optional<QString> note;
};

// The one tool-row builder: fresh ids for the row and its rule; the rule copies the row's name,
// path text, icon and colour, cleans nothing (clean::None), has no flag set and belongs to Safe
// Cleanup; the row is selected and display-only; its size text is the byte-count text of a size
// of at least 1 byte, else empty; `finderPaths`, `displayPath` and `pendingSizePaths` are absent.
CategoryItem makeToolRow(ToolRowFields fields);

// A package row: `name` as name and path text, "circle.fill", secondary, no children.
CategoryItem makePackageRow(const QString& name, qint64 sizeBytes, std::optional<QString> finderPath);

// Package rows of `sizedNames` in their order, each revealing `folder` + "/" + its name.
std::vector<CategoryItem> makePackageRows(const std::vector<NamedCount>& sizedNames, const QString& folder);

// A row holding `children` and sized by their sum: the group and top rows of the tool trees.
CategoryItem makeParentRow(const QString& name, const QString& pathDescription, const QString& iconName,
                           NamedColor iconColor, std::vector<CategoryItem> children,
                           std::optional<QString> finderPath);

// A group row of the package-manager trees: `label` as name, label + " (" + count + ")" as path
// text, "shippingbox.fill" in `color`.
CategoryItem makeGroupRow(const QString& label, NamedColor color, std::vector<CategoryItem> children,
                          std::optional<QString> finderPath);

// The size of a folder and everything below it (0 when it cannot be measured).
qint64 folderSize(const QString& path);
// The size of one program file as its own entry; a link counts as the link, a folder is not
// descended into.
qint64 programSize(const QString& path);

// `folder` + "/" + `name` for a name a tool printed, or absent when the name cannot stand for an
// entry of `folder`: "", "." and "..", any name holding "/" (an absolute path, a tap-qualified
// formula, "../x"), and any name whose joined path, standardized, is not strictly below the
// standardized `folder`.
std::optional<QString> componentBelow(const QString& folder, const QString& name);

} // namespace sw
