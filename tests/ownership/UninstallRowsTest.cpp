/*
 * Tests for makeUninstallItem, which turns an InstalledApplication and a list of related paths
 * into one uninstall row. The row's rule trashes the bundle path followed by the related paths in
 * the order given. Its children are display-only detail rows: a bundle detail first, then one per
 * related path, titled by the kind of entry. The tests compare one row field by field and check
 * the description's count and identifier text. They also check that titles remain English keys
 * while a translator is installed, and they table relatedItemKindTitle and relatedItemSymbolName
 * by path.
 */
#include "ownership/UninstallAssociation.h"

#include <QCoreApplication>
#include <QSet>
#include <QTranslator>

#include <gtest/gtest.h>

namespace sw {
namespace {

// The bundle sits inside /Applications/Notebook, which is also listed as a companion path. When
// the tests pass that folder as a related path, its detail is expected to be titled "Application
// Support Folder".
InstalledApplication notebookApplication()
{
    InstalledApplication app;
    app.name = QStringLiteral("Notebook");
    app.bundleIdentifier = QStringLiteral("com.example.Notebook");
    app.path = QStringLiteral("/Applications/Notebook/Notebook.app");
    app.companionPaths = {QStringLiteral("/Applications/Notebook")};
    return app;
}

// Returns each child's description, or an empty string where a child has none. If the row has no
// children, the list is empty.
QStringList detailTitles(const CategoryItem& row)
{
    QStringList titles;
    for (const CategoryItem& child : row.children.value_or(std::vector<CategoryItem>{}))
        titles.append(child.description.value_or(QString()));
    return titles;
}

TEST(UninstallRowsTest, ApplicationRowWithoutRelatedPaths)
{
    const InstalledApplication app = notebookApplication();
    // With no related paths the row has exactly one child, the bundle detail, and its note counts
    // "0 related items".
    const CategoryItem row = makeUninstallItem(app, {});
    ASSERT_TRUE(row.children && row.children->size() == 1u);
    const CategoryItem& bundle = row.children->front();

    // Every field, ids taken from the rows built: they only have to be fresh.
    const QString note = QStringLiteral("com.example.Notebook · App + 0 related items");
    const QString bundleTitle = QStringLiteral("Application Bundle");
    // Ids are copied from the built rows because makeUninstallItem generates them. The comparison
    // covers every other field, and uniqueness is checked separately below.
    const CleanRule bundleRule{.id = bundle.rule->id, .name = QStringLiteral("Notebook.app"), .pathDescription = app.path,
                               .iconName = QStringLiteral("app.fill"), .iconColor = NamedColor::indigo,
                               .cleanType = clean::None{}, .note = bundleTitle, .isCheckboxHidden = true,
                               .scanMode = ScanMode::uninstallApps};
    // The bundle detail is display-only, a required selection detail with a hidden checkbox, and
    // cleans nothing (clean::None). The trashing is done by the parent row's rule.
    const CategoryItem expectedBundle{
        .id = bundle.id, .name = QStringLiteral("Notebook.app"), .pathDescription = app.path,
        .iconName = QStringLiteral("app.fill"), .iconColor = NamedColor::indigo, .sizeBytes = 0, .sizeString = {},
        .rule = bundleRule, .children = std::nullopt, .isSelected = false, .isDisplayOnly = true, .finderPath = app.path,
        .finderPaths = std::nullopt, .displayPath = std::nullopt, .description = bundleTitle, .isAtomicSelection = false,
        .isSelectionDetail = true, .isRequiredSelectionDetail = true, .pendingSizePaths = std::nullopt};
    // With no related paths, the row's rule trashes only the bundle.
    const CleanRule rowRule{.id = row.rule->id, .name = app.name, .pathDescription = app.path,
                            .iconName = QStringLiteral("app.fill"), .iconColor = NamedColor::indigo,
                            .cleanType = clean::TrashPaths{{app.path}}, .note = note, .isCheckboxHidden = false,
                            .scanMode = ScanMode::uninstallApps};
    const CategoryItem expectedRow{
        .id = row.id, .name = app.name, .pathDescription = app.path, .iconName = QStringLiteral("app.fill"),
        .iconColor = NamedColor::indigo, .sizeBytes = 0, .sizeString = {}, .rule = rowRule,
        .children = std::vector<CategoryItem>{expectedBundle}, .isSelected = true, .isDisplayOnly = false,
        .finderPath = app.path, .finderPaths = std::nullopt, .displayPath = app.name, .description = note,
        .isAtomicSelection = true, .isSelectionDetail = false, .isRequiredSelectionDetail = false,
        .pendingSizePaths = std::nullopt};
    EXPECT_EQ(row, expectedRow);
    // The four generated ids (row, row rule, bundle, bundle rule) must be pairwise distinct, and
    // none may be the null QUuid.
    const QSet<QUuid> ids{row.id, row.rule->id, bundle.id, bundle.rule->id};
    EXPECT_EQ(ids.size(), 4);
    EXPECT_FALSE(ids.contains(QUuid()));
}

TEST(UninstallRowsTest, RelatedPathsBecomeDetailsInTheOrderGiven)
{
    InstalledApplication app = notebookApplication();
    // Without a bundle identifier, the description starts with "No Bundle Identifier".
    app.bundleIdentifier.reset();
    app.installSource = QStringLiteral("Homebrew Cask");
    app.managedPaths = {QStringLiteral("/opt/homebrew/Caskroom/notebook")};
    // The list ends with the bundle path itself, to show that related paths are not deduplicated
    // against the bundle.
    const QStringList related{QStringLiteral("/Applications/Notebook"), QStringLiteral("/opt/homebrew/Caskroom/notebook"),
                              QStringLiteral("/Users/a/Library/Preferences/com.example.Notebook.plist"), app.path};
    const CategoryItem row = makeUninstallItem(app, related);

    // The count is 4 because all four related paths are counted, including the repeated bundle
    // path.
    EXPECT_EQ(row.description, QStringLiteral("No Bundle Identifier · App + 4 related items"));
    // The clean list is the bundle followed by every related path, in order, with the duplicate
    // bundle path kept.
    EXPECT_EQ(row.rule->cleanType, CleanType(clean::TrashPaths{QStringList{app.path} + related}));
    EXPECT_EQ(detailTitles(row), (QStringList{QStringLiteral("Application Bundle"), QStringLiteral("Application Support Folder"),
                                              QStringLiteral("Homebrew Cask Installation"), QStringLiteral("Preferences"),
                                              QStringLiteral("Application Bundle")}));
    // The bundle given again as a related path is a second required bundle detail.
    ASSERT_EQ(row.children->size(), 5u);
    EXPECT_TRUE(row.children->back().isRequiredSelectionDetail);
    // Index 3 is the preferences file: an optional detail with the preferences symbol, named by
    // its last path component.
    EXPECT_FALSE((*row.children)[3].isRequiredSelectionDetail);
    EXPECT_EQ((*row.children)[3].iconName, QStringLiteral("gearshape.fill"));
    EXPECT_EQ((*row.children)[3].iconColor, NamedColor::secondary);
    EXPECT_EQ((*row.children)[3].name, QStringLiteral("com.example.Notebook.plist"));
}

TEST(UninstallRowsTest, SetappBundlesAndIdentifiersThatLookLikePlaceholders)
{
    InstalledApplication app = notebookApplication();
    app.installSource = QStringLiteral("Setapp");
    // This identifier holds "%1" and "%2". The description must show them unchanged, so the
    // identifier is never used as a format pattern.
    app.bundleIdentifier = QStringLiteral("com.%2.%1");
    const CategoryItem row = makeUninstallItem(app, {QStringLiteral("/x")});
    // A Setapp install source adds " · Managed by Setapp" to the bundle title.
    EXPECT_EQ(detailTitles(row).first(), QStringLiteral("Application Bundle · Managed by Setapp"));
    EXPECT_EQ(row.description, QStringLiteral("com.%2.%1 · App + 1 related items"));
}

// A translator that answers every text of the "Uninstall" context in capitals.
class CapitalsTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    // For other contexts it returns an empty string, and Qt then falls back to the source text.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        return qstrcmp(context, "Uninstall") == 0 ? QString::fromUtf8(sourceText).toUpper() : QString();
    }
};

// The rows hold the English keys, whatever language is in force: the window translates them when
// it shows them.
TEST(UninstallRowsTest, DetailTitlesAreEnglishKeys)
{
    CapitalsTranslator capitals;
    // The ASSERT on the next line proves the translator is active before the row is built.
    ASSERT_TRUE(QCoreApplication::installTranslator(&capitals));
    ASSERT_EQ(QCoreApplication::translate("Uninstall", "Log"), QStringLiteral("LOG"));
    InstalledApplication app = notebookApplication();
    app.managedPaths = {QStringLiteral("/opt/homebrew/Caskroom/notebook")};
    const CategoryItem row = makeUninstallItem(
        app, {QStringLiteral("/Applications/Notebook"), QStringLiteral("/opt/homebrew/Caskroom/notebook"),
              QStringLiteral("/Users/a/Library/Logs/Notebook"), QStringLiteral("/Users/a/Notebook data")});
    // The translator is removed right after the build, so other tests do not see it. The row
    // itself was built while it was active.
    QCoreApplication::removeTranslator(&capitals);

    // All five titles are the untranslated English keys. For example, "Log" appears here rather
    // than the "LOG" the translator produced.
    const QStringList keys{QStringLiteral("Application Bundle"), QStringLiteral("Application Support Folder"),
                           QStringLiteral("Homebrew Cask Installation"), QStringLiteral("Log"),
                           QStringLiteral("Related App Data")};
    EXPECT_EQ(detailTitles(row), keys);
    // Each detail's rule note equals its description, so the note is also an English key.
    for (const CategoryItem& child : *row.children)
        EXPECT_EQ(child.rule->note, child.description);
}

TEST(UninstallRowsTest, KindTitlesAndSymbolsOfRelatedPaths)
{
    // Group containers and saved states share folder.fill with the fallback. Both Launch Agents
    // and LaunchDaemons are titled "Launch Agent".
    const struct {
        const char* path;
        const char* title;
        const char* symbol;
    } cases[] = {
        {"/Users/a/Library/Group Containers/group.x", "App Group Container", "folder.fill"},
        {"/Users/a/Library/Containers/com.x", "App Container", "shippingbox.fill"},
        {"/Users/a/Library/Application Scripts/com.x", "Application Script", "scroll.fill"},
        {"/Library/SystemExtensions/ABC/x.systemextension", "System Extension", "puzzlepiece.extension.fill"},
        {"/Users/a/Library/Preferences/ByHost/com.x.plist", "Preferences", "gearshape.fill"},
        {"/Users/a/Library/Caches/com.x", "Cache", "archivebox.fill"},
        {"/Users/a/Library/Logs/X", "Log", "doc.text.fill"},
        {"/Users/a/Library/LaunchAgents/com.x.plist", "Launch Agent", "bolt.fill"},
        {"/Library/LaunchDaemons/com.x.plist", "Launch Agent", "bolt.fill"},
        {"/Users/a/Library/Services/X.workflow", "Service", "gearshape.2.fill"},
        {"/Library/Internet Plug-Ins/X.plugin", "Internet Plug-In", "puzzlepiece.extension.fill"},
        {"/Users/a/Library/Saved Application State/com.x.savedState", "Saved App State", "folder.fill"},
        {"/Users/a/Library/Application Support/X", "Related App Data", "folder.fill"},
        {"/Users/a/library/caches/com.x", "Related App Data", "folder.fill"},
    };
    // The last row shows that a lower-case "library/caches" falls back to "Related App Data", so
    // folder names are matched with their letter case.
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(relatedItemKindTitle(path), QString::fromUtf8(c.title)) << c.path;
        EXPECT_EQ(relatedItemSymbolName(path), QString::fromUtf8(c.symbol)) << c.path;
    }
}

} // namespace
} // namespace sw
