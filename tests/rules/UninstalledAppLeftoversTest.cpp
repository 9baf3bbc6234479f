#include "rules/UninstalledAppLeftovers.h"

#include "ownership/NameSets.h"
#include "platform/Paths.h"
#include "rules/DirectoryContentDescription.h"
#include "scan/ByteCountText.h"
#include "scan/FileSystemScanner.h"
#include "support/RulesFixture.h"
#include "support/ScopedFsUid.h"

#include <QFileInfo>

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace sw {
namespace {

using test::childNames;
using test::RulesTest;

TEST(ApplicationNameMatcherTest, OwnershipByExactNormalizedOrContainedNames)
{
    const struct {
        const char* application;
        const char* folder;
        bool owned;
    } cases[] = {
        {"FooBar", "Foo Bar", true},      // same normalized name
        {"FooBar Pro", "Foo Bar", true},  // contains it
        {"Foob", "Foo Bar", true},        // is contained, with 4 characters
        {"Foo", "Foo Bar", false},        // 3 characters never contain
        {"Foobar", "Foo", false},
        {"Foo", "foo", true},             // exact
        {"F.o-o", "foo", true},           // short names match when normalized equal
        {"Café", "Cafe\u0301 Data", true}, // decomposed on disk, composed in the bundle
        {"Notes", "Notebook", false},
    };
    for (const auto& c : cases) {
        NameSet names;
        insertNameVariants(QString::fromUtf8(c.application), names);
        const ApplicationNameMatcher matcher(names);
        const NameForms forms = nameForms(QString::fromUtf8(c.folder));
        EXPECT_EQ(matcher.matches(forms.lowercased, forms.normalized), c.owned) << c.application << " / " << c.folder;
    }
}

class UninstalledAppLeftoversTest : public RulesTest {
protected:
    const CleanRule rule = test::builtInRule(&CleanRule::isDynamicLeftoversRule);
    const QString support = QStringLiteral("~/Library/Application Support/");

    std::vector<CategoryItem> scan(bool deferSizes = false) const { return uninstalledAppLeftovers(rule, deferSizes); }

    QStringList leftoverNames() const
    {
        const auto rows = scan();
        return rows.empty() ? QStringList{} : childNames(rows.front());
    }
};

TEST_F(UninstalledAppLeftoversTest, ApplicationSupportFoldersThatNothingClaims)
{
    installApplication(QStringLiteral("/Applications/Foo Bar.app"), QStringLiteral("com.acme.foobar"));
    installApplication(QStringLiteral("/Applications/Foo.app"), QStringLiteral("net.foo.main"));
    installApplication(QStringLiteral("~/Projects/build/Thing.app"), QStringLiteral("com.devshop.thing"));
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/ollama"), 1);
    tree.makeFile(QStringLiteral("/usr/libexec/identityservicesd"), 1);
    const struct {
        const char* name;
        bool offered;
    } cases[] = {
        {"Gone App", true},
        {"Bar_Lock", false},             // a lock, by its exact suffix
        {"bar_lock", true},
        {".hidden", false},
        {"com.apple.sharedfilelist", false},
        {"COM.APPLE.Something", false},
        {"AppleScript", false},          // "apple" reserves every name it begins
        {"Docker", false},               // and so does "dock"
        {"CrashReporter", false},
        {"ollama", false},               // an installed tool
        {"identityservicesd", false},    // a system component
        {"Foo-Bar", false},              // an installed application's name
        {"FooBar Helper", false},        // contains it
        {"com.acme.foobar", false},      // its identifier
        {"foo", false},                  // a short name matches exactly
        {"Food", true},                  // but is never contained
        {"com.devshop.thing", false},    // an installed application outside the name set's folders
    };
    for (const auto& c : cases)
        tree.makeDirectory(support + QString::fromUtf8(c.name));
    tree.makeFile(support + QStringLiteral("Loose File"), 1);

    const QStringList offered = leftoverNames();
    for (const auto& c : cases)
        EXPECT_EQ(offered.contains(QString::fromUtf8(c.name)), c.offered) << c.name;
    EXPECT_FALSE(offered.contains(QStringLiteral("Loose File")));
}

// A tool that only the login shell's PATH leads to is an installed tool too: the scan reads that
// PATH itself before it judges a folder, since a look-up of the tool index never starts the shell.
TEST_F(UninstalledAppLeftoversTest, AToolOnTheLoginShellsPathOnlyIsInstalled)
{
    tree.makeFileWithContents(QStringLiteral("/bin/login-sh"), "#!/bin/sh\necho /opt/shell-only/bin\n");
    QFile::setPermissions(tree.hostPath(QStringLiteral("/bin/login-sh")), QFile::Permissions(0x7755));
    tree.makeFile(QStringLiteral("/opt/shell-only/bin/quillpen"), 1);
    tree.makeDirectory(support + QStringLiteral("quillpen"));
    tree.makeDirectory(support + QStringLiteral("Gone App"));
    scope.reset();
    Services services = tree.services();
    services.clock = clock;
    services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/login-sh"));
    services.programsInsideViewMayRun = true;
    scope.emplace(std::move(services));

    EXPECT_EQ(leftoverNames(), QStringList{QStringLiteral("Gone App")});
}

TEST_F(UninstalledAppLeftoversTest, RowsAndGroupMeasuredOrDeferred)
{
    tree.makeFile(support + QStringLiteral("Gone App/Logs/run.log"), 5000);
    tree.makeFile(support + QStringLiteral("Other/cache/blob"), 9000);
    const QString goneApp = tree.logical(support + QStringLiteral("Gone App"));
    const QString other = tree.logical(support + QStringLiteral("Other"));
    for (const bool deferSizes : {false, true}) {
        const auto rows = scan(deferSizes);
        ASSERT_EQ(rows.size(), 1u);
        const CategoryItem& group = rows.front();
        EXPECT_EQ(group.name, QStringLiteral("Uninstalled App Leftovers"));
        EXPECT_EQ(group.pathDescription, QStringLiteral("~/Library/Application Support"));
        EXPECT_EQ(group.iconName, QStringLiteral("folder.fill"));
        EXPECT_EQ(group.iconColor, NamedColor::pink);
        EXPECT_TRUE(group.isSelected);
        EXPECT_FALSE(group.pendingSizePaths.has_value());
        EXPECT_EQ(group.rule->cleanType, CleanType(clean::None{}));
        EXPECT_EQ(group.rule->note, QStringLiteral("App Leftovers"));
        EXPECT_TRUE(group.rule->isDynamicLeftoversRule);
        EXPECT_TRUE(group.rule->isCheckboxHidden);
        EXPECT_NE(group.rule->id, rule.id);
        ASSERT_EQ(childNames(group), (QStringList{QStringLiteral("Gone App"), QStringLiteral("Other")}));

        const CategoryItem& leaf = group.children->front();
        EXPECT_EQ(leaf.pathDescription, QStringLiteral("~/Library/Application Support/Gone App"));
        EXPECT_EQ(leaf.rule->pathDescription, leaf.pathDescription);
        EXPECT_EQ(leaf.rule->name, QStringLiteral("Gone App"));
        EXPECT_EQ(leaf.iconName, QStringLiteral("folder.badge.minus"));
        EXPECT_EQ(leaf.rule->iconName, QStringLiteral("folder.badge.minus"));
        EXPECT_EQ(leaf.iconColor, NamedColor::pink);
        EXPECT_EQ(leaf.rule->cleanType, CleanType(clean::DeleteDirectoryTree{}));
        EXPECT_EQ(leaf.rule->note, QStringLiteral("Gone App · Logs"));
        EXPECT_FALSE(leaf.rule->isDynamicLeftoversRule || leaf.rule->isCheckboxHidden);
        EXPECT_EQ(leaf.rule->scanMode, ScanMode::safeCleanup);
        EXPECT_TRUE(leaf.isSelected);
        EXPECT_FALSE(leaf.children.has_value());
        if (deferSizes) {
            EXPECT_EQ(leaf.sizeBytes, 0);
            EXPECT_EQ(leaf.sizeString, QString());
            EXPECT_EQ(leaf.pendingSizePaths, QStringList{goneApp});
            EXPECT_EQ(group.sizeBytes, 0);
            EXPECT_EQ(group.sizeString, QString());
        } else {
            EXPECT_EQ(leaf.sizeBytes, tree.allocatedBytes(support + QStringLiteral("Gone App/Logs/run.log")));
            EXPECT_EQ(leaf.sizeString, formatByteCount(leaf.sizeBytes));
            EXPECT_FALSE(leaf.pendingSizePaths.has_value());
            EXPECT_EQ(group.sizeBytes, leaf.sizeBytes + group.children->back().sizeBytes);
            EXPECT_EQ(group.sizeString, formatByteCount(group.sizeBytes));
        }
        EXPECT_EQ(group.children->back().pendingSizePaths,
                  deferSizes ? std::optional<QStringList>(QStringList{other}) : std::nullopt);
    }
}

TEST_F(UninstalledAppLeftoversTest, LeavesAreOrderedByLowerCasedNameAcrossBothKinds)
{
    for (const char* name : {"gamma", "Beta", "alpha"})
        tree.makeDirectory(support + QString::fromUtf8(name));
    tree.makeDirectory(QStringLiteral("/Applications/Delta Suite/Uninstall Delta"));
    tree.makeDirectory(QStringLiteral("/Applications/Delta Suite/Resources"));
    EXPECT_EQ(leftoverNames(), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"),
                                            QStringLiteral("Delta Suite"), QStringLiteral("gamma")}));
}

TEST_F(UninstalledAppLeftoversTest, SupportFoldersInTheApplicationFolders)
{
    tree.makeDirectory(support);
    installApplication(QStringLiteral("/Applications/Foo Bar.app"), QStringLiteral("com.acme.foobar"));
    const struct {
        const char* folder;
        std::vector<const char*> entries;
        bool offered;
    } cases[] = {
        {"/Applications/Adobe Photoshop 2024", {"Presets"}, true},         // Adobe-style: one sign is enough
        {"/Applications/Baz Suite", {"Uninstall Baz", "Resources"}, true}, // two signs, one an uninstaller
        {"/Applications/BazSuite", {"Uninstall Baz", "Resources"}, false}, // no space, no digit
        {"/Applications/Baz Tools", {"Resources", "Plugins"}, false},      // two signs, no icon, no uninstaller
        {"/Applications/Baz Tools 2", {"Resources", "Plugins", "Icon"}, true},
        {"~/Applications/Qux 3", {"Locales", "Frameworks", "Icon"}, true},
        {"/Applications/工具 Suite", {"卸载工具", "Helpers"}, true},
        {"/Applications/Ab 1", {"Resources", "Icon"}, false},             // "ab1" is too short
        {"/Applications/Python 3.12", {"Resources", "Icon"}, false},
        {"/Applications/Old Stuff.localized", {"Resources", "Icon"}, false},
        {"/Applications/Utilities", {"Resources", "Icon"}, false},
        {"/Applications/Foo Bar Extras", {"Resources", "Icon"}, false},   // owned by Foo Bar
        {"/Applications/Zed Suite", {"Resources", "Icon", "Zed.app"}, false},
    };
    for (const auto& c : cases) {
        for (const char* entry : c.entries)
            tree.makeDirectory(QString::fromUtf8(c.folder) + QLatin1Char('/') + QString::fromUtf8(entry));
    }
    tree.makeBundle(QStringLiteral("/Applications/Zed Suite/Zed.app"));
    tree.makeSymlink(QStringLiteral("/Applications/Linked Suite 2"), QStringLiteral("/Applications/Baz Tools 2"));

    const auto rows = scan();
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<CategoryItem>& leaves = *rows.front().children;
    for (const auto& c : cases) {
        const QString path = tree.logical(QString::fromUtf8(c.folder));
        const auto leaf = std::find_if(leaves.begin(), leaves.end(),
                                       [&](const CategoryItem& row) { return row.pathDescription == path; });
        EXPECT_EQ(leaf != leaves.end(), c.offered) << c.folder;
        if (leaf == leaves.end())
            continue;
        EXPECT_EQ(leaf->name, lastPathComponent(path));
        EXPECT_EQ(leaf->rule->cleanType, CleanType(clean::TrashPaths{{path}}));
        EXPECT_EQ(leaf->rule->note, QStringLiteral("Application Support Folder"));
        EXPECT_EQ(leaf->iconName, QStringLiteral("folder.badge.minus"));
    }
    EXPECT_FALSE(childNames(rows.front()).contains(QStringLiteral("Linked Suite 2")));
}

// A suite whose application lies deep inside it, inside a folder with an extension, or carries an
// upper-case extension still holds that application: it is no leftover, or Clean would trash the
// application with it.
TEST_F(UninstalledAppLeftoversTest, ASuiteHoldingItsApplicationAtAnyDepthIsNoLeftover)
{
    tree.makeDirectory(support);
    const char* bundles[] = {"/Applications/Baz Suite/Baz 2.1/Baz.app", "/Applications/Qux Suite/Qux.APP",
                             "/Applications/Zap Suite/a/b/c/d/e/Zap.app"};
    for (const char* suite : {"/Applications/Baz Suite", "/Applications/Qux Suite", "/Applications/Zap Suite",
                              "/Applications/Empty Suite"}) {
        tree.makeDirectory(QString::fromUtf8(suite) + QStringLiteral("/Uninstall"));
        tree.makeDirectory(QString::fromUtf8(suite) + QStringLiteral("/Resources"));
    }
    for (const char* bundle : bundles)
        tree.makeBundle(QString::fromUtf8(bundle));
    // A file named like a bundle is no application.
    tree.makeFile(QStringLiteral("/Applications/Empty Suite/Notes.app"), 10);

    const auto rows = scan();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(childNames(rows.front()), QStringList{QStringLiteral("Empty Suite")});
}

// A suite folder that could not be looked at whole may hold its application where the search could
// not see: it is never offered, whether a folder inside it cannot be listed or an entry's status
// cannot be read. Only an entry that is gone by the time it is looked at is passed over.
TEST_F(UninstalledAppLeftoversTest, ASuiteSeenOnlyInPartIsNoLeftover)
{
    tree.makeDirectory(support);
    for (const char* suite : {"/Applications/Baz Suite", "/Applications/Qux Suite", "/Applications/Open Suite"}) {
        tree.makeDirectory(QString::fromUtf8(suite) + QStringLiteral("/Uninstall"));
        tree.makeDirectory(QString::fromUtf8(suite) + QStringLiteral("/Resources"));
        tree.makeDirectory(QString::fromUtf8(suite) + QStringLiteral("/Private"));
    }
    tree.makeBundle(QStringLiteral("/Applications/Baz Suite/Private/Baz.app"));
    tree.makeBundle(QStringLiteral("/Applications/Qux Suite/Private/Qux.app"));
    auto& fs = *tree.fileSystem();
    using Operation = FaultInjectingFileSystem::Operation;
    fs.failOperation(Operation::listDirectory, QStringLiteral("/Applications/Baz Suite/Private"), EACCES);
    fs.failOperation(Operation::linkStatus, QStringLiteral("/Applications/Qux Suite/Private"), EACCES);
    fs.failOperation(Operation::linkStatus, QStringLiteral("/Applications/Open Suite/Private"), ENOENT);

    const auto rows = scan();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(childNames(rows.front()), QStringList{QStringLiteral("Open Suite")});
}

TEST_F(UninstalledAppLeftoversTest, UnreadableFolders)
{
    tree.makeDirectory(QStringLiteral("/Applications/Baz Suite/Uninstall Baz"));
    tree.makeDirectory(QStringLiteral("/Applications/Baz Suite/Resources"));
    tree.makeDirectory(QStringLiteral("~/Applications/Qux Suite/Uninstall Qux"));
    tree.makeDirectory(QStringLiteral("~/Applications/Qux Suite/Resources"));
    tree.makeDirectory(support + QStringLiteral("Sealed/inner"));
    auto& fs = *tree.fileSystem();
    using Operation = FaultInjectingFileSystem::Operation;

    // An application folder that cannot be listed leaves the other one searched.
    fs.failOperation(Operation::listDirectory, QStringLiteral("/Applications"), EACCES);
    // A folder that cannot be listed for another reason is still offered, without a note.
    fs.failOperation(Operation::listDirectory, tree.logical(support + QStringLiteral("Sealed")), EIO);
    auto rows = scan();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(childNames(rows.front()), (QStringList{QStringLiteral("Qux Suite"), QStringLiteral("Sealed")}));
    EXPECT_FALSE(rows.front().children->back().rule->note.has_value());
    EXPECT_TRUE(rows.front().children->back().isSelected);

    // Without the Application Support folder, nothing is searched at all.
    fs.failOperation(Operation::listDirectory, tree.logical(QStringLiteral("~/Library/Application Support")), EACCES);
    EXPECT_TRUE(scan().empty());
}

// A folder whose contents nobody could see (an installer's folder only its owner may open, or one
// with such a folder inside) is listed, but left unticked and says why; it can still be ticked.
TEST_F(UninstalledAppLeftoversTest, AFolderThatCannotBeReadWholeIsListedUnticked)
{
    tree.makeFile(support + QStringLiteral("Sealed/inner/data.bin"), 10);
    tree.makeFile(support + QStringLiteral("Partly/Logs/run.log"), 10);
    tree.makeFile(support + QStringLiteral("Partly/private/key.pem"), 10);
    tree.makeFile(support + QStringLiteral("Open/Logs/run.log"), 10);
    auto& fs = *tree.fileSystem();
    using Operation = FaultInjectingFileSystem::Operation;
    fs.failOperation(Operation::listDirectory, tree.logical(support + QStringLiteral("Sealed")), EACCES);
    fs.failOperation(Operation::listDirectory, tree.logical(support + QStringLiteral("Partly/private")), EPERM);

    for (const bool deferSizes : {false, true}) {
        const auto rows = scan(deferSizes);
        ASSERT_EQ(rows.size(), 1u);
        // With deferred sizes, the walk that measures a folder tells whether it was read whole.
        const CategoryItem group = deferSizes ? FileSystemScanner::measurePendingSizes(rows.front()) : rows.front();
        ASSERT_EQ(childNames(group),
                  (QStringList{QStringLiteral("Open"), QStringLiteral("Partly"), QStringLiteral("Sealed")}));
        for (const CategoryItem& leaf : *group.children) {
            const bool unread = leaf.name != QLatin1String("Open");
            EXPECT_EQ(leaf.isSelected, !unread) << leaf.name.toStdString();
            EXPECT_EQ(leaf.rule->note == QStringLiteral("Contents could not be read"), unread) << leaf.name.toStdString();
            EXPECT_FALSE(leaf.rule->isCheckboxHidden);
            EXPECT_EQ(leaf.rule->cleanType, CleanType(clean::DeleteDirectoryTree{}));
        }
    }
}

// Scanned as a user who may not open root's private folders: a folder is read whole only when
// the walk that measures it opened every folder below it, however far down or late in the listing
// the refused one lies, hidden or not. The content description's sample alone would see none of
// these refusals (the only entry hidden, the 257th entry, the eighth level).
TEST_F(UninstalledAppLeftoversTest, AFolderIsReadWholeOnlyWhenEveryFolderBelowItWasRead)
{
    const struct {
        const char* leftover;
        QStringList files;   // below the leftover folder
        const char* sealed;  // root's 0700 folder below it, or none
    } cases[] = {
        {"Only Hidden", {}, ".private"},
        {"Late", [] {
             QStringList files;
             for (int index = 0; index < 300; ++index)
                 files.append(QStringLiteral("entry%1.txt").arg(index, 3, 10, QLatin1Char('0')));
             return files;
         }(), "zz-private"},
        {"Deep", {QStringLiteral("a/b/c/d/e/f/g/readme.txt")}, "a/b/c/d/e/f/g/h"},
        {"Open", {QStringLiteral("a/b/c/d/e/f/g/h/readme.txt"), QStringLiteral(".hidden/notes.txt")}, nullptr},
    };
    for (const auto& c : cases) {
        const QString folder = support + QString::fromUtf8(c.leftover);
        tree.makeDirectory(folder);
        for (const QString& file : c.files)
            tree.makeFile(folder + QLatin1Char('/') + file, 10);
        if (c.sealed) {
            const QString sealed = folder + QLatin1Char('/') + QString::fromUtf8(c.sealed);
            tree.makeFile(sealed + QStringLiteral("/secret.bin"), 10);
            ASSERT_EQ(::chmod(tree.hostPath(sealed).toUtf8().constData(), 0700), 0);
        }
    }
    // Everything else may be read by anyone.
    QStringList open{tree.rootFolder()};
    for (QString path = tree.hostPath(support); path.startsWith(tree.rootFolder() + QLatin1Char('/'));
         path = QFileInfo(path).path())
        open.append(path);
    for (const QString& path : open)
        ASSERT_EQ(::chmod(path.toUtf8().constData(), 0755), 0) << path.toStdString();

    for (const bool deferSizes : {false, true}) {
        std::optional<CategoryItem> group;
        {
            // The threads the scan and the measuring start act as that user too.
            const test::ScopedFsUid nobody;
            const auto rows = scan(deferSizes);
            ASSERT_EQ(rows.size(), 1u);
            group = deferSizes ? FileSystemScanner::measurePendingSizes(rows.front()) : rows.front();
        }
        ASSERT_EQ(childNames(*group), (QStringList{QStringLiteral("Deep"), QStringLiteral("Late"),
                                                   QStringLiteral("Only Hidden"), QStringLiteral("Open")}));
        for (const CategoryItem& leaf : *group->children) {
            const bool unread = leaf.name != QLatin1String("Open");
            SCOPED_TRACE(leaf.name.toStdString() + (deferSizes ? " (deferred sizes)" : ""));
            EXPECT_EQ(leaf.isSelected, !unread);
            EXPECT_EQ(leaf.rule->note == QStringLiteral("Contents could not be read"), unread);
            EXPECT_NE(leaf.rule->note, QStringLiteral("Empty"));
        }
    }
}

TEST_F(UninstalledAppLeftoversTest, NothingFoundGivesNoGroup)
{
    tree.makeDirectory(support + QStringLiteral("com.apple.TCC"));
    tree.makeDirectory(QStringLiteral("/Applications/Utilities"));
    EXPECT_TRUE(scan().empty());
}

} // namespace
} // namespace sw
