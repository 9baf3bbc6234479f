/*
 * Checks homeDirectoryCleanupItems and chromeCacheItems against a fake home that each test builds
 * through the fixture's tree, with folders, sized files and symbolic links. Both builders take a
 * flag that defers sizes. When it is true, each single row keeps zero bytes and lists the path to
 * measure later. When it is false, rows are measured, and each group's children come largest first
 * while its size is their sum. The tests pin which rows appear, their order, icons, rules and
 * ticks, and how caches whose links lead to the home folder or above it become unticked rows that
 * clean nothing.
 */
#include "rules/HomeDirectoryCaches.h"

#include "scan/ByteCountText.h"
#include "support/RulesFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

namespace sw {
namespace {

using test::childNames;
using test::rowNames;
using test::RulesTest;

class HomeDirectoryCachesTest : public RulesTest {
protected:
    // Ends with a slash so that profile and cache subfolders can be appended directly, as in
    // chrome + "ShaderCache".
    const QString chrome = QStringLiteral("~/Library/Application Support/Google/Chrome/");

    // A cache folder holding `bytes` bytes of data.
    void makeCache(const QString& folder, qint64 bytes = 0) const
    {
        // The folder is made even for zero bytes, so a cache can exist yet stay empty.
        tree.makeDirectory(folder);
        // Data goes into one file named blob, so a measured row's size can be compared with that
        // one file's allocated size.
        if (bytes > 0)
            tree.makeFile(folder + QStringLiteral("/blob"), bytes);
    }
};

TEST_F(HomeDirectoryCachesTest, OnlyExistingCachesInTableOrder)
{
    // Only the npm and Gradle caches exist; Cargo gets its tool folder but none of its cache
    // folders.
    makeCache(QStringLiteral("~/.npm"));
    makeCache(QStringLiteral("~/.gradle/caches"));
    tree.makeDirectory(QStringLiteral("~/.cargo/bin")); // no cache folder of Cargo
    // Sizes are measured here, yet empty folders still give rows.
    const auto rows = homeDirectoryCleanupItems(false);
    ASSERT_EQ(rowNames(rows), (QStringList{QStringLiteral("npm Cache"), QStringLiteral("Gradle")}));

    // npm is a single row: it deletes its own folder, is ticked, and has no hidden checkbox.
    const CategoryItem& npm = rows[0];
    EXPECT_EQ(npm.pathDescription, QStringLiteral("~/.npm"));
    EXPECT_EQ(npm.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(npm.iconColor, NamedColor::red);
    EXPECT_EQ(npm.rule->cleanType, CleanType(clean::DeleteDirectory{}));
    EXPECT_EQ(npm.rule->note, QStringLiteral("npm Cache"));
    EXPECT_FALSE(npm.rule->isCheckboxHidden || npm.rule->isDynamicHomeCleanupRule);
    EXPECT_TRUE(npm.isSelected);
    EXPECT_EQ(npm.sizeBytes, 0);
    EXPECT_EQ(npm.sizeString, QString()); // empty folders show no size text

    const CategoryItem& gradle = rows[1];
    // The Gradle group shows the tool's folder, while its one child shows the cache folder that
    // exists.
    EXPECT_EQ(gradle.pathDescription, QStringLiteral("~/.gradle"));
    EXPECT_EQ(gradle.iconName, QStringLiteral("cup.and.saucer.fill"));
    EXPECT_EQ(gradle.iconColor, NamedColor::teal);
    // The group itself cleans nothing and hides its checkbox; only its children are cleaned.
    EXPECT_EQ(gradle.rule->cleanType, CleanType(clean::None{}));
    EXPECT_EQ(gradle.rule->note, QStringLiteral("Gradle Build"));
    EXPECT_TRUE(gradle.rule->isCheckboxHidden);
    EXPECT_FALSE(gradle.rule->isDynamicChromeCacheRule);
    ASSERT_EQ(childNames(gradle), QStringList{QStringLiteral("Cache")});
    EXPECT_EQ(gradle.children->front().pathDescription, QStringLiteral("~/.gradle/caches"));
    EXPECT_EQ(gradle.children->front().iconName, QStringLiteral("hammer.fill"));
    EXPECT_EQ(gradle.children->front().iconColor, NamedColor::purple);

    // With both caches removed and an unrelated folder left in the home, no rows remain, so the
    // builder lists only known cache folders.
    tree.makeDirectory(QStringLiteral("~/Elsewhere"));
    ASSERT_TRUE(tree.fileSystem()->removeItem(tree.logical(QStringLiteral("~/.npm"))).ok());
    ASSERT_TRUE(tree.fileSystem()->removeItem(tree.logical(QStringLiteral("~/.gradle"))).ok());
    EXPECT_TRUE(homeDirectoryCleanupItems(false).empty());
}

TEST_F(HomeDirectoryCachesTest, DeferredSizesKeepTableOrderAndMeasuredGroupsComeLargestFirst)
{
    // Every single-folder cache the table knows, each given 10 bytes so that it appears.
    const char* singles[] = {"Library/Caches", ".cache", ".npm", ".pnpm-store", "Library/pnpm", ".yarn/cache",
                             ".yarn/berry/cache", ".bun/install/cache", ".node-gyp", ".deno/deps", ".m2/repository"};
    for (const char* folder : singles)
        makeCache(QStringLiteral("~/") + QString::fromUtf8(folder), 10);
    // Sizes differ so that size order differs from table order: wrapper 90000 and daemon 30000
    // outrank the three 1000-byte Gradle folders, and Cargo's git 50000 outranks its registry
    // 1000.
    makeCache(QStringLiteral("~/.gradle/caches"), 1000);
    makeCache(QStringLiteral("~/.gradle/wrapper/dists"), 90000);
    makeCache(QStringLiteral("~/.gradle/.tmp"), 1000);
    makeCache(QStringLiteral("~/.gradle/daemon"), 30000);
    makeCache(QStringLiteral("~/.gradle/native"), 1000);
    makeCache(QStringLiteral("~/.cargo/registry"), 1000);
    makeCache(QStringLiteral("~/.cargo/git"), 50000);
    // Expected row order in both modes: the table's order, with groups in their table places.
    const QStringList tableOrder{QStringLiteral("App Caches"),       QStringLiteral("XDG Cache"),
                                 QStringLiteral("npm Cache"),        QStringLiteral("pnpm Store"),
                                 QStringLiteral("pnpm Store (macOS)"), QStringLiteral("Yarn Cache"),
                                 QStringLiteral("Yarn Berry Cache"), QStringLiteral("Bun Cache"),
                                 QStringLiteral("node-gyp Cache"),   QStringLiteral("Deno Cache"),
                                 QStringLiteral("Maven Repository"), QStringLiteral("Gradle"),
                                 QStringLiteral("Cargo")};

    // Sizes deferred: nothing is measured.
    const auto deferred = homeDirectoryCleanupItems(true);
    ASSERT_EQ(rowNames(deferred), tableOrder);
    for (std::size_t index = 0; index < std::size(singles); ++index) {
        const CategoryItem& row = deferred[index];
        EXPECT_EQ(row.pathDescription, QStringLiteral("~/") + QString::fromUtf8(singles[index]));
        EXPECT_EQ(row.sizeBytes, 0);
        EXPECT_EQ(row.sizeString, QString());
        // Each single row carries exactly one pending path, the logical form of its own folder,
        // for a later measuring step.
        EXPECT_EQ(row.pendingSizePaths, QStringList{tree.logical(row.pathDescription)});
    }
    // Deferred group children keep table order, since there are no sizes to sort by yet.
    EXPECT_EQ(childNames(deferred[11]), (QStringList{QStringLiteral("Cache"), QStringLiteral("Wrapper Distributions"),
                                                     QStringLiteral("Temporary Files"), QStringLiteral("Daemon Logs"),
                                                     QStringLiteral("Native Libraries")}));
    EXPECT_EQ(deferred[11].sizeBytes, 0);
    // The group itself has no pending paths; its children carry them.
    EXPECT_FALSE(deferred[11].pendingSizePaths.has_value());
    EXPECT_EQ(childNames(deferred[12]), (QStringList{QStringLiteral("Registry Cache"), QStringLiteral("Git Cache")}));

    const auto measured = homeDirectoryCleanupItems(false);
    ASSERT_EQ(rowNames(measured), tableOrder); // single rows are not sorted here
    // A measured single row's size equals its blob's allocated size, and its text is formatted
    // from that number.
    EXPECT_EQ(measured[0].sizeBytes, tree.allocatedBytes(QStringLiteral("~/Library/Caches/blob")));
    EXPECT_EQ(measured[0].sizeString, formatByteCount(measured[0].sizeBytes));
    EXPECT_FALSE(measured[0].pendingSizePaths.has_value());
    // Measured children sort largest first: 90000 then 30000, then the three 1000-byte folders,
    // which keep table order among themselves.
    EXPECT_EQ(childNames(measured[11]), (QStringList{QStringLiteral("Wrapper Distributions"),
                                                     QStringLiteral("Daemon Logs"), QStringLiteral("Cache"),
                                                     QStringLiteral("Temporary Files"),
                                                     QStringLiteral("Native Libraries")}));
    EXPECT_EQ(childNames(measured[12]), (QStringList{QStringLiteral("Git Cache"), QStringLiteral("Registry Cache")}));
    // Cargo's group size is the sum of its children's sizes, traced here as a loop over both
    // children.
    qint64 cargo = 0;
    for (const CategoryItem& child : *measured[12].children)
        cargo += child.sizeBytes;
    EXPECT_EQ(measured[12].sizeBytes, cargo);
    EXPECT_EQ(measured[12].sizeString, formatByteCount(cargo));
}

TEST_F(HomeDirectoryCachesTest, ChromeProfilesAndBrowserWideCaches)
{
    // One profile, Default, with two caches, two browser-wide caches, and two folders that must
    // not be taken for profiles.
    makeCache(chrome + QStringLiteral("Default/Cache"));
    makeCache(chrome + QStringLiteral("Default/Service Worker/ScriptCache"));
    makeCache(chrome + QStringLiteral("ShaderCache"));
    makeCache(chrome + QStringLiteral("GPUPersistentCache"));
    makeCache(chrome + QStringLiteral("Profile/Cache"));  // not a profile: no space
    makeCache(chrome + QStringLiteral("Crashpad/Cache")); // not a profile
    auto rows = chromeCacheItems(true);
    // All Chrome caches are gathered into one group row.
    ASSERT_EQ(rows.size(), 1u);
    const CategoryItem& group = rows.front();
    EXPECT_EQ(group.name, QStringLiteral("Chrome Cache"));
    EXPECT_EQ(group.displayPath, QStringLiteral("Chrome Cache"));
    EXPECT_EQ(group.pathDescription, QStringLiteral("~/Library/Application Support/Google/Chrome"));
    EXPECT_EQ(group.iconName, QStringLiteral("globe"));
    EXPECT_EQ(group.iconColor, NamedColor::orange);
    EXPECT_EQ(group.rule->note, QStringLiteral("Chrome Cache"));
    EXPECT_TRUE(group.rule->isDynamicChromeCacheRule && group.rule->isCheckboxHidden);
    // Profile caches come first, then the browser-wide ones; the caches under Profile and Crashpad
    // are absent.
    EXPECT_EQ(childNames(group), (QStringList{QStringLiteral("HTTP Cache"), QStringLiteral("Service Worker Script Cache"),
                                              QStringLiteral("Shader Cache"), QStringLiteral("GPU Persistent Cache")}));
    // Each child keeps the full path of its cache folder, shares the group's icon and deletes its
    // folder, but is not itself the dynamic Chrome rule.
    const CategoryItem& scriptCache = (*group.children)[1];
    EXPECT_EQ(scriptCache.pathDescription,
              QStringLiteral("~/Library/Application Support/Google/Chrome/Default/Service Worker/ScriptCache"));
    EXPECT_EQ(scriptCache.iconName, QStringLiteral("globe"));
    EXPECT_EQ(scriptCache.rule->cleanType, CleanType(clean::DeleteDirectory{}));
    EXPECT_FALSE(scriptCache.rule->isDynamicChromeCacheRule);

    // With a second profile every profile's label names its profile, profiles in plain order.
    makeCache(chrome + QStringLiteral("Profile 10/GPUCache"));
    makeCache(chrome + QStringLiteral("Profile 2/Code Cache"));
    rows = chromeCacheItems(true);
    // With one profile no label had a suffix; now each profile cache gets one, and "Profile 10"
    // comes before "Profile 2" because names compare as text.
    EXPECT_EQ(childNames(rows.front()),
              (QStringList{QStringLiteral("HTTP Cache (Default)"), QStringLiteral("Service Worker Script Cache (Default)"),
                           QStringLiteral("GPU Cache (Profile 10)"), QStringLiteral("Code Cache (Profile 2)"),
                           QStringLiteral("Shader Cache"), QStringLiteral("GPU Persistent Cache")}));
    // The suffix is only in the row's name; the rule's note stays the bare cache name.
    EXPECT_EQ((*rows.front().children)[2].rule->note, QStringLiteral("GPU Cache"));

    // The Chrome group comes last in the home folder's rows.
    makeCache(QStringLiteral("~/.npm"));
    EXPECT_EQ(rowNames(homeDirectoryCleanupItems(true)),
              (QStringList{QStringLiteral("npm Cache"), QStringLiteral("Chrome Cache")}));
}

TEST_F(HomeDirectoryCachesTest, NoChromeGroupWithoutCaches)
{
    // With no Chrome folder at all, there is no group.
    EXPECT_TRUE(chromeCacheItems(false).empty());
    // A Chrome folder that holds no cache folder still gives no group.
    tree.makeDirectory(chrome + QStringLiteral("Default/Preferences"));
    EXPECT_TRUE(chromeCacheItems(false).empty());
    // Listing the Chrome folder fails with EACCES, so even a real cache made after it yields no
    // group and no error row.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory,
                                     tree.logical(QStringLiteral("~/Library/Application Support/Google/Chrome")),
                                     EACCES);
    makeCache(chrome + QStringLiteral("ShaderCache"));
    EXPECT_TRUE(chromeCacheItems(false).empty());
}

// A cache the user moved and linked back is listed with the size of the folder it leads to. One
// that leads to the home folder or a folder holding it is listed unticked, cleans nothing, is
// never measured and says why.
TEST_F(HomeDirectoryCachesTest, CachesThatAreLinksAreListedWithTheirTargetsSize)
{
    // The Maven cache becomes a link to a folder elsewhere holding one file.
    tree.makeFile(QStringLiteral("/Shared/maven/library.jar"), 10);
    tree.makeSymlink(QStringLiteral("~/.m2/repository"), QStringLiteral("/Shared/maven"));
    makeCache(QStringLiteral("/Volumes/Big/npm"), 20000);
    tree.makeSymlink(QStringLiteral("~/.npm"), QStringLiteral("/Volumes/Big/npm"));
    // The pnpm store links to the home itself.
    tree.makeSymlink(QStringLiteral("~/.pnpm-store"), tree.home());
    makeCache(chrome + QStringLiteral("Default/Code Cache"));
    // The link is made before its target exists; the target is filled on the next line.
    tree.makeSymlink(chrome + QStringLiteral("Default/Cache"), QStringLiteral("/Volumes/Big/chrome"));
    makeCache(QStringLiteral("/Volumes/Big/chrome"), 3000);
    // A link above the cache folder is followed too.
    makeCache(QStringLiteral("/Volumes/Big/yarn/cache"), 10);
    // Here ~/.yarn itself is the link, so ~/.yarn/cache is reached through it.
    tree.makeSymlink(QStringLiteral("~/.yarn"), QStringLiteral("/Volumes/Big/yarn"));
    // A link that leads nowhere is no cache.
    tree.makeSymlink(QStringLiteral("~/.node-gyp"), QStringLiteral("/Volumes/Gone"));

    const auto rows = homeDirectoryCleanupItems(false);
    // The node-gyp row is missing because its link leads nowhere, and the Chrome group is last.
    EXPECT_EQ(rowNames(rows), (QStringList{QStringLiteral("npm Cache"), QStringLiteral("pnpm Store"),
                                           QStringLiteral("Yarn Cache"), QStringLiteral("Maven Repository"),
                                           QStringLiteral("Chrome Cache")}));
    // Measures a target folder through the same file system the builders use, so expected sizes
    // match however allocation is counted.
    const auto folderBytes = [](const QString& path) { return Context::fileSystem().allocatedSize(path, true); };
    EXPECT_EQ(rows[0].pathDescription, QStringLiteral("~/.npm"));
    EXPECT_EQ(rows[0].sizeBytes, folderBytes(QStringLiteral("/Volumes/Big/npm")));
    // More than the 20000 bytes of the blob, which proves the target's content was measured and
    // not the link itself.
    EXPECT_GT(rows[0].sizeBytes, 20000);
    EXPECT_EQ(rows[1].pathDescription, QStringLiteral("~/.pnpm-store"));
    // The pnpm row, linked to the home, shows no size and cleans nothing.
    EXPECT_EQ(rows[1].sizeBytes, 0);
    EXPECT_EQ(rows[1].sizeString, QString());
    EXPECT_EQ(rows[1].rule->cleanType, CleanType(clean::None{}));
    EXPECT_FALSE(rows[1].isSelected);
    EXPECT_EQ(rows[1].rule->note, QStringLiteral("Leads to the home folder or a folder holding it: not cleaned"));
    EXPECT_EQ(rows[3].sizeBytes, folderBytes(QStringLiteral("/Shared/maven")));
    // HTTP Cache is Default/Cache reached through its link, and Code Cache is the local folder.
    EXPECT_EQ(childNames(rows.back()), (QStringList{QStringLiteral("HTTP Cache"), QStringLiteral("Code Cache")}));
    EXPECT_EQ(rows.back().children->front().sizeBytes, folderBytes(QStringLiteral("/Volumes/Big/chrome")));
}

// Links to the home folder, to a folder holding it, or to the home's real place when the home
// itself is reached through a link: each such cache row cleans nothing, adds nothing to its group
// and carries no paths to measure later; a cache beside it is unaffected.
TEST_F(HomeDirectoryCachesTest, CachesThatLeadToTheHomeFolderAreNeverTickedOrMeasured)
{
    // One real Gradle cache of 5000 bytes; daemon and native link to /Users and /, and the
    // relative links ".." and "." resolve against the home to its parent and itself.
    makeCache(QStringLiteral("~/.gradle/caches"), 5000);
    tree.makeSymlink(QStringLiteral("~/.gradle/daemon"), QStringLiteral("/Users"));
    tree.makeSymlink(QStringLiteral("~/.gradle/native"), QStringLiteral("/"));
    tree.makeSymlink(QStringLiteral("~/.cache"), QStringLiteral(".."));
    tree.makeSymlink(QStringLiteral("~/.pnpm-store"), QStringLiteral("."));
    // Both modes must neutralise the same rows.
    for (const bool deferSizes : {false, true}) {
        SCOPED_TRACE(deferSizes ? "sizes deferred" : "sizes measured");
        const auto rows = homeDirectoryCleanupItems(deferSizes);
        ASSERT_EQ(rowNames(rows),
                  (QStringList{QStringLiteral("XDG Cache"), QStringLiteral("pnpm Store"), QStringLiteral("Gradle")}));
        // Gathers the four rows that must do nothing: two single rows and Gradle's two linked
        // children.
        std::vector<CategoryItem> linked{rows[0], rows[1]};
        const CategoryItem& gradle = rows[2];
        // Linked children still appear as rows, so the group keeps all three.
        ASSERT_EQ(gradle.children->size(), 3u);
        for (const CategoryItem& child : *gradle.children) {
            if (child.pathDescription != QLatin1String("~/.gradle/caches"))
                linked.push_back(child);
        }
        ASSERT_EQ(linked.size(), 4u);
        for (const CategoryItem& row : linked) {
            SCOPED_TRACE(row.pathDescription.toStdString());
            EXPECT_EQ(row.rule->cleanType, CleanType(clean::None{}));
            EXPECT_FALSE(row.isSelected);
            EXPECT_EQ(row.sizeBytes, 0);
            EXPECT_FALSE(row.pendingSizePaths.has_value());
            EXPECT_EQ(row.rule->note, QStringLiteral("Leads to the home folder or a folder holding it: not cleaned"));
        }
        const auto cache = std::find_if(gradle.children->begin(), gradle.children->end(), [](const CategoryItem& child) {
            return child.pathDescription == QLatin1String("~/.gradle/caches");
        });
        ASSERT_NE(cache, gradle.children->end());
        EXPECT_EQ(cache->rule->cleanType, CleanType(clean::DeleteDirectory{}));
        EXPECT_TRUE(cache->isSelected);
        // The group's size counts only the real cache; the linked children add zero, and in
        // deferred mode the group stays at zero.
        EXPECT_EQ(gradle.sizeBytes, deferSizes ? 0 : cache->sizeBytes);
        // Only the real cache carries paths to measure later, and only when sizes are deferred.
        EXPECT_EQ(cache->pendingSizePaths.has_value(), deferSizes);
    }

    // The home reached through a link: a cache leading to its real place is the home too.
    tree.makeDirectory(QStringLiteral("/private/homes"));
    // Moves the home's real folder elsewhere and puts a link in its place, so the home is reached
    // through a link.
    ASSERT_TRUE(QFile::rename(tree.hostPath(tree.home()), tree.hostPath(QStringLiteral("/private/homes/tester"))));
    // The relative target resolves from the link's own folder to the moved home.
    tree.makeSymlink(tree.home(), QStringLiteral("../private/homes/tester"));
    // npm now links to the folder that holds the home's real place, and it must count as leading
    // to the home.
    tree.makeSymlink(QStringLiteral("~/.npm"), QStringLiteral("/private/homes"));
    const auto rows = homeDirectoryCleanupItems(false);
    const auto npm = std::find_if(rows.begin(), rows.end(),
                                  [](const CategoryItem& row) { return row.pathDescription == QLatin1String("~/.npm"); });
    ASSERT_NE(npm, rows.end());
    EXPECT_EQ(npm->rule->cleanType, CleanType(clean::None{}));
}

} // namespace
} // namespace sw
