#pragma once

#include "platform/Clock.h"
#include "platform/Context.h"
#include "scan/BuiltInRules.h"
#include "scan/CategoryItem.h"
#include "support/MacTree.h"

#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

// Texts in failure messages as text, not as bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sw::test {

// A test over a macOS-shaped tree that the program sees as its whole disk: the ownership indexes
// find the tree's applications through the default registry, no login shell is started, and the
// cache clock moves only when told.
class RulesTest : public ::testing::Test {
protected:
    MacTree tree;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::optional<ScopedContext> scope;

    void SetUp() override
    {
        Services services = tree.services();
        services.clock = clock;
        services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/no-shell"));
        scope.emplace(std::move(services));
    }

    // An application bundle at `path` with the given bundle identifier (and display name, if any).
    void installApplication(const QString& path, const QString& identifier, const QString& displayName = {}) const
    {
        QVariantMap info{{QStringLiteral("CFBundleIdentifier"), identifier}};
        if (!displayName.isEmpty())
            info.insert(QStringLiteral("CFBundleDisplayName"), displayName);
        tree.makeBundle(path, info);
    }

    // A container folder whose metadata names `identifier`.
    void makeContainer(const QString& folderName, const QString& identifier) const
    {
        tree.makeFileWithContents(QStringLiteral("~/Library/Containers/") + folderName
                                      + QStringLiteral("/.com.apple.containermanagerd.metadata.plist"),
                                  xmlPropertyList({{QStringLiteral("MCMMetadataIdentifier"), identifier}}));
    }
};

// The built-in rule that carries `flag`.
inline CleanRule builtInRule(bool CleanRule::*flag)
{
    for (const CleanRule& rule : builtInCleanRules()) {
        if (rule.*flag)
            return rule;
    }
    ADD_FAILURE() << "no built-in rule with that flag";
    return {};
}

// The names of `rows`, in order.
inline QStringList rowNames(const std::vector<CategoryItem>& rows)
{
    QStringList names;
    for (const CategoryItem& row : rows)
        names.append(row.name);
    return names;
}

// The names of the children of `row`, in order.
inline QStringList childNames(const CategoryItem& row)
{
    return rowNames(row.children.value_or(std::vector<CategoryItem>{}));
}

// `row` and everything below it with every id cleared, for comparing two builds of the same rows.
inline CategoryItem withoutIds(CategoryItem row)
{
    row.id = QUuid();
    row.rule.edit().id = QUuid();
    if (row.children) {
        for (CategoryItem& child : row.children->edit())
            child = withoutIds(std::move(child));
    }
    return row;
}

// What the group row of a scan-time rule shows: its texts, symbol, the one scan-time flag it
// carries and its mode.
struct GroupRowLook {
    QString name;
    QString pathDescription;
    QString iconName;
    NamedColor iconColor = NamedColor::blue;
    std::optional<QString> note;
    bool CleanRule::*flag = nullptr;
    ScanMode scanMode = ScanMode::safeCleanup;
};

// Checks that `group` is a ticked group row looking like `look`: the rule cleans nothing and has
// no tick box of its own.
inline void expectGroupRow(const CategoryItem& group, const GroupRowLook& look)
{
    EXPECT_EQ(group.name, look.name);
    EXPECT_EQ(group.pathDescription, look.pathDescription);
    EXPECT_EQ(group.rule->pathDescription, look.pathDescription);
    EXPECT_EQ(group.iconName, look.iconName);
    EXPECT_EQ(group.iconColor, look.iconColor);
    EXPECT_EQ(group.rule->note, look.note);
    EXPECT_EQ(group.rule->cleanType, CleanType(clean::None{}));
    EXPECT_TRUE(look.flag && (*group.rule).*look.flag);
    EXPECT_TRUE(group.rule->isCheckboxHidden);
    EXPECT_EQ(group.rule->scanMode, look.scanMode);
    EXPECT_TRUE(group.isSelected);
    EXPECT_FALSE(group.pendingSizePaths.has_value());
}

} // namespace sw::test
