/*
 * Tests the uninstall side of the file-system scanner: the quick list of installed applications,
 * the refresh that adds each application's related files, the Finder-service background plans and
 * the size measurement of a row. Each test builds a fake tree through the ExtensionRulesTest
 * fixture (tree, installApplication, the signing stub), then calls the static FileSystemScanner
 * entry points and checks row names, detail paths, trashed paths, sizes and the access-denied
 * flag. Tests that check the refresh first call installedApplicationItems and pass its rows to
 * refreshUninstallItems. recordFileAccess swaps the current context's file system for a recording
 * wrapper, so a test can count or bound what a scan reads.
 */
#include "scan/FileSystemScanner.h"

#include "ownership/InstalledAppIndex.h"
#include "platform/Paths.h"
#include "support/ExtensionFixture.h"
#include "support/PrivateMounts.h"
#include "support/ScannerFixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <thread>

namespace sw {
namespace {

using Operation = FaultInjectingFileSystem::Operation;
using test::rowNames;

// The paths of an application row's details, in order.
QStringList detailPaths(const CategoryItem& row)
{
    QStringList paths;
    // A row without children gives an empty list; value_or returns a copy, so the loop walks a
    // temporary vector.
    for (const CategoryItem& child : row.children.value_or(std::vector<CategoryItem>{}))
        paths.append(child.pathDescription);
    return paths;
}

QStringList trashedPaths(const CategoryItem& row)
{
    // Reads the row's rule, so the row must carry one; any clean type other than TrashPaths gives
    // an empty list, and a comparison with the expected paths then fails.
    const auto* trash = std::get_if<clean::TrashPaths>(&row.rule->cleanType);
    return trash ? trash->paths : QStringList{};
}

// Notebook sits in a folder of its own below /Applications, so that folder (its companion) can
// turn up among its related paths; Sketcher sits directly in /Applications and has no companion.
class UninstallScansTest : public test::ExtensionRulesTest {
protected:
    const QString notebook = QStringLiteral("/Applications/Notebook/Notebook.app");
    const QString sketcher = QStringLiteral("/Applications/Sketcher.app");

    // Expected home paths go through the tree's logical form, so they compare equal to what the
    // scanner reports.
    QString home(const char* path) const { return tree.logical(QString::fromUtf8(path)); }

    // An application bundle whose signature carries its identifier and application groups.
    void installSigned(const QString& path, const QString& identifier, const QStringList& groups = {}) const
    {
        installApplication(path, identifier);
        SigningInformation information;
        information.identifier = identifier;
        // An empty groups list still puts the key in the entitlements, so every signed bundle has
        // an application-groups entry.
        information.entitlements = QVariantMap{{QStringLiteral("com.apple.security.application-groups"), groups}};
        // The signing stub is keyed by bundle path, so the scan finds this information only under
        // the exact path given.
        signing->byPath.insert(path, information);
    }

    // Notebook alone in its own folder (its companion), Sketcher directly in /Applications, and
    // files of both in the home folder's Library.
    void installNotebookAndSketcher() const
    {
        installSigned(notebook, QStringLiteral("com.example.Notebook"));
        // Without a file the companion folder would be empty; this one gives it content of its
        // own.
        tree.makeFile(QStringLiteral("/Applications/Notebook/Read Me.txt"), 10);
        installSigned(sketcher, QStringLiteral("com.acme.Sketcher"));
        // One folder named after the application and one after its identifier, so the refresh is
        // checked to find both.
        tree.makeDirectory(QStringLiteral("~/Library/Application Support/Notebook"));
        tree.makeDirectory(QStringLiteral("~/Library/Application Support/com.example.Notebook"));
        tree.makeDirectory(QStringLiteral("~/Library/Caches/com.example.Notebook"));
        tree.makeFile(QStringLiteral("~/Library/Preferences/com.acme.Sketcher.plist"), 10);
    }

    std::shared_ptr<test::RecordingFileSystem> recordFileAccess()
    {
        // Every call is passed on to the tree's own file system; the wrapper only records which
        // paths were touched.
        auto recording = std::make_shared<test::RecordingFileSystem>(tree.fileSystem());
        Services services = *Context::current();
        services.fileSystem = recording;
        // Fresh shared instances, so indexes built before this call are not reused and every read
        // of the next scan goes through the recorder.
        services.sharedInstances = std::make_shared<SharedInstances>();
        // The old scope is ended before the new one is entered, so only the new services are
        // current from here on.
        scope.reset();
        scope.emplace(std::move(services));
        return recording;
    }
};

TEST_F(UninstallScansTest, NoApplicationsNoRows)
{
    const CategoryScanResult quick = FileSystemScanner::installedApplicationItems();
    EXPECT_TRUE(quick.categories.empty());
    EXPECT_FALSE(quick.containerAccessDenied);
    // An empty row list refreshes to an empty list.
    EXPECT_TRUE(FileSystemScanner::refreshUninstallItems({}).categories.empty());
}

TEST_F(UninstallScansTest, QuickRowsThenRefreshedRowsWithRelatedFiles)
{
    installNotebookAndSketcher();
    const CategoryScanResult quick = FileSystemScanner::installedApplicationItems();
    EXPECT_FALSE(quick.containerAccessDenied);
    ASSERT_EQ(rowNames(quick.categories), (QStringList{QStringLiteral("Notebook"), QStringLiteral("Sketcher")}));
    // Before the refresh each row's only detail is its own bundle.
    for (const CategoryItem& row : quick.categories)
        EXPECT_EQ(detailPaths(row), QStringList{row.pathDescription});

    // Rows the refresh must leave alone: a detail-like row that is not atomic, and an application
    // that was removed since the list was shown.
    std::vector<CategoryItem> rows = quick.categories;
    CategoryItem notAtomic = quick.categories.front();
    notAtomic.isAtomicSelection = false;
    CategoryItem removed = quick.categories.back();
    removed.pathDescription = QStringLiteral("/Applications/Gone.app");
    // rows becomes [Notebook, notAtomic, Sketcher, removed], so indexes 1 and 3 hold the rows that
    // must come back unchanged.
    rows.insert(rows.begin() + 1, notAtomic);
    rows.push_back(removed);

    const CategoryScanResult refreshed = FileSystemScanner::refreshUninstallItems(rows);
    EXPECT_FALSE(refreshed.containerAccessDenied);
    ASSERT_EQ(refreshed.categories.size(), rows.size());
    EXPECT_EQ(refreshed.categories[1], notAtomic);
    EXPECT_EQ(refreshed.categories[3], removed);

    const CategoryItem& notebookRow = refreshed.categories[0];
    // A refreshed row gets a new id, so a view can tell it apart from the quick row it replaces.
    EXPECT_NE(notebookRow.id, rows[0].id);
    // The bundle first, then plain text order: "/" < "N" < "c", upper case before lower case.
    const QStringList notebookPaths{notebook, QStringLiteral("/Applications/Notebook"),
                                    home("~/Library/Application Support/Notebook"),
                                    home("~/Library/Application Support/com.example.Notebook"),
                                    home("~/Library/Caches/com.example.Notebook")};
    EXPECT_EQ(detailPaths(notebookRow), notebookPaths);
    // Every detail is also a path the rule would trash.
    EXPECT_EQ(trashedPaths(notebookRow), notebookPaths);
    // Five details minus the bundle itself make the "4 related items".
    EXPECT_EQ(notebookRow.description, QStringLiteral("com.example.Notebook · App + 4 related items"));
    // Index 2 is Sketcher after the two inserted rows; it has no companion, only its preferences
    // file.
    EXPECT_EQ(detailPaths(refreshed.categories[2]),
              (QStringList{sketcher, home("~/Library/Preferences/com.acme.Sketcher.plist")}));
}

TEST_F(UninstallScansTest, RefreshAndPlansHandOnTheAccessFlag)
{
    installNotebookAndSketcher();
    // Listing the Caches folder fails with a permission error, which must reach the refresh's flag
    // and every plan's flag.
    tree.fileSystem()->failOperation(Operation::listDirectory, home("~/Library/Caches"), EACCES);
    const CategoryScanResult refreshed =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    EXPECT_TRUE(refreshed.containerAccessDenied);

    const auto result = FileSystemScanner::backgroundUninstallPlans({notebook, sketcher});
    ASSERT_EQ(result.plans.size(), 2u);
    for (const auto& plan : result.plans)
        EXPECT_TRUE(plan.accessDenied);
}

TEST_F(UninstallScansTest, FinderRequestsArePlannedOncePerApplication)
{
    installNotebookAndSketcher();
    tree.makeDirectory(QStringLiteral("~/Documents"));
    // Five requests: a "/./" path to Sketcher, a non-application folder written with "..",
    // Sketcher again, Notebook with a trailing slash, and a relative path.
    const auto result = FileSystemScanner::backgroundUninstallPlans(
        {QStringLiteral("/Applications/./Sketcher.app"), home("~/Documents/../Documents/"), sketcher, notebook + "/",
         QStringLiteral("Applications/Sketcher.app")});

    // The dot forms and the trailing slash normalize to known bundles; the second Sketcher adds no
    // plan, and only ~/Documents and the relative path are skipped, in request order.
    ASSERT_EQ(result.skips.size(), 2u);
    EXPECT_EQ(result.skips[1].path, QStringLiteral("Applications/Sketcher.app"));
    EXPECT_EQ(result.skips[0].path, home("~/Documents"));
    EXPECT_EQ(result.skips[0].reason,
              InstalledAppIndex::message(InstalledAppIndex::UninstallTargetRejection::notAnApplication));
    // Plans follow the order in which each application was first requested: Sketcher, then
    // Notebook.
    ASSERT_EQ(result.plans.size(), 2u);
    EXPECT_EQ(result.plans[0].item.pathDescription, sketcher);
    EXPECT_EQ(result.plans[1].item.pathDescription, notebook);
    EXPECT_FALSE(result.plans[0].accessDenied);
    // The plan lists what the main window's refresh lists.
    const CategoryScanResult refreshed =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    // The refreshed rows are sorted Notebook then Sketcher, so the indexes cross over against the
    // plans.
    EXPECT_EQ(detailPaths(result.plans[1].item), detailPaths(refreshed.categories[0]));
    EXPECT_EQ(detailPaths(result.plans[0].item), detailPaths(refreshed.categories[1]));
}

// A link people make to see their applications in the home folder ("~/Applications/All Apps" to
// /Applications) adds no row: each application is listed once, under its own path, with all its
// details, and a Finder request through the link plans that same application once.
TEST_F(UninstallScansTest, AnApplicationReachedThroughALinkedFolderIsOneRowWithAllItsDetails)
{
    installNotebookAndSketcher();
    const CategoryScanResult before =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    ASSERT_EQ(rowNames(before.categories), (QStringList{QStringLiteral("Notebook"), QStringLiteral("Sketcher")}));
    // Notebook's five details: bundle, companion, two Application Support folders and its cache.
    ASSERT_EQ(detailPaths(before.categories[0]).size(), 5);

    // The link makes every application in /Applications reachable a second time below the home
    // folder.
    tree.makeSymlink(QStringLiteral("~/Applications/All Apps"), QStringLiteral("/Applications"));
    const CategoryScanResult quick = FileSystemScanner::installedApplicationItems();
    ASSERT_EQ(rowNames(quick.categories), rowNames(before.categories));
    const CategoryScanResult refreshed = FileSystemScanner::refreshUninstallItems(quick.categories);
    ASSERT_EQ(refreshed.categories.size(), before.categories.size());
    for (std::size_t at = 0; at < before.categories.size(); ++at) {
        EXPECT_EQ(refreshed.categories[at].pathDescription, before.categories[at].pathDescription);
        EXPECT_EQ(detailPaths(refreshed.categories[at]), detailPaths(before.categories[at]));
        EXPECT_EQ(trashedPaths(refreshed.categories[at]), trashedPaths(before.categories[at]));
        EXPECT_EQ(refreshed.categories[at].description, before.categories[at].description);
    }

    const QString throughLink = home("~/Applications/All Apps/Notebook/Notebook.app");
    // The first request goes through the link; it and the direct Notebook path give one plan, not
    // two.
    const auto result = FileSystemScanner::backgroundUninstallPlans({throughLink, notebook, sketcher});
    EXPECT_TRUE(result.skips.empty());
    ASSERT_EQ(result.plans.size(), 2u);
    // The plan carries the bundle's real path, not the path through the link.
    EXPECT_EQ(result.plans[0].item.pathDescription, notebook);
    EXPECT_EQ(detailPaths(result.plans[0].item), detailPaths(before.categories[0]));
    EXPECT_EQ(detailPaths(result.plans[1].item), detailPaths(before.categories[1]));
}

// A Finder-service plan reads each other installed application once, signing information and all.
TEST_F(UninstallScansTest, APlanBuildsEveryOtherApplicationOnce)
{
    installNotebookAndSketcher();
    const QString sketcherInfo = sketcher + QStringLiteral("/Contents/Info.plist");
    const auto readsOfSketcher = [&](const std::shared_ptr<test::RecordingFileSystem>& recording) {
        return recording->touched().count(sketcherInfo);
    };
    const auto single = recordFileAccess();
    // One direct build of Sketcher on a cold recorder gives the number of Info.plist reads a
    // single build costs.
    ASSERT_TRUE(InstalledAppIndex::shared().makeInstalledApplication(sketcher, true, false));
    const qsizetype readsOfOneBuild = readsOfSketcher(single);
    ASSERT_GT(readsOfOneBuild, 0);

    // A second fresh recorder, so the plan starts with no cached index and its reads are counted
    // from zero.
    const auto planned = recordFileAccess();
    ASSERT_EQ(FileSystemScanner::backgroundUninstallPlans({notebook}).plans.size(), 1u);
    // Planning Notebook builds the other installed applications, Sketcher among them, exactly
    // once: the same reads as one build.
    EXPECT_EQ(readsOfSketcher(planned), readsOfOneBuild);
}

TEST_F(UninstallScansTest, OnlyRejectedPathsSearchNoUserData)
{
    installNotebookAndSketcher();
    tree.makeBundle(QStringLiteral("/System/Applications/Chess.app"));
    const auto recording = recordFileAccess();
    // One bundle in a protected system location and one path that does not exist.
    const auto result = FileSystemScanner::backgroundUninstallPlans(
        {QStringLiteral("/System/Applications/Chess.app"), QStringLiteral("/Applications/Missing.app")});
    EXPECT_TRUE(result.plans.empty());
    ASSERT_EQ(result.skips.size(), 2u);
    // The system bundle is rejected as protected, before any related files are searched.
    EXPECT_EQ(result.skips[0].reason,
              InstalledAppIndex::message(InstalledAppIndex::UninstallTargetRejection::protectedOrUndeletable));
    // Neither rejected request reads anything in the home folder's Library.
    EXPECT_FALSE(recording->touchedAtOrBelow(home("~/Library")));
}

TEST_F(UninstallScansTest, ASuiteSharedGroupStaysWithTheSuite)
{
    // The suite group is claimed by two installed applications, the second group by Notebook
    // alone.
    const QString suiteGroup = QStringLiteral("ABCDE12345.com.example.suite");
    installSigned(notebook, QStringLiteral("com.example.Notebook"), {suiteGroup, QStringLiteral("group.com.example.notebook")});
    installSigned(QStringLiteral("/Applications/Notebook Sync.app"), QStringLiteral("com.example.NotebookSync"), {suiteGroup});
    tree.makeDirectory(QStringLiteral("~/Library/Group Containers/") + suiteGroup);
    tree.makeDirectory(QStringLiteral("~/Library/Group Containers/group.com.example.notebook"));

    const auto result = FileSystemScanner::backgroundUninstallPlans({notebook});
    ASSERT_EQ(result.plans.size(), 1u);
    // Only the group Notebook alone claims is trashed; the suite group stays because Notebook Sync
    // still uses it.
    EXPECT_EQ(trashedPaths(result.plans[0].item),
              (QStringList{notebook, home("~/Library/Group Containers/group.com.example.notebook")}));
}

TEST_F(UninstallScansTest, ACaskOfSeveralApplicationsGoesToNone)
{
    // p4v and p4merge share the cask p4v; Tool is the only application in the cask tool.
    for (const char* bundle : {"p4v/2024.1/p4v.app", "p4v/2024.1/p4merge.app", "tool/1.0/Tool.app"}) {
        const QString caskBundle = QStringLiteral("/opt/homebrew/Caskroom/") + QString::fromUtf8(bundle);
        // chopped(4) drops ".app", so p4merge.app gets the identifier com.example.p4merge.
        installApplication(caskBundle, QStringLiteral("com.example.") + lastPathComponent(caskBundle).chopped(4));
        // Each cask bundle is reached through a link in /Applications, as Homebrew installs them.
        tree.makeSymlink(QStringLiteral("/Applications/") + lastPathComponent(caskBundle), caskBundle);
    }
    const QString p4v = QStringLiteral("/Applications/p4v.app");
    const QString tool = QStringLiteral("/Applications/Tool.app");

    const auto result = FileSystemScanner::backgroundUninstallPlans({p4v, tool});
    ASSERT_EQ(result.plans.size(), 2u);
    // The p4v cask holds two applications, so its folder goes with neither and p4v's plan trashes
    // only the link.
    EXPECT_EQ(trashedPaths(result.plans[0].item), QStringList{p4v});
    // Tool owns its cask alone, so the cask's root folder, not the version folder, is trashed with
    // it.
    EXPECT_EQ(trashedPaths(result.plans[1].item), (QStringList{tool, QStringLiteral("/opt/homebrew/Caskroom/tool")}));
    EXPECT_EQ(result.plans[1].item.children->back().description, QStringLiteral("Homebrew Cask Installation"));

    const CategoryScanResult refreshed =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    for (const CategoryItem& row : refreshed.categories) {
        const bool ownCask = row.pathDescription == tool;
        // The refresh keeps the same rule: only Tool's row has two trashed paths.
        EXPECT_EQ(trashedPaths(row).size(), ownCask ? 2 : 1) << row.pathDescription.toStdString();
    }
}

// The row's size is the space its paths take together: the companion folder holds the bundle and
// a cask's version folder holds the bundle its /Applications link points to, so the bundle is not
// counted a second time; each detail keeps its own size.
TEST_F(UninstallScansTest, AnApplicationRowIsTheSizeOfTheUnionOfItsPaths)
{
    installSigned(notebook, QStringLiteral("com.example.Notebook"));
    // The bundle is made over again with a large payload, so counting it twice would show clearly
    // in the row size.
    tree.makeBundle(notebook, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Notebook")}},
                    4 * 1024 * 1024);
    tree.makeFile(QStringLiteral("/Applications/Notebook/Read Me.txt"), 10);
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.Notebook/cache.db"), 5000);
    const QString caskBundle = QStringLiteral("/opt/homebrew/Caskroom/foo/1.0/Foo.app");
    installApplication(caskBundle, QStringLiteral("com.example.foo"));
    tree.makeFile(QStringLiteral("/opt/homebrew/Caskroom/foo/.metadata/foo.json"), 3000);
    const QString foo = QStringLiteral("/Applications/Foo.app");
    tree.makeSymlink(foo, caskBundle);

    // The size of a path with everything below it, as the scanner measures it.
    const auto folderSize = [](const QString& path) { return Context::fileSystem().allocatedSize(path, true); };
    const CategoryScanResult refreshed =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    ASSERT_EQ(rowNames(refreshed.categories), (QStringList{QStringLiteral("Foo"), QStringLiteral("Notebook")}));

    const CategoryItem fooRow = FileSystemScanner::remeasureApplicationItem(refreshed.categories[0]);
    ASSERT_EQ(detailPaths(fooRow), (QStringList{foo, QStringLiteral("/opt/homebrew/Caskroom/foo")}));
    // The link's detail is measured at the bundle it points to.
    EXPECT_EQ(fooRow.children->at(0).sizeBytes, folderSize(caskBundle));
    // The row size is the whole cask folder, bundle and metadata together, not the bundle plus the
    // folder.
    EXPECT_EQ(fooRow.sizeBytes, folderSize(QStringLiteral("/opt/homebrew/Caskroom/foo")));

    const CategoryItem notebookRow = FileSystemScanner::remeasureApplicationItem(refreshed.categories[1]);
    ASSERT_EQ(detailPaths(notebookRow),
              (QStringList{notebook, QStringLiteral("/Applications/Notebook"), home("~/Library/Caches/com.example.Notebook")}));
    const qint64 bundleSize = folderSize(notebook);
    const qint64 companionSize = folderSize(QStringLiteral("/Applications/Notebook"));
    ASSERT_GT(bundleSize, 4 * 1024 * 1024);
    EXPECT_EQ(notebookRow.children->at(0).sizeBytes, bundleSize);
    EXPECT_EQ(notebookRow.children->at(1).sizeBytes, companionSize);
    // The companion folder already holds the bundle, so the row is companion plus cache, with the
    // bundle counted once.
    EXPECT_EQ(notebookRow.sizeBytes, companionSize + folderSize(home("~/Library/Caches/com.example.Notebook")));
    std::printf("Notebook: bundle %lld B, folder %lld B, row %lld B\n", static_cast<long long>(bundleSize),
                static_cast<long long>(companionSize), static_cast<long long>(notebookRow.sizeBytes));
}

// A detail that another file system is mounted on counts nothing, in the scan and measured again:
// removing it frees nothing of what is mounted there. The row counts its other details.
TEST_F(UninstallScansTest, ADetailThatIsAMountPointCountsNothing)
{
    installSigned(notebook, QStringLiteral("com.example.Notebook"));
    tree.makeFile(QStringLiteral("/Applications/Notebook/Read Me.txt"), 10);
    const QString cache = QStringLiteral("~/Library/Caches/com.example.Notebook");
    tree.makeDirectory(cache);
    std::string why;
    // Entering private mounts can fail where the process lacks the right to; the test is then
    // skipped with the reason.
    const std::unique_ptr<test::PrivateMounts> mounts = test::PrivateMounts::enter(why);
    if (!mounts)
        GTEST_SKIP() << why;
    ASSERT_TRUE(mounts->mountTmpfs(tree.hostPath(cache).toStdString(), why)) << why;
    // Written after the mount, so the file lives on the tmpfs and not in the tree below it.
    tree.makeFile(cache + QStringLiteral("/cache.db"), 1000000);
    // A view opened in the namespace that holds the mount.
    Services services = *Context::current();
    // The rooted file system is opened after the namespace was entered, so it sees the mount;
    // fresh shared instances drop earlier indexes.
    services.fileSystem = makeRootedFileSystem(tree.rootFolder());
    services.sharedInstances = std::make_shared<SharedInstances>();
    scope.reset();
    scope.emplace(std::move(services));

    const CategoryScanResult refreshed =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    ASSERT_EQ(rowNames(refreshed.categories), QStringList{QStringLiteral("Notebook")});
    const qint64 companionSize = Context::fileSystem().allocatedSize(QStringLiteral("/Applications/Notebook"), true);
    ASSERT_GT(companionSize, 0);
    // Both the pending measure and a full remeasure must give the mounted cache zero bytes.
    for (const CategoryItem& row :
         {FileSystemScanner::measurePendingSizes(refreshed.categories[0]),
          FileSystemScanner::remeasureApplicationItem(refreshed.categories[0])}) {
        ASSERT_EQ(detailPaths(row),
                  (QStringList{notebook, QStringLiteral("/Applications/Notebook"), home("~/Library/Caches/com.example.Notebook")}));
        EXPECT_EQ(row.children->at(2).sizeBytes, 0);
    }
    // The row counts only its other details; the companion holds the bundle, so its size is the
    // whole row.
    EXPECT_EQ(FileSystemScanner::remeasureApplicationItem(refreshed.categories[0]).sizeBytes, companionSize);
}

// Homebrew on Intel Macs keeps its casks below /usr/local, which is no system location: the cask's
// application is listed and a Finder-service request plans it like any other.
TEST_F(UninstallScansTest, AnIntelCaskIsListedAndPlanned)
{
    const QString caskBundle = QStringLiteral("/usr/local/Caskroom/foo/1.0/Foo.app");
    installApplication(caskBundle, QStringLiteral("com.example.foo"));
    const QString foo = QStringLiteral("/Applications/Foo.app");
    tree.makeSymlink(foo, caskBundle);
    // A bundle in the system's own part of /usr stays out.
    const QString systemBundle = QStringLiteral("/usr/libexec/Helper.app");
    installApplication(systemBundle, QStringLiteral("com.example.helper"));
    tree.makeSymlink(QStringLiteral("/Applications/Helper.app"), systemBundle);

    const CategoryScanResult refreshed =
        FileSystemScanner::refreshUninstallItems(FileSystemScanner::installedApplicationItems().categories);
    ASSERT_EQ(rowNames(refreshed.categories), QStringList{QStringLiteral("Foo")});
    EXPECT_EQ(detailPaths(refreshed.categories[0]), (QStringList{foo, QStringLiteral("/usr/local/Caskroom/foo")}));

    // The Helper link is skipped while the cask through /Applications is planned with its cask
    // folder.
    const auto result = FileSystemScanner::backgroundUninstallPlans({foo, QStringLiteral("/Applications/Helper.app")});
    ASSERT_EQ(result.plans.size(), 1u);
    EXPECT_EQ(trashedPaths(result.plans[0].item), (QStringList{foo, QStringLiteral("/usr/local/Caskroom/foo")}));
    EXPECT_EQ(result.plans[0].item.children->back().description, QStringLiteral("Homebrew Cask Installation"));
    ASSERT_EQ(result.skips.size(), 1u);
    EXPECT_EQ(result.skips[0].path, QStringLiteral("/Applications/Helper.app"));
}

TEST_F(UninstallScansTest, ABundleIsNeverItsOwnRelatedPath)
{
    // The bundle lies inside Application Support, a folder the related-path search itself looks
    // in.
    const QString bundle = home("~/Library/Application Support/Notebook.app");
    installApplication(bundle, QStringLiteral("com.example.Notebook"));
    tree.makeDirectory(QStringLiteral("~/Library/Caches/com.example.Notebook"));
    const auto result = FileSystemScanner::backgroundUninstallPlans({bundle});
    ASSERT_EQ(result.plans.size(), 1u);
    // The bundle appears once, first, and is not found again as one of its own related files.
    EXPECT_EQ(trashedPaths(result.plans[0].item), (QStringList{bundle, home("~/Library/Caches/com.example.Notebook")}));
}

TEST_F(UninstallScansTest, RefreshAndPlansMayRunAtTheSameTime)
{
    installNotebookAndSketcher();
    const std::vector<CategoryItem> quick = FileSystemScanner::installedApplicationItems().categories;
    CategoryScanResult refreshed;
    // The refresh runs on a second thread while this thread plans Notebook, so both read the same
    // tree at once.
    std::thread window([&] { refreshed = FileSystemScanner::refreshUninstallItems(quick); });
    const auto planned = FileSystemScanner::backgroundUninstallPlans({notebook});
    // Joined before refreshed is read, so the thread's write is complete and visible.
    window.join();
    ASSERT_EQ(refreshed.categories.size(), 2u);
    ASSERT_EQ(planned.plans.size(), 1u);
    // Refreshed row 0 is Notebook, and the plan must list the same five details despite the
    // concurrent work.
    EXPECT_EQ(detailPaths(planned.plans[0].item), detailPaths(refreshed.categories[0]));
    EXPECT_EQ(detailPaths(refreshed.categories[0]).size(), 5);
}

} // namespace
} // namespace sw
