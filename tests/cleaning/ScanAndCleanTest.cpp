// A Safe Cleanup scan of a macOS-shaped home, every cleanable row ticked and cleaned: exactly what
// the rows name is gone, everything beside it stays, and the re-measured sizes match the disk.

#include "CleanerFixture.h"

#include "platform/Paths.h"
#include "scan/FileSystemScanner.h"
#include "scan/Sizes.h"
#include "support/PrivateMounts.h"

#include <algorithm>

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

// Every leaf at or below `row`, depth first.
void leaves(const CategoryItem& row, std::vector<CategoryItem>& into)
{
    if (!row.hasChildren()) {
        into.push_back(row);
        return;
    }
    for (const CategoryItem& child : *row.children)
        leaves(child, into);
}

class ScanAndClean : public CleanerFixture {
protected:
    QStringList canaries;

    // The context's file-system view replaced by one opened now: a view sees the mounts of the
    // namespace it was opened in.
    void openViewAgain()
    {
        Services services = *Context::current();
        services.fileSystem = makeRootedFileSystem(tree.rootFolder());
        services.sharedInstances = std::make_shared<SharedInstances>();
        scope.reset();
        scope.emplace(std::move(services));
    }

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
// to and keeps the link; the pnpm store that leads to the home folder is listed but is not among
// the rows a clean acts on, so cleaning every cleanable row fails nowhere. A row that would empty
// it anyway is refused with the cleaner's own text and nothing is removed.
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
    std::vector<CategoryItem> listed;
    for (const CategoryItem& row : scan.categories)
        leaves(row, listed);
    const auto pnpm = std::ranges::find(listed, QStringLiteral("~/.pnpm-store"), &CategoryItem::pathDescription);
    ASSERT_NE(pnpm, listed.end());
    EXPECT_FALSE(pnpm->isSelected);
    EXPECT_EQ(pnpm->rule->cleanType, CleanType(clean::None{}));
    const std::vector<CategoryItem> ticked = cleanableLeaves(scan.categories);
    EXPECT_EQ(std::ranges::count(ticked, QStringLiteral("~/.npm"), &CategoryItem::pathDescription), 1);
    EXPECT_EQ(std::ranges::count(ticked, QStringLiteral("~/.pnpm-store"), &CategoryItem::pathDescription), 0);

    const CleanResult result = cleaner().clean(ticked, scan.categories);

    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(tree.fileSystem()->listDirectory(QStringLiteral("/Volumes/Big/npm")).valueOr(QStringList{QStringLiteral("?")}),
              QStringList{});
    EXPECT_TRUE(tree.fileSystem()->linkStatus(tree.logical(QStringLiteral("~/.npm")))->isSymlink());

    const CategoryItem forced = makeRow(QStringLiteral("~/.pnpm-store"), clean::DeleteDirectory{});
    const CleanResult refused = cleaner().clean({forced}, {forced});

    ASSERT_EQ(refused.failures.size(), 1u);
    EXPECT_EQ(refused.failures[0].path, tree.home() + QStringLiteral("/.pnpm-store"));
    EXPECT_EQ(refused.failures[0].reason,
              QStringLiteral("Sweepwright refuses to empty or remove the home folder or a folder that holds it."));
    EXPECT_TRUE(tree.fileSystem()->linkStatus(tree.logical(QStringLiteral("~/.pnpm-store")))->isSymlink());
    for (const QString& path : canaries)
        EXPECT_EQ(tree.fileSystem()->readFile(tree.logical(path), 100).valueOr(QByteArray()), QByteArray("canary"))
            << path.toStdString();
}

// A cache folder that another file system is mounted on, or a linked cache whose target is the
// root of one, shows what its clean removes: everything on that file system except what is on a
// file system mounted inside it, which the clean leaves in place and names.
TEST_F(ScanAndClean, CachesOnAFileSystemOfTheirOwnShowWhatTheirCleanRemoves)
{
    tree.makeDirectory(QStringLiteral("~/Library/Caches"));
    tree.makeDirectory(QStringLiteral("/Volumes/Cache"));
    tree.makeSymlink(QStringLiteral("~/.npm"), QStringLiteral("/Volumes/Cache"));
    std::string why;
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const char* folder : {"~/Library/Caches", "/Volumes/Cache"}) {
        if (!mounts->mountTmpfs(tree.hostPath(QString::fromUtf8(folder)).toStdString(), why))
            GTEST_SKIP() << why;
    }
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.app/cache.db"), 40000);
    tree.makeFile(QStringLiteral("~/Library/Caches/top"), 9000);
    tree.makeFile(QStringLiteral("/Volumes/Cache/_cacache/index"), 12000);
    const QString inner = QStringLiteral("~/Library/Caches/com.example.inner");
    tree.makeDirectory(inner);
    ASSERT_TRUE(mounts->mountTmpfs(tree.hostPath(inner).toStdString(), why)) << why;
    tree.makeFileWithContents(inner + QStringLiteral("/kept"), "mounted");
    openViewAgain();
    elevator->script({}, ElevationStatus::granted);

    const CategoryScanResult scan = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    std::vector<CategoryItem> ticked;
    for (const CategoryItem& row : cleanableLeaves(scan.categories)) {
        if (row.pathDescription == QLatin1String("~/Library/Caches") || row.pathDescription == QLatin1String("~/.npm"))
            ticked.push_back(row);
    }
    ASSERT_EQ(ticked.size(), 2u);
    const CategoryItem& appCaches = ticked[0].pathDescription == QLatin1String("~/Library/Caches") ? ticked[0] : ticked[1];
    const CategoryItem& npm = &appCaches == &ticked[0] ? ticked[1] : ticked[0];
    const qint64 onCaches = tree.allocatedBytes(QStringLiteral("~/Library/Caches/com.example.app/cache.db"))
                          + tree.allocatedBytes(QStringLiteral("~/Library/Caches/top"));
    EXPECT_GT(onCaches, 0);
    EXPECT_EQ(appCaches.sizeBytes, onCaches);
    EXPECT_EQ(npm.sizeBytes, tree.allocatedBytes(QStringLiteral("/Volumes/Cache/_cacache/index")));
    EXPECT_GT(npm.sizeBytes, 0);

    const CleanResult result = cleaner().clean(ticked, scan.categories);

    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].path, tree.logical(inner));
    EXPECT_EQ(result.failures[0].reason, tree.logical(inner) + QStringLiteral(": Another file system is mounted at ")
                                             + tree.logical(inner) + QStringLiteral("; nothing on it was removed."))
        << result.failures[0].reason.toStdString();
    const FileSystem& fs = Context::fileSystem();
    EXPECT_EQ(fs.listDirectory(tree.logical(QStringLiteral("~/Library/Caches"))).valueOr(QStringList{}),
              QStringList{QStringLiteral("com.example.inner")});
    EXPECT_EQ(fs.readFile(tree.logical(inner + QStringLiteral("/kept")), 100).valueOr(QByteArray()), QByteArray("mounted"));
    EXPECT_EQ(fs.listDirectory(QStringLiteral("/Volumes/Cache")).valueOr(QStringList{QStringLiteral("?")}), QStringList{});
    EXPECT_TRUE(fs.linkStatus(tree.logical(QStringLiteral("~/.npm")))->isSymlink());
    // Measured again, what is left on their own file systems is nothing.
    std::vector<CategoryItem> measured;
    for (const CategoryItem& row : result.categories)
        leaves(row, measured);
    for (const CategoryItem& row : measured) {
        if (row.id == appCaches.id || row.id == npm.id) {
            EXPECT_EQ(row.sizeBytes, 0) << row.name.toStdString();
        }
    }
}

// Leftover folders with a file system mounted on them or below them: each row shows what its
// clean removes, which is everything but the mounted file systems and the folders that hold
// them. The clean goes on past each mount, removes the rest and names the mount; the rows
// measured again show nothing left to free.
TEST_F(ScanAndClean, LeftoverRowsWithMountsShowWhatTheirCleanRemoves)
{
    const QString support = QStringLiteral("~/Library/Application Support/");
    const QString mountedOn = support + QStringLiteral("Mounted Editor");
    const QString holder = support + QStringLiteral("Holder Editor");
    const QString cache = QStringLiteral("~/Library/Caches/com.example.gone");
    const QStringList mountPoints{mountedOn, holder + QStringLiteral("/m/mnt"), cache + QStringLiteral("/x/mnt")};
    // Entries listed before and after each mount point.
    const QStringList removable{holder + QStringLiteral("/a"), holder + QStringLiteral("/m/b"),
                                holder + QStringLiteral("/m/z"), holder + QStringLiteral("/z/deep"),
                                cache + QStringLiteral("/a"), cache + QStringLiteral("/x/z")};
    for (const QString& path : removable)
        tree.makeFile(path, 12000);
    for (const QString& path : mountPoints)
        tree.makeDirectory(path);
    std::string why;
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const QString& path : mountPoints) {
        if (!mounts->mountTmpfs(tree.hostPath(path).toStdString(), why))
            GTEST_SKIP() << why;
        tree.makeFile(path + QStringLiteral("/kept"), 50000);
    }
    openViewAgain();
    elevator->script({}, ElevationStatus::granted);
    const auto bytesOf = [&](const QStringList& paths) {
        qint64 sum = 0;
        for (const QString& path : paths)
            sum += tree.allocatedBytes(path);
        return sum;
    };
    const qint64 holderBytes = bytesOf(removable.mid(0, 4));
    const qint64 cacheBytes = bytesOf(removable.mid(4));
    ASSERT_GT(holderBytes, 0);

    const CategoryScanResult scan = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    std::vector<CategoryItem> all;
    for (const CategoryItem& row : scan.categories)
        leaves(row, all);
    const auto rowAt = [&](const std::vector<CategoryItem>& rows, const QString& path) -> const CategoryItem* {
        for (const CategoryItem& row : rows) {
            if (expandTilde(row.pathDescription) == tree.logical(path))
                return &row;
        }
        return nullptr;
    };
    const struct {
        QString path;
        qint64 size;
        QString failure;
    } cases[] = {
        {mountedOn, 0,
         tree.logical(mountedOn) + QStringLiteral(": Another file system is mounted at ") + tree.logical(mountedOn)},
        {holder, holderBytes,
         tree.logical(holder) + QStringLiteral(": Another file system is mounted at ") + tree.logical(mountPoints[1])},
        {QStringLiteral("~/Library/Caches"), cacheBytes,
         tree.logical(cache) + QStringLiteral(": Another file system is mounted at ") + tree.logical(mountPoints[2])},
    };
    std::vector<CategoryItem> ticked;
    for (const auto& c : cases) {
        const CategoryItem* row = rowAt(all, c.path);
        ASSERT_NE(row, nullptr) << c.path.toStdString();
        EXPECT_EQ(row->sizeBytes, c.size) << c.path.toStdString();
        ticked.push_back(*row);
    }

    const CleanResult result = cleaner().clean(ticked, scan.categories);

    QStringList reasons;
    for (const CleanFailure& failure : result.failures)
        reasons << failure.reason;
    ASSERT_EQ(reasons.size(), 3) << reasons.join(u'\n').toStdString();
    for (const auto& c : cases) {
        const auto named = std::ranges::count_if(reasons, [&](const QString& reason) {
            return reason == c.failure + QStringLiteral("; nothing on it was removed.");
        });
        EXPECT_EQ(named, 1) << c.failure.toStdString() << "\n" << reasons.join(u'\n').toStdString();
    }
    const FileSystem& fs = Context::fileSystem();
    for (const QString& path : removable)
        EXPECT_FALSE(fs.linkStatus(tree.logical(path)).ok()) << path.toStdString();
    for (const QString& path : mountPoints)
        EXPECT_TRUE(fs.fileExists(tree.logical(path + QStringLiteral("/kept")))) << path.toStdString();
    EXPECT_EQ(fs.listDirectory(tree.logical(holder)).valueOr(QStringList{}), QStringList{QStringLiteral("m")});
    // Measured again, nothing is left to free.
    std::vector<CategoryItem> measured;
    for (const CategoryItem& row : result.categories)
        leaves(row, measured);
    for (const auto& c : cases) {
        const CategoryItem* row = rowAt(measured, c.path);
        ASSERT_NE(row, nullptr) << c.path.toStdString();
        EXPECT_EQ(row->sizeBytes, 0) << c.path.toStdString();
    }
}

// A move to the Trash would take what is mounted below the item along: an uninstalled bundle with a
// file system mounted in its Resources, and a Safe Cleanup row that moves a folder to the Trash
// with one mounted inside, both stay where they are, and each failure names the mount. Nothing
// reaches the Trash, and no privileged route is tried (it is no question of permission).
TEST_F(ScanAndClean, TrashRowsWithAMountBelowStayAndNameIt)
{
    const QString bundle = QStringLiteral("/Applications/Notes.app");
    const QString suite = QStringLiteral("/Applications/Gone Suite");
    tree.makeBundle(bundle, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.notes")},
                             {QStringLiteral("CFBundleName"), QStringLiteral("Notes")}});
    tree.makeFile(suite + QStringLiteral("/Uninstall Gone"), 4096);
    tree.makeFile(suite + QStringLiteral("/Resources/icon.icns"), 4096);
    tree.makeDirectory(QStringLiteral("~/Library/Application Support"));
    const QStringList mountPoints{bundle + QStringLiteral("/Contents/Resources/mnt"), suite + QStringLiteral("/Resources/mnt")};
    for (const QString& path : mountPoints)
        tree.makeDirectory(path);
    std::string why;
    const std::unique_ptr<PrivateMounts> mounts = PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    for (const QString& path : mountPoints) {
        if (!mounts->mountTmpfs(tree.hostPath(path).toStdString(), why))
            GTEST_SKIP() << why;
        tree.makeFileWithContents(path + QStringLiteral("/kept"), "mounted");
    }
    openViewAgain();
    elevator->script({}, ElevationStatus::granted);

    const CategoryScanResult scan = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    std::vector<CategoryItem> all;
    for (const CategoryItem& row : scan.categories)
        leaves(row, all);
    const auto trashRow = std::ranges::find_if(all, [&](const CategoryItem& row) {
        return std::holds_alternative<clean::TrashPaths>(row.rule->cleanType) && row.pathDescription == suite;
    });
    ASSERT_NE(trashRow, all.end());
    const std::vector<CategoryItem> ticked{*trashRow, makeApplicationRow(bundle, {})};

    const CleanResult result = cleaner().clean(ticked, scan.categories);

    QStringList reasons;
    for (const CleanFailure& failure : result.failures)
        reasons << failure.reason;
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{suite + QStringLiteral(": Another file system is mounted at ") + mountPoints[1]
                                        + QStringLiteral("; nothing was moved to the Trash."),
                                    bundle + QStringLiteral(": Another file system is mounted at ") + mountPoints[0]
                                        + QStringLiteral("; nothing was moved to the Trash.")}))
        << reasons.join(u'\n').toStdString();
    const FileSystem& fs = Context::fileSystem();
    EXPECT_TRUE(fs.fileExists(bundle + QStringLiteral("/Contents/Info.plist")));
    EXPECT_TRUE(fs.fileExists(suite + QStringLiteral("/Uninstall Gone")));
    for (const QString& path : mountPoints)
        EXPECT_EQ(fs.readFile(path + QStringLiteral("/kept"), 100).valueOr(QByteArray()), QByteArray("mounted"));
    EXPECT_TRUE(fs.listDirectory(tree.logical(QStringLiteral("~/.Trash"))).valueOr(QStringList{}).isEmpty());
    EXPECT_TRUE(elevator->commands().empty());
}

} // namespace
} // namespace sw::test
