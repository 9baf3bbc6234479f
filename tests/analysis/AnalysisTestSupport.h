#pragma once

#include "scan/CategoryItem.h"
#include "scan/CleanType.h"
#include "scan/Sizes.h"
#include "support/ToolFixtures.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>
#include <variant>

// Texts in failure messages as text, not as bytes (internal linkage: one copy per test file).
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sw::test {

// A list of texts from literals.
inline QStringList args(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromUtf8(text));
    return list;
}

// A fake tool's answer to exactly `arguments`.
inline FakeToolAnswer answer(std::initializer_list<const char*> arguments, const QByteArray& output,
                             int exitStatus = 0)
{
    return {.arguments = args(arguments), .output = output, .exitStatus = exitStatus};
}

// The sizes the scanners measure: a program as one file, a folder with everything below it.
inline qint64 fileBytes(const QString& path)
{
    return allocatedSize(path, false);
}
inline qint64 folderBytes(const QString& path)
{
    return allocatedSize(path, true);
}

// The names of the row's children, in order; none for a leaf.
inline QStringList childNames(const CategoryItem& row)
{
    QStringList names;
    if (row.children)
        for (const CategoryItem& child : *row.children)
            names.append(child.name);
    return names;
}

// The child of `row` named `name`; fails the test when there is none.
inline const CategoryItem& childNamed(const CategoryItem& row, const QString& name)
{
    static const CategoryItem none;
    if (row.children)
        for (const CategoryItem& child : *row.children)
            if (child.name == name)
                return child;
    ADD_FAILURE() << "no child " << name.toStdString() << " under " << row.name.toStdString();
    return none;
}

// Checks the tool-row template on `row` and everything below it: display-only and ticked, the
// size text of its size, a rule of its own copying the row and cleaning nothing, fresh ids, a
// parent sized by the sum of its children. `ids` collects every id seen.
inline void expectToolRowTemplate(const CategoryItem& row, QSet<QUuid>& ids)
{
    SCOPED_TRACE(row.name.toStdString());
    EXPECT_TRUE(row.isSelected);
    EXPECT_TRUE(row.isDisplayOnly);
    EXPECT_EQ(row.sizeString, rowSizeString(row.sizeBytes));
    EXPECT_FALSE(row.finderPaths || row.displayPath || row.pendingSizePaths);
    EXPECT_FALSE(row.isAtomicSelection || row.isSelectionDetail || row.isRequiredSelectionDetail);
    EXPECT_EQ(row.rule->name, row.name);
    EXPECT_EQ(row.rule->pathDescription, row.pathDescription);
    EXPECT_EQ(row.rule->iconName, row.iconName);
    EXPECT_EQ(row.rule->iconColor, row.iconColor);
    EXPECT_TRUE(std::holds_alternative<clean::None>(row.rule->cleanType));
    EXPECT_EQ(row.rule->scanMode, ScanMode::safeCleanup);
    const CleanRule& r = row.rule;
    EXPECT_FALSE(r.isDynamicSimulatorRule || r.isDynamicLeftoversRule || r.isDynamicHomeCleanupRule
                 || r.isDynamicUnavailableSimulatorRule || r.isDynamicContainerLeftoversRule
                 || r.isDynamicExtensionLeftoversRule || r.isDynamicChromeCacheRule || r.isCheckboxHidden);
    for (const QUuid& id : {row.id, row.rule->id}) {
        EXPECT_FALSE(id.isNull());
        EXPECT_FALSE(ids.contains(id));
        ids.insert(id);
    }
    if (!row.children)
        return;
    qint64 sum = 0;
    for (const CategoryItem& child : *row.children) {
        sum = addSizes(sum, child.sizeBytes);
        expectToolRowTemplate(child, ids);
    }
    EXPECT_EQ(row.sizeBytes, sum);
}

inline void expectToolRowTemplate(const CategoryItem& row)
{
    QSet<QUuid> ids;
    expectToolRowTemplate(row, ids);
}

// Checks a package row: name and path text, "circle.fill" in secondary, no children.
inline void expectPackageRow(const CategoryItem& row, const QString& name, qint64 size,
                             const std::optional<QString>& finderPath)
{
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(row.name, name);
    EXPECT_EQ(row.pathDescription, name);
    EXPECT_EQ(row.iconName, QStringLiteral("circle.fill"));
    EXPECT_EQ(row.iconColor, NamedColor::secondary);
    EXPECT_EQ(row.sizeBytes, size);
    EXPECT_EQ(row.finderPath, finderPath);
    EXPECT_FALSE(row.children.has_value());
}

} // namespace sw::test
