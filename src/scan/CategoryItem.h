#pragma once

#include "scan/CleanRule.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace sw {

// One row of any list: a plain rule, a group, an application, a detail of an application or a
// Deep Analysis entry. Rows are plain values, copied and rebuilt; every builder sets every field
// and gives each row it builds a fresh `id`.
struct CategoryItem {
    QUuid id;
    QString name;
    // The path the row stands for, as shown; may begin with "~".
    QString pathDescription;
    QString iconName;
    NamedColor iconColor = NamedColor::blue;
    // Bytes allocated on disk; 0 while pending.
    qint64 sizeBytes = 0;
    QString sizeString;
    CleanRule rule;
    // Members of a group or details of an application; absent for leaves. An empty list is kept
    // apart from an absent one.
    std::optional<std::vector<CategoryItem>> children;
    bool isSelected = false;
    bool isDisplayOnly = false;
    std::optional<QString> finderPath;
    std::optional<QStringList> finderPaths;
    std::optional<QString> displayPath;
    // Localizable: the English text, which is the translation key.
    std::optional<QString> description;
    bool isAtomicSelection = false;
    bool isSelectionDetail = false;
    bool isRequiredSelectionDetail = false;
    // Absolute paths whose sizes are still to be measured and summed.
    std::optional<QStringList> pendingSizePaths;

    bool operator==(const CategoryItem&) const = default;

    // The paths to reveal in the file browser for this row: [pathDescription] for a cleanable row
    // (none when empty); for a display-only row finderPaths, else [finderPath], without empty
    // texts. "~" is not expanded here.
    QStringList revealPaths() const;

    bool hasChildren() const { return children && !children->empty(); }
};

} // namespace sw
