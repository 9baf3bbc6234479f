/*
 * Tests InstalledAppIndex and the free functions beside it (bundle discovery, companion folders,
 * Caskroom paths, platform checks) against a MacTree of bundles, files and links. Each test gets a
 * fresh tree and a FakeCodeSigning that SetUp wires into a ScopedContext, so
 * InstalledAppIndex::shared() reads through that tree's services. A test builds its layout first
 * and only then queries the index, the registry or the helpers. Some tests lay another context
 * over the fixture's: one with a file system that shuffles listing order, one with the real
 * embedded signature reader, or one that counts reads. In each case the shared index reads through
 * that other context while it is alive.
 */
#include "ownership/InstalledAppIndex.h"

#include "OwnershipFixture.h"
#include "support/MachOWriter.h"
#include "support/ForwardingFileSystem.h"
#include "support/MacTree.h"
#include "support/ShufflingFileSystem.h"

#include <QFile>
#include <QHash>

#include <gtest/gtest.h>

#include <mutex>

namespace sw {
namespace {

using test::MacTree;


// Fixture that gives every test a fresh tree, a fake signer the test can fill, and a context that
// ties the two together.
class InstalledApplicationsTest : public ::testing::Test {
protected:
    MacTree tree;
    // Shared so that install() can rebuild the context and still hand it the same object, along
    // with any entries a test has already put in byPath.
    std::shared_ptr<test::FakeCodeSigning> signing = std::make_shared<test::FakeCodeSigning>();
    // Optional so the context can be destroyed and rebuilt. install() resets it before emplacing,
    // so at most one context from this fixture is alive at a time.
    std::optional<ScopedContext> scope;

    // Installs with a null main bundle path, so no bundle counts as the program itself unless a
    // test calls install() again with one.
    void SetUp() override { install(); }

    // Rebuilds the context from the tree's current services. The fake signer and the given main
    // bundle path override what the tree supplies.
    void install(const QString& mainBundle = QString())
    {
        scope.reset();
        Services services = tree.services();
        services.codeSigning = signing;
        services.mainBundlePath = mainBundle;
        scope.emplace(std::move(services));
    }

    // The index is a process-wide object. These tests rely on it reading through whichever context
    // is current when it is called.
    InstalledAppIndex& index() { return InstalledAppIndex::shared(); }

    // Passing true as the third argument gives the strict build. The tests show that it refuses
    // protected, immutable, read-only-volume and platform-signed bundles and that it fills
    // companionPaths. signingInfo must be true for entitlement data such as applicationGroups to
    // appear.
    std::optional<InstalledApplication> strict(const QString& path, bool signingInfo = false)
    {
        return index().makeInstalledApplication(path, signingInfo, true);
    }
    // Lenient build without signing info. The cases below show that it accepts bundles the strict
    // build refuses and that it never sets companionPaths.
    std::optional<InstalledApplication> lenient(const QString& path)
    {
        return index().makeInstalledApplication(path, false, false);
    }
    // Collects only the paths of the listed applications, in the order the index returns them, so
    // tests can compare against a plain QStringList.
    QStringList listedPaths()
    {
        QStringList paths;
        for (const auto& application : index().installedApplications(false))
            paths.append(application.path);
        return paths;
    }
};

TEST_F(InstalledApplicationsTest, NamesAndIdentifiersComeFromTheInfoPlist)
{
    // The display name, the bundle name and the executable name each feed the matching names.
    // Their differing spacing, hyphen and capitals show how those names are normalized.
    tree.makeBundle(QStringLiteral("/Applications/Photo Lab.app"),
                    test::plistDictionary({{"CFBundleDisplayName", QStringLiteral("Photo Lab Pro")},
                          {"CFBundleName", QStringLiteral("PhotoLab")},
                          {"CFBundleIdentifier", QStringLiteral("com.Example.PhotoLab")},
                          {"CFBundleExecutable", QStringLiteral("photolab-bin")}}));
    // A bare directory with an .app suffix and no Info.plist still counts as a bundle.
    tree.makeDirectory(QStringLiteral("/Applications/Bare Tool.app"));
    tree.makeBundle(QStringLiteral("/Applications/Go.app"), test::plistDictionary({{"CFBundleName", QStringLiteral("Go")}}));

    const auto photo = strict(QStringLiteral("/Applications/Photo Lab.app"));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->name, QStringLiteral("Photo Lab Pro"));
    EXPECT_EQ(photo->bundleIdentifier, QStringLiteral("com.Example.PhotoLab"));
    // Related identifiers are lowercased, while bundleIdentifier keeps the plist's capitals.
    EXPECT_EQ(photo->relatedIdentifiers, TextSet{QStringLiteral("com.example.photolab")});
    // Spaces and hyphens are dropped and the text is lowercased: "Photo Lab Pro" gives
    // "photolabpro" and "photolab-bin" gives "photolabbin".
    EXPECT_EQ(photo->matchingNames, (TextSet{QStringLiteral("photolab"), QStringLiteral("photolabpro"),
                                             QStringLiteral("photolabbin")}));
    // A bundle directly in /Applications has no install source; only the Caskroom and Setapp
    // locations below set one.
    EXPECT_FALSE(photo->installSource);

    const auto bare = strict(QStringLiteral("/Applications/Bare Tool.app"));
    ASSERT_TRUE(bare);
    // Without a plist name, the bundle's file name minus ".app" is used.
    EXPECT_EQ(bare->name, QStringLiteral("Bare Tool"));
    EXPECT_FALSE(bare->bundleIdentifier);
    EXPECT_TRUE(bare->relatedIdentifiers.empty());

    const auto go = strict(QStringLiteral("/Applications/Go.app"));
    ASSERT_TRUE(go);
    EXPECT_EQ(go->name, QStringLiteral("Go"));
    EXPECT_TRUE(go->matchingNames.empty()); // "go" is too short to match anything by name

    // A path that has no .app suffix and does not exist yields no application.
    EXPECT_FALSE(strict(QStringLiteral("/Applications/NotABundle")));
}

TEST_F(InstalledApplicationsTest, TheProgramItselfIsNeverOffered)
{
    tree.makeBundle(QStringLiteral("/Applications/Sweepwright.app"));
    tree.makeBundle(QStringLiteral("/Applications/Other.app"));
    // The trailing slash shows that the main bundle path is compared only after it has been
    // standardized.
    install(QStringLiteral("/Applications/Sweepwright.app/"));
    EXPECT_EQ(listedPaths(), QStringList{QStringLiteral("/Applications/Other.app")});
    // "/Applications/../Applications" standardizes to the main bundle, so validation rejects it as
    // the program itself rather than as a non-bundle.
    const auto rejection = index().validateUninstallTarget(QStringLiteral("/Applications/../Applications/Sweepwright.app"), false);
    ASSERT_TRUE(std::holds_alternative<InstalledAppIndex::UninstallTargetRejection>(rejection));
    EXPECT_EQ(std::get<InstalledAppIndex::UninstallTargetRejection>(rejection),
              InstalledAppIndex::UninstallTargetRejection::sweepwrightItself);
}

TEST_F(InstalledApplicationsTest, ProtectedAndSystemApplicationsAreRefused)
{
    // The exact identifier is refused, but Lookalike below differs only in capitals and is
    // accepted, so this check is case-sensitive.
    tree.makeBundle(QStringLiteral("/Applications/Safari.app"), test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.apple.Safari")}}));
    tree.makeBundle(QStringLiteral("/Applications/Lookalike.app"), test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.apple.safari")}}));
    // Chess is reached through a link in /Applications but lives under /System. Both builds refuse
    // it, so the check follows the link to its target.
    tree.makeBundle(QStringLiteral("/System/Applications/Chess.app"));
    tree.makeSymlink(QStringLiteral("/Applications/Chess.app"), QStringLiteral("/System/Applications/Chess.app"));
    tree.makeBundle(QStringLiteral("/Applications/Frozen.app"));
    tree.makeBundle(QStringLiteral("/Applications/OnDisc.app"));
    tree.makeBundle(QStringLiteral("/Applications/Signed.app"));
    tree.fileSystem()->markImmutable(QStringLiteral("/Applications/Frozen.app"));
    tree.fileSystem()->markReadOnlyVolume(QStringLiteral("/Applications/OnDisc.app"));
    SigningInformation platform;
    // A platform identifier in the signing information is enough for the strict build to refuse
    // the bundle, even though the plist says nothing unusual.
    platform.platformIdentifier = 7;
    signing->byPath.insert(QStringLiteral("/Applications/Signed.app"), platform);

    // strictBuild and lenientBuild say whether each build returns a value. Validation is expected
    // to follow the strict result.
    const struct {
        const char* path;
        bool strictBuild;
        bool lenientBuild;
    } cases[] = {
        {"/Applications/Safari.app", false, false},
        {"/Applications/Lookalike.app", true, true},
        {"/Applications/Chess.app", false, false},
        {"/Applications/Frozen.app", false, true},
        {"/Applications/OnDisc.app", false, true},
        {"/Applications/Signed.app", false, true},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(strict(path).has_value(), c.strictBuild) << c.path;
        EXPECT_EQ(lenient(path).has_value(), c.lenientBuild) << c.path;
        const auto validated = index().validateUninstallTarget(path, false);
        // Every path the strict build refuses is rejected by validation with the same reason,
        // whether the cause is its identifier, its location, its file flags or its signature.
        if (c.strictBuild) {
            EXPECT_TRUE(std::holds_alternative<InstalledApplication>(validated)) << c.path;
        } else {
            ASSERT_TRUE(std::holds_alternative<InstalledAppIndex::UninstallTargetRejection>(validated)) << c.path;
            EXPECT_EQ(std::get<InstalledAppIndex::UninstallTargetRejection>(validated),
                      InstalledAppIndex::UninstallTargetRejection::protectedOrUndeletable);
        }
    }
    EXPECT_EQ(InstalledAppIndex::message(InstalledAppIndex::UninstallTargetRejection::protectedOrUndeletable),
              QStringLiteral("Sweepwright refuses to remove itself or a protected system application."));
}

TEST_F(InstalledApplicationsTest, CasksAndSetappAreRecognized)
{
    tree.makeBundle(QStringLiteral("/opt/homebrew/Caskroom/foo/1.2/Foo.app"));
    // The link's own path is kept as the application's path, while the managed path comes from the
    // link's target.
    tree.makeSymlink(QStringLiteral("/Applications/Foo.app"), QStringLiteral("/opt/homebrew/Caskroom/foo/1.2/Foo.app"));
    tree.makeBundle(QStringLiteral("/Applications/Setapp/Bar.app"));
    tree.makeBundle(QStringLiteral("/Applications/Setapp/Baz.app"));

    const auto cask = strict(QStringLiteral("/Applications/Foo.app"));
    ASSERT_TRUE(cask);
    EXPECT_EQ(cask->path, QStringLiteral("/Applications/Foo.app"));
    // The managed path is the token folder "Caskroom/foo", not the version folder "1.2" below it.
    EXPECT_EQ(cask->managedPaths, TextSet{QStringLiteral("/opt/homebrew/Caskroom/foo")});
    EXPECT_EQ(cask->installSource, QStringLiteral("Homebrew Cask"));

    const auto setapp = strict(QStringLiteral("/Applications/Setapp/Bar.app"));
    ASSERT_TRUE(setapp);
    // A Setapp bundle names its source but claims no managed folder.
    EXPECT_TRUE(setapp->managedPaths.empty());
    EXPECT_EQ(setapp->installSource, QStringLiteral("Setapp"));

    // A cask that also sits below a Setapp folder is reported as a cask.
    tree.makeBundle(QStringLiteral("/opt/homebrew/Caskroom/qux/2/Qux.app"));
    tree.makeSymlink(QStringLiteral("/Applications/Setapp/Qux.app"), QStringLiteral("/opt/homebrew/Caskroom/qux/2/Qux.app"));
    // The Caskroom check is made on the resolved target first, so it wins over the Setapp folder
    // that holds the link.
    EXPECT_EQ(strict(QStringLiteral("/Applications/Setapp/Qux.app"))->installSource, QStringLiteral("Homebrew Cask"));

    // Any prefix ending in a "Caskroom" component works. The result stops one component below it:
    // ".../Caskroom/x/1/X.app" gives ".../Caskroom/x".
    EXPECT_EQ(caskroomInstallPath(QStringLiteral("/usr/local/Caskroom/x/1/X.app")), QStringLiteral("/usr/local/Caskroom/x"));
    // Caskroom itself, with no token below it, has no install path.
    EXPECT_FALSE(caskroomInstallPath(QStringLiteral("/opt/homebrew/Caskroom")));
    // The component must be exactly "Caskroom"; a longer name that merely starts with it does not
    // match.
    EXPECT_FALSE(caskroomInstallPath(QStringLiteral("/opt/homebrew/CaskroomX/x")));
}

TEST_F(InstalledApplicationsTest, CompanionFolders)
{
    // Each case builds its own folder under /Applications and asks for Foo's companion.
    const struct {
        // Each row varies one thing about the folder holding "Foo Studio.app". The visible
        // readme.txt in the negative rows keeps them from being empty apart from the tested
        // difference.
        const char* name;
        std::vector<const char*> files;   // relative to the folder, besides the bundle
        std::vector<const char*> bundles; // further bundles, relative to the folder
        const char* folder;               // the folder's name
        bool companion;
    } cases[] = {
        {"alone with a hidden file", {".DS_Store"}, {}, "Foo Studio", true},
        {"alone with nothing beside it", {}, {}, "Foo Studio", false},
        {"another bundle beside it", {"readme.txt"}, {"Helper.app"}, "Foo Studio", false},
        {"another bundle deep in a folder with a dot", {"readme.txt"}, {"Tools 2.1/Bin/FooConvert.app"}, "Foo Studio", false},
        {"bundle named in other capitals", {"readme.txt"}, {"extras/Other.APP"}, "Foo Studio", false},
        {"a differently named folder", {"readme.txt"}, {}, "Bar Suite", false},
    };
    // Numbers the cases, so case 0's folder is "/Applications/case0/Foo Studio", and no case sees
    // another case's files.
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = QStringLiteral("/Applications/case%1/%2").arg(n++).arg(QString::fromUtf8(c.folder));
        // Put the case one level deeper so each case has its own root-relative folder.
        const QString bundle = folder + QStringLiteral("/Foo Studio.app");
        tree.makeBundle(bundle);
        for (const char* file : c.files)
            tree.makeFile(folder + QLatin1Char('/') + QString::fromUtf8(file), 10);
        for (const char* other : c.bundles)
            tree.makeBundle(folder + QLatin1Char('/') + QString::fromUtf8(other));
        // The companion set, when not empty, is exactly the enclosing folder.
        EXPECT_EQ(companionFolderPaths(bundle), c.companion ? TextSet{folder} : TextSet{}) << c.name;
        const auto built = strict(bundle);
        ASSERT_TRUE(built) << c.name;
        // The strict build takes over the same rule through companionPaths.
        EXPECT_EQ(built->companionPaths.size(), c.companion ? 1u : 0u) << c.name;
        EXPECT_TRUE(lenient(bundle)->companionPaths.empty()) << c.name;
    }
    // A bundle directly in an application folder has no companion, and neither does a bundle
    // nested in another bundle's Contents.
    tree.makeBundle(QStringLiteral("/Applications/Direct.app"));
    EXPECT_TRUE(companionFolderPaths(QStringLiteral("/Applications/Direct.app")).empty());
    tree.makeBundle(QStringLiteral("/Applications/Outer.app/Contents/Inner.app"));
    EXPECT_TRUE(companionFolderPaths(QStringLiteral("/Applications/Outer.app/Contents/Inner.app")).empty());
}

TEST_F(InstalledApplicationsTest, DiscoveryDepthAndSuffixRules)
{
    // "a/b/c/d/Deep.app" is five components below the root and is found. The next line's bundle is
    // one deeper and is not.
    tree.makeBundle(QStringLiteral("/Applications/a/b/c/d/Deep.app"));    // five components below the root
    tree.makeBundle(QStringLiteral("/Applications/a/b/c/d/e/Deeper.app")); // six
    tree.makeBundle(QStringLiteral("/Applications/Shout.APP"));
    tree.makeBundle(QStringLiteral("/Applications/Host.app/Contents/Helpers/Nested.app"));
    tree.makeBundle(QStringLiteral("/Applications/Suite 2.0/Hidden.app"));
    tree.makeFile(QStringLiteral("/Applications/file.app"), 10);

    // Shout.APP is left out (discovery's suffix test is case-sensitive); Nested.app is left out
    // (no descent into Host.app); Hidden.app is left out ("Suite 2.0" has a dot and is not
    // searched); file.app is left out (a regular file).
    EXPECT_EQ(applicationBundles(QStringLiteral("/Applications")),
              (QStringList{QStringLiteral("/Applications/Host.app"), QStringLiteral("/Applications/a/b/c/d/Deep.app")}));
    // Capitals pass the build and validation, which are not case-sensitive.
    EXPECT_TRUE(strict(QStringLiteral("/Applications/Shout.APP")));
    // Validation accepts the capitalized suffix, which discovery does not find.
    EXPECT_TRUE(std::holds_alternative<InstalledApplication>(
        index().validateUninstallTarget(QStringLiteral("/Applications/Shout.APP"), false)));
}

// A link that reaches a folder deeper than its own path does must not hide the folder's deepest
// level: the folder is searched again from the shallower path, whichever is met first, and a link
// back up still ends the search.
TEST_F(InstalledApplicationsTest, ABundleIsFoundAsDeepAsItsShallowestPathAllows)
{
    // Each row is a root holding one real bundle at the deepest allowed level and one link: to a
    // sibling, to a deeper folder, to the root, or back up from below the bundle.
    const struct {
        const char* root;
        const char* bundle;
        const char* link;
        const char* target;
    } cases[] = {
        {"/Roots/LinkListedLast", "Aaa/b/c/d/Deep.app", "Zzz/link", "../Aaa"},
        {"/Roots/LinkListedFirst", "Zzz/b/c/d/Deep.app", "Aaa/link", "../Zzz"},
        {"/Roots/LinkDeeper", "Aaa/b/c/d/Deep.app", "Zzz/y/x/link", "/Roots/LinkDeeper/Aaa/b"},
        {"/Roots/LoopAbove", "Aaa/b/c/d/Deep.app", "Zzz/up", ".."},
        {"/Roots/LoopBelow", "Aaa/b/c/d/Deep.app", "Aaa/b/c/d/top", "/Roots/LoopBelow"},
    };
    for (const auto& c : cases) {
        const QString root = QString::fromUtf8(c.root);
        const QString bundle = root + QLatin1Char('/') + QString::fromUtf8(c.bundle);
        tree.makeBundle(bundle);
        tree.makeSymlink(root + QLatin1Char('/') + QString::fromUtf8(c.link), QString::fromUtf8(c.target));
        // Exactly one path, the real one, comes back, however the link changes the order or depth
        // at which the bundle is reached, and even when the link loops.
        EXPECT_EQ(applicationBundles(root), QStringList{bundle}) << c.root;
    }
}

// A bundle that links make reachable by several paths is one bundle, named by its shortest path,
// the first by name among paths as short, whatever order the file system lists folders in.
TEST_F(InstalledApplicationsTest, ABundleReachedByTwoPathsIsNamedTheSameInAnyListingOrder)
{
    // Each row is a root with one bundle and one link. name is the path expected to be reported
    // below the root.
    const struct {
        const char* root;
        const char* bundle;
        const char* link;
        const char* target;
        const char* name; // below the root
    } cases[] = {
        {"/Roots/LinkDeeper", "Aaa/Foo.app", "Zzz/link", "../Aaa", "Aaa/Foo.app"},
        {"/Roots/LinkFirstByName", "Zzz/Foo.app", "Aaa", "Zzz", "Aaa/Foo.app"},
        {"/Roots/LinkShallower", "Vendor/Suite/Foo.app", "Foo.app", "Vendor/Suite/Foo.app", "Foo.app"},
        {"/Roots/LoopBack", "Aaa/Foo.app", "Aaa/again", "..", "Aaa/Foo.app"},
    };
    for (const auto& c : cases) {
        const QString root = QString::fromUtf8(c.root);
        tree.makeBundle(root + QLatin1Char('/') + QString::fromUtf8(c.bundle));
        tree.makeSymlink(root + QLatin1Char('/') + QString::fromUtf8(c.link), QString::fromUtf8(c.target));
    }
    // The same through the two application folders: the home's folder holds a link to
    // /Applications and a bundle of its own reached through a second link.
    tree.makeBundle(QStringLiteral("/Applications/Aaa/Foo.app"), test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.foo")}}));
    tree.makeSymlink(QStringLiteral("/Applications/Zzz/link"), QStringLiteral("../Aaa"));
    // Through this link, every bundle in /Applications is also reachable from the home's
    // application folder, at greater depth.
    tree.makeSymlink(QStringLiteral("~/Applications/All Apps"), QStringLiteral("/Applications"));
    tree.makeBundle(QStringLiteral("~/Applications/Mine/Bar.app"), test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.bar")}}));
    // Bar.app is reachable as "/Applications/Home Apps/Bar.app" and from the home folder. The
    // expected name is the one under /Applications.
    tree.makeSymlink(QStringLiteral("/Applications/Home Apps"), tree.home() + QStringLiteral("/Applications/Mine"));
    const QStringList installed{QStringLiteral("/Applications/Aaa/Foo.app"), QStringLiteral("/Applications/Home Apps/Bar.app")};

    // Two hundred seeds give two hundred listing orders. Any seed that gives a different name
    // fails at once with ASSERT, and the failure message carries the seed.
    for (unsigned seed = 0; seed < 200; ++seed) {
        Services services = tree.services();
        services.fileSystem = std::make_shared<test::ShufflingFileSystem>(tree.fileSystem(), seed);
        services.codeSigning = signing;
        // This context lies over the fixture's one for one iteration only. It differs from it in
        // the shuffling file system.
        const ScopedContext shuffled(std::move(services));
        for (const auto& c : cases) {
            const QString root = QString::fromUtf8(c.root);
            ASSERT_EQ(applicationBundles(root), QStringList{root + QLatin1Char('/') + QString::fromUtf8(c.name)})
                << c.root << ", seed " << seed;
        }
        QStringList listed;
        // Across both application folders, each bundle appears once under the name chosen above.
        for (const auto& application : index().allInstalledApplications())
            listed.append(application.path);
        ASSERT_EQ(listed, installed) << "seed " << seed;
        // The registry looks an identifier up to the same chosen path, so discovery and lookup
        // agree.
        ASSERT_EQ(applicationRegistry().urlForApplication(QStringLiteral("com.example.foo")), installed[0]) << "seed " << seed;
        ASSERT_EQ(applicationRegistry().urlForApplication(QStringLiteral("com.example.bar")), installed[1]) << "seed " << seed;
    }
}

// An application moved to a Trash is no longer installed: neither in the Trash of a volume of its
// own ("/Applications/.Trashes/<uid>" when /Applications is one) nor in the user's Trash reached
// through a link from an application folder.
TEST_F(InstalledApplicationsTest, NothingInATrashIsInstalled)
{
    // Only Kept.app is outside any Trash. Every other bundle is either in a Trash or reached
    // through a link into one.
    tree.makeBundle(QStringLiteral("/Applications/Kept.app"), test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.kept")}}));
    tree.makeBundle(QStringLiteral("/Applications/.Trashes/0/Gone.app"),
                    test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.gone")}}));
    tree.makeBundle(QStringLiteral("~/Applications/.Trashes/501/Away.app"));
    tree.makeBundle(QStringLiteral("~/.Trash/Trashed.app"));
    tree.makeBundle(QStringLiteral("~/.Trash/Linked.app"));
    // A folder link from an application folder into the user's Trash must not expose Trashed.app
    // or Linked.app.
    tree.makeSymlink(QStringLiteral("~/Applications/Bin"), tree.home() + QStringLiteral("/.Trash"));
    // A link to a single bundle in the Trash is refused too, although its own path sits directly
    // in ~/Applications.
    tree.makeSymlink(QStringLiteral("~/Applications/Linked.app"), QStringLiteral("../.Trash/Linked.app"));

    EXPECT_EQ(listedPaths(), QStringList{QStringLiteral("/Applications/Kept.app")});
    QStringList discovered;
    for (const auto& application : index().allInstalledApplications())
        discovered.append(application.path);
    EXPECT_EQ(discovered, QStringList{QStringLiteral("/Applications/Kept.app")});
    // Names are kept lowercased, so the lowercase checks below test the trashed bundles' names.
    const NameSet names = index().installedApplicationNames();
    for (const char* name : {"gone", "away", "trashed", "linked"})
        EXPECT_FALSE(names.contains(QString::fromUtf8(name))) << name;
    EXPECT_TRUE(names.contains(QStringLiteral("kept")));
    EXPECT_TRUE(index().isInstalled(QStringLiteral("com.example.kept")));
    // A bundle in a Trash is not installed, even though it has a plist identifier of its own.
    EXPECT_FALSE(index().isInstalled(QStringLiteral("com.example.gone")));
}

// A link into a Trash leads to what is thrown away, wherever the link lies and wherever the Trash
// is: a volume's ".Trashes" is judged by where the link really leads, not by the link's name.
TEST_F(InstalledApplicationsTest, NoLinkLeadsIntoATrash)
{
    tree.makeBundle(QStringLiteral("/Applications/Kept.app"));
    tree.makeBundle(QStringLiteral("/Volumes/Ext/.Trashes/501/Old.app"),
                    test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.old")}}));
    tree.makeBundle(QStringLiteral("~/.Trash/Box/Thrown.app"));
    // This link points straight at the volume's per-user Trash folder.
    tree.makeSymlink(QStringLiteral("/Applications/Archive"), QStringLiteral("/Volumes/Ext/.Trashes/501"));
    // Through this link, Old.app is reached as "/Applications/Volume/.Trashes/501/Old.app". Only
    // the link's resolved target shows that it lies in a Trash.
    tree.makeSymlink(QStringLiteral("/Applications/Volume"), QStringLiteral("/Volumes/Ext"));
    // A link to a subfolder of the Trash, rather than to the Trash itself, is still refused.
    tree.makeSymlink(QStringLiteral("~/Applications/Box"), tree.home() + QStringLiteral("/.Trash/Box"));

    EXPECT_EQ(listedPaths(), QStringList{QStringLiteral("/Applications/Kept.app")});
    const NameSet names = index().installedApplicationNames();
    EXPECT_FALSE(names.contains(QStringLiteral("old")));
    EXPECT_FALSE(names.contains(QStringLiteral("thrown")));
    EXPECT_FALSE(index().isInstalled(QStringLiteral("com.example.old")));
}

TEST_F(InstalledApplicationsTest, ValidationStandardizesAndRejectsNonBundles)
{
    tree.makeBundle(QStringLiteral("/Applications/Real.app"));
    tree.makeFile(QStringLiteral("/Applications/Fake.app"), 10);
    const struct {
        const char* path;
        std::optional<InstalledAppIndex::UninstallTargetRejection> rejection;
    } cases[] = {
        {"/Applications/Real.app/", std::nullopt},
        {"/Applications/x/../Real.app", std::nullopt},
        {"/Applications/Fake.app", InstalledAppIndex::UninstallTargetRejection::notAnApplication},
        {"/Applications/Missing.app", InstalledAppIndex::UninstallTargetRejection::notAnApplication},
        {"/Applications", InstalledAppIndex::UninstallTargetRejection::notAnApplication},
    };
    for (const auto& c : cases) {
        const auto result = index().validateUninstallTarget(QString::fromUtf8(c.path), false);
        if (!c.rejection) {
            ASSERT_TRUE(std::holds_alternative<InstalledApplication>(result)) << c.path;
            EXPECT_EQ(std::get<InstalledApplication>(result).path, QStringLiteral("/Applications/Real.app"));
        } else {
            ASSERT_TRUE(std::holds_alternative<InstalledAppIndex::UninstallTargetRejection>(result)) << c.path;
            EXPECT_EQ(std::get<InstalledAppIndex::UninstallTargetRejection>(result), *c.rejection) << c.path;
        }
    }
    EXPECT_EQ(InstalledAppIndex::message(InstalledAppIndex::UninstallTargetRejection::notAnApplication),
              QStringLiteral("The selection is not an application bundle."));
}

TEST_F(InstalledApplicationsTest, ListingIsSortedAndEachPathOnce)
{
    // The file names and display names are in different orders, so the listing's order shows which
    // one it sorts by.
    tree.makeBundle(QStringLiteral("/Applications/b.app"), test::plistDictionary({{"CFBundleName", QStringLiteral("banana")}}));
    tree.makeBundle(QStringLiteral("/Applications/a.app"), test::plistDictionary({{"CFBundleName", QStringLiteral("Cherry")}}));
    tree.makeBundle(QStringLiteral("/Applications/c.app"), test::plistDictionary({{"CFBundleName", QStringLiteral("Apple")}}));
    tree.makeBundle(QStringLiteral("~/Applications/Mine.app"));
    QStringList names;
    for (const auto& application : index().installedApplications(false))
        names.append(application.name);
    // The list is sorted by display name, ignoring case: "banana" falls between "Apple" and
    // "Cherry". Mine.app from the home folder is sorted into the same list.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Apple"), QStringLiteral("banana"), QStringLiteral("Cherry"),
                                  QStringLiteral("Mine")}));
    EXPECT_EQ(index().allInstalledApplications().size(), 4u);

    // With the home folder at "/", both application folders are the same: each bundle once.
    MacTree rootHome(QStringLiteral("/"));
    rootHome.makeBundle(QStringLiteral("/Applications/Only.app"));
    // The shared index now reads this tree, where ~/Applications and /Applications are the same
    // folder.
    test::TreeContext rootScope(rootHome);
    // The bundle seen through both application folders is counted once.
    EXPECT_EQ(InstalledAppIndex::shared().allInstalledApplications().size(), 1u);
}

TEST_F(InstalledApplicationsTest, SigningInformationAddsIdentifiersAndGroups)
{
    tree.makeBundle(QStringLiteral("/Applications/Signed.app"), test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.Signed")}}));
    // An app extension and a login item inside the bundle add their identifiers. The .bundle
    // plug-in is left out.
    tree.makeBundle(QStringLiteral("/Applications/Signed.app/Contents/PlugIns/Share.appex"),
                    test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.Signed.Share")}}));
    tree.makeBundle(QStringLiteral("/Applications/Signed.app/Contents/PlugIns/Ignored.bundle"),
                    test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.ignored")}}));
    tree.makeBundle(QStringLiteral("/Applications/Signed.app/Contents/Library/LoginItems/Launcher.app"),
                    test::plistDictionary({{"CFBundleIdentifier", QStringLiteral("com.example.Launcher")}}));

    // Each row varies the prefix before the first dot of the application identifier. The whole
    // value, lowercased, is added in every row.
    const struct {
        const char* applicationIdentifier;
        TextSet extra;
    } cases[] = {
        {"ABCDE12345.com.example.Signed", {QStringLiteral("abcde12345.com.example.signed"), QStringLiteral("com.example.signed")}},
        {"ABCDE1234.com.example.Signed", {QStringLiteral("abcde1234.com.example.signed")}},
        {"ABCDE123456.com.example.Signed", {QStringLiteral("abcde123456.com.example.signed")}},
        {"ABCDE-2345.com.example.Signed", {QStringLiteral("abcde-2345.com.example.signed")}},
    };
    for (const auto& c : cases) {
        SigningInformation information;
        information.identifier = QStringLiteral("com.example.Signed-Main");
        information.entitlements = test::plistDictionary({{"com.apple.application-identifier", QString::fromUtf8(c.applicationIdentifier)},
                                         {"com.apple.security.application-groups",
                                          QStringList{QStringLiteral("GROUP.com.Example"), QString()}}});
        // QHash::insert replaces the previous case's entry for the same path.
        signing->byPath.insert(QStringLiteral("/Applications/Signed.app"), information);
        const auto application = strict(QStringLiteral("/Applications/Signed.app"), true);
        ASSERT_TRUE(application);
        TextSet expected{QStringLiteral("com.example.signed"), QStringLiteral("com.example.signed.share"),
                         QStringLiteral("com.example.launcher"), QStringLiteral("com.example.signed-main")};
        expected.insert(c.extra.begin(), c.extra.end());
        EXPECT_EQ(application->relatedIdentifiers, expected) << c.applicationIdentifier;
        EXPECT_EQ(application->applicationGroups, TextSet{QStringLiteral("group.com.example")});
        // Without signing info the build reads no entitlements, so it reports no groups.
        EXPECT_TRUE(strict(QStringLiteral("/Applications/Signed.app"), false)->applicationGroups.empty());
    }
}

TEST_F(InstalledApplicationsTest, EmbeddedSignaturesAreReadFromTheExecutable)
{
    // The real signature reader on a signed stub executable.
    scope.reset();
    Services services = tree.services();
    services.codeSigning = makeEmbeddedCodeSigning();
    ScopedContext real(services);

    test::SignatureRecipe recipe;
    recipe.identifier = QStringLiteral("com.example.Stub");
    recipe.teamIdentifier = QStringLiteral("ABCDE12345");
    // This entitlements key has no "com.apple." prefix, and its value still ends up among the
    // related identifiers.
    recipe.entitlements = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>application-identifier</key><string>ABCDE12345.com.example.Stub</string>
<key>com.apple.security.application-groups</key><array><string>ABCDE12345.group.Stub</string></array>
</dict></plist>)";
    tree.makeBundle(QStringLiteral("/Applications/Stub.app"), test::plistDictionary({{"CFBundleExecutable", QStringLiteral("Stub")}}));
    tree.makeFileWithContents(QStringLiteral("/Applications/Stub.app/Contents/MacOS/Stub"), test::machOWithSignature(recipe));
    // Set after Stub's bytes were written, so only the executable written next carries the
    // platform marker.
    recipe.platform = 1;
    tree.makeBundle(QStringLiteral("/Applications/Platform.app"), test::plistDictionary({{"CFBundleExecutable", QStringLiteral("P")}}));
    tree.makeFileWithContents(QStringLiteral("/Applications/Platform.app/Contents/MacOS/P"), test::machOWithSignature(recipe));

    const auto stub = InstalledAppIndex::shared().makeInstalledApplication(QStringLiteral("/Applications/Stub.app"), true, true);
    ASSERT_TRUE(stub);
    // Stub's plist has no identifier, so every related identifier comes from the signature: the
    // signing identifier and the application identifier, both lowercased.
    EXPECT_EQ(stub->relatedIdentifiers, (TextSet{QStringLiteral("com.example.stub"), QStringLiteral("abcde12345.com.example.stub")}));
    EXPECT_EQ(stub->applicationGroups, TextSet{QStringLiteral("abcde12345.group.stub")});
    EXPECT_FALSE(isApplePlatformBundle(QStringLiteral("/Applications/Stub.app")));
    EXPECT_TRUE(isApplePlatformBundle(QStringLiteral("/Applications/Platform.app")));
    // The platform signature makes the strict build refuse the bundle even when signing info is
    // not asked for.
    EXPECT_FALSE(InstalledAppIndex::shared().makeInstalledApplication(QStringLiteral("/Applications/Platform.app"), false, true));
}

// Counts what is read from each file, in bytes and in reads that start at its first byte.
class ReadCountingFileSystem final : public test::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // A whole-file read is counted as a read from the first byte.
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override
    {
        return count(path, 0, inner().readFile(path, maxBytes));
    }
    Result<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const override
    {
        return count(path, offset, inner().readFileRange(path, offset, maxBytes));
    }
    qint64 bytesRead(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        // QHash::value gives 0 for a path that was never read.
        return m_bytes.value(path);
    }
    int readsFromTheStart(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        return m_starts.value(path);
    }

private:
    // Every read, failed or not, counts toward readsFromTheStart when it begins at offset 0. Only
    // a read that succeeded adds bytes.
    Result<QByteArray> count(const QString& path, qint64 offset, Result<QByteArray> read) const
    {
        std::lock_guard guard(m_lock);
        if (read)
            m_bytes[path] += read->size();
        if (offset == 0)
            ++m_starts[path];
        return read;
    }

    // One lock guards both counters. The const readers change them through mutable members, so
    // counting stays consistent if reads arrive from several threads.
    mutable std::mutex m_lock;
    mutable QHash<QString, qint64> m_bytes;
    mutable QHash<QString, int> m_starts;
};

// A signed executable of `totalBytes` (sparse: only its header, load commands and signature hold
// data) with the signature at `signatureAt`, where real ones lie: after the code, at the end of
// the file or of its first slice.
void writeLargeExecutable(const QString& hostPath, const test::SignatureRecipe& recipe, qint64 totalBytes,
                          qint64 signatureAt)
{
    // Builds a complete signed image first, then splits it into the part before the signature blob
    // and the blob itself.
    test::MachOLayout layout = test::signedMachO(recipe);
    QByteArray head = layout.bytes.left(layout.superBlob);
    const QByteArray signature = layout.bytes.mid(layout.superBlob, layout.imageEnd - layout.superBlob);
    // LC_CODE_SIGNATURE's dataoff, relative to the image.
    test::putU32(head, layout.codeSignatureCommand + 8, quint32(signatureAt - layout.imageOffset), recipe.bigEndian);
    QFile file(hostPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Resizing to the full length first lets the blob be written anywhere, with zeros in between.
    ASSERT_TRUE(file.resize(totalBytes));
    ASSERT_EQ(file.write(head), head.size());
    ASSERT_TRUE(file.seek(signatureAt));
    ASSERT_EQ(file.write(signature), signature.size());
}

// A large executable's signature is read in place: a few kilobytes of a 300 MiB file, once per
// application however much of the signature a build needs.
TEST_F(InstalledApplicationsTest, SignaturesAreReadInPlaceAndOnce)
{
    // 1 MiB is the limit on bytes read from a 300 MiB executable below.
    constexpr qint64 mebibyte = 1024 * 1024;
    auto counting = std::make_shared<ReadCountingFileSystem>(tree.fileSystem());
    scope.reset();
    Services services = tree.services();
    // Reads pass through the counter on their way to the tree's file system, so every byte read of
    // the executable is recorded.
    services.fileSystem = counting;
    services.codeSigning = makeEmbeddedCodeSigning();
    ScopedContext real(services);

    test::SignatureRecipe recipe;
    recipe.identifier = QStringLiteral("com.example.Large");
    recipe.teamIdentifier = QStringLiteral("ABCDE12345");
    recipe.entitlements = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>com.apple.security.application-groups</key><array><string>ABCDE12345.group.Large</string></array>
</dict></plist>)";
    const struct {
        const char* name;
        // 0 places the blob so that it ends exactly at the last byte of the file. Any negative
        // value places it at 150 MiB.
        qint64 signatureAt; // from the end of the file, or the middle when negative
    } cases[] = {{"AtTheEnd", 0}, {"InTheMiddle", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = QStringLiteral("/Applications/%1.app").arg(QString::fromLatin1(c.name));
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/Large");
        tree.makeBundle(bundle, test::plistDictionary({{"CFBundleExecutable", QStringLiteral("Large")}}));
        const qint64 total = 300 * mebibyte;
        const qint64 signatureLength = test::signedMachO(recipe).imageEnd - test::signedMachO(recipe).superBlob;
        // For "AtTheEnd", at = 300 MiB − signatureLength, so the blob's last byte is the file's
        // last byte.
        const qint64 at = c.signatureAt < 0 ? 150 * mebibyte : total - signatureLength;
        writeLargeExecutable(tree.hostPath(executable), recipe, total, at);

        // Asks for signing info and the strict build, so both the identifier and the entitlements
        // are needed. The counts below show that one read of the header serves them both.
        const auto application = InstalledAppIndex::shared().makeInstalledApplication(bundle, true, true);
        ASSERT_TRUE(application);
        EXPECT_TRUE(application->relatedIdentifiers.contains(QStringLiteral("com.example.large")));
        EXPECT_EQ(application->applicationGroups, TextSet{QStringLiteral("abcde12345.group.large")});
        // Reading under 1 MiB of a 300 MiB file shows that the blob is read where it lies, not by
        // loading the file.
        EXPECT_LT(counting->bytesRead(executable), mebibyte);
        // Exactly one read starts at the header. The signature is not re-read from the start for
        // each piece of information the build needs.
        EXPECT_EQ(counting->readsFromTheStart(executable), 1);
    }

    // A universal file still gives its first slice's signature, read in place.
    recipe.universal = true;
    tree.makeBundle(QStringLiteral("/Applications/Both.app"), test::plistDictionary({{"CFBundleExecutable", QStringLiteral("B")}}));
    tree.makeFileWithContents(QStringLiteral("/Applications/Both.app/Contents/MacOS/B"), test::machOWithSignature(recipe));
    // The signer is asked directly, without building an application. The identifier keeps its
    // original capitals here, whereas the builds above lowercase it.
    const auto both = Context::codeSigning().signingInformation(QStringLiteral("/Applications/Both.app"));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->identifier, QStringLiteral("com.example.Large"));
}

} // namespace
} // namespace sw
