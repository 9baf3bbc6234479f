// A Safe Cleanup scan of a macOS-shaped home, every cleanable row ticked and cleaned: exactly what
// the rows name is gone, everything beside it stays, and the re-measured sizes match the disk.

#include "CleanerFixture.h"

#include "platform/Paths.h"
#include "scan/FileSystemScanner.h"
#include "scan/Sizes.h"

namespace sw::test {
namespace {

// The rows a clean acts on when every row is ticked: cleanable leaves and whole application rows.
std::vector<CategoryItem> cleanableLeaves(const std::vector<CategoryItem>& rows)
{
    std::vector<CategoryItem> ticked;
    for (const CategoryItem& row : rows) {
        if (row.isAtomicSelection)
            ticked.push_back(row);
        else if (row.hasChildren())
            std::ranges::move(cleanableLeaves(*row.children), std::back_inserter(ticked));
        else if (!row.isDisplayOnly && !std::holds_alternative<clean::None>(row.rule->cleanType))
            ticked.push_back(row);
    }
    return ticked;
}

class ScanAndClean : public CleanerFixture {
protected:
    QStringList canaries;

    void canary(const QString& path)
    {
        tree.makeFileWithContents(path, "canary");
        canaries << path;
    }
};

TEST_F(ScanAndClean, EveryTickedRowIsCleanedAndNothingElse)
{
    // Content the rules clean, each with a canary beside its folder.
    for (const QString& folder : {QStringLiteral("~/Library/Logs"), QStringLiteral("~/.Trash"),
                                  QStringLiteral("~/Library/Developer/Xcode/DerivedData"),
                                  QStringLiteral("~/Library/Developer/CoreSimulator/Caches"),
                                  QStringLiteral("~/Library/Saved Application State")}) {
        tree.makeFile(folder + QStringLiteral("/entry"), 6000);
        tree.makeFile(folder + QStringLiteral("/nested/deeper/file"), 3000);
        canary(folder + QStringLiteral(" canary"));
    }
    // Leftovers of a removed application, and an application that stays with its data.
    tree.makeFile(QStringLiteral("~/Library/Application Support/Vanished Editor/documents.db"), 5000);
    tree.makeBundle(QStringLiteral("/Applications/Installed.app"),
                    {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.installed")},
                     {QStringLiteral("CFBundleName"), QStringLiteral("Installed")}});
    canary(QStringLiteral("/Applications/Installed.app/Contents/Resources/data"));
    canary(QStringLiteral("~/Library/Application Support/Installed/state"));
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.installed/cache"), 4000); // caches go, installed or not
    canary(QStringLiteral("~/Documents/letter.txt"));
    elevator->script({}, ElevationStatus::granted);

    const CategoryScanResult scan = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    const std::vector<CategoryItem> ticked = cleanableLeaves(scan.categories);
    ASSERT_FALSE(ticked.empty());
    QStringList tickedNames;
    for (const CategoryItem& row : ticked)
        tickedNames << row.name;
    for (const char* expected : {"System Logs", "System Trash", "Xcode DerivedData", "iOS Simulator Caches",
                                 "Saved App State", "App Caches"})
        EXPECT_TRUE(tickedNames.contains(QString::fromUtf8(expected))) << expected;

    const CleanResult result = cleaner().clean(ticked, scan.categories);

    EXPECT_TRUE(result.failures.empty());
    for (const CategoryItem& row : ticked) {
        const QString path = expandTilde(row.pathDescription);
        SCOPED_TRACE(path.toStdString());
        if (std::holds_alternative<clean::DeleteDirectory>(row.rule->cleanType)) {
            const Result<QStringList> left = Context::fileSystem().listDirectory(path);
            EXPECT_TRUE(!left || left->isEmpty());
        } else if (std::holds_alternative<clean::DeleteDirectoryTree>(row.rule->cleanType)) {
            EXPECT_FALSE(Context::fileSystem().linkStatus(path).ok());
        }
    }
    EXPECT_FALSE(tree.fileSystem()->linkStatus(tree.logical(QStringLiteral("~/Library/Application Support/Vanished Editor"))).ok());
    EXPECT_FALSE(tree.fileSystem()->linkStatus(tree.logical(QStringLiteral("~/Library/Caches/com.example.installed/cache"))).ok());
    for (const QString& path : canaries)
        EXPECT_EQ(tree.fileSystem()->readFile(tree.logical(path), 100).valueOr(QByteArray()), QByteArray("canary"))
            << path.toStdString();
    // The cleaned rows were measured again from the disk.
    for (const CategoryItem& row : result.categories) {
        if (row.hasChildren() || row.rule->isDynamicHomeCleanupRule)
            continue;
        bool isDirectory = false;
        const QString path = expandTilde(row.pathDescription);
        if (Context::fileSystem().fileExists(path, &isDirectory)) {
            EXPECT_EQ(row.sizeBytes, allocatedSize(path, isDirectory)) << row.name.toStdString();
        }
    }
}

// Caches the user moved and linked back: the npm cache's clean empties the folder its link leads
// to and keeps the link; the pnpm store that leads to the home folder is refused with the
// cleaner's own text and nothing is removed.
TEST_F(ScanAndClean, LinkedCachesEmptyTheirTargetsOrAreRefused)
{
    tree.makeFile(QStringLiteral("/Volumes/Big/npm/_cacache/index"), 6000);
    tree.makeFile(QStringLiteral("/Volumes/Big/npm/_logs/debug.log"), 3000);
    canary(QStringLiteral("/Volumes/Big/npm canary"));
    tree.makeSymlink(QStringLiteral("~/.npm"), QStringLiteral("/Volumes/Big/npm"));
    tree.makeSymlink(QStringLiteral("~/.pnpm-store"), tree.home());
    canary(QStringLiteral("~/Documents/letter.txt"));
    elevator->script({}, ElevationStatus::granted);

    const CategoryScanResult scan = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    std::vector<CategoryItem> ticked;
    for (const CategoryItem& row : cleanableLeaves(scan.categories)) {
        if (row.pathDescription == QLatin1String("~/.npm") || row.pathDescription == QLatin1String("~/.pnpm-store"))
            ticked.push_back(row);
    }
    ASSERT_EQ(ticked.size(), 2u);

    const CleanResult result = cleaner().clean(ticked, scan.categories);

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, tree.home() + QStringLiteral("/.pnpm-store"));
    EXPECT_EQ(result.failures[0].reason,
              QStringLiteral("Sweepwright refuses to empty or remove the home folder or a folder that holds it."));
    EXPECT_EQ(tree.fileSystem()->listDirectory(QStringLiteral("/Volumes/Big/npm")).valueOr(QStringList{QStringLiteral("?")}),
              QStringList{});
    EXPECT_TRUE(tree.fileSystem()->linkStatus(tree.logical(QStringLiteral("~/.npm")))->isSymlink());
    EXPECT_TRUE(tree.fileSystem()->linkStatus(tree.logical(QStringLiteral("~/.pnpm-store")))->isSymlink());
    for (const QString& path : canaries)
        EXPECT_EQ(tree.fileSystem()->readFile(tree.logical(path), 100).valueOr(QByteArray()), QByteArray("canary"))
            << path.toStdString();
}

} // namespace
} // namespace sw::test
