/*
 * Exercises the ownership indexes and the discovered application registry against a fake Mac file
 * tree. Each test builds bundles, files and links in `MacTree`, then queries the `shared()`
 * indexes or a fresh `DiscoveredApplicationRegistry`. The fixture installs a recording registry
 * and a manual clock into a scoped context, so the tests can see which bundle identifiers were
 * asked and can move time forward to expire cached name sets. One test swaps in a file system that
 * counts `Info.plist` reads, to show that the home search reads each bundle once.
 */
#include "ownership/DiscoveredApplicationRegistry.h"
#include "ownership/InstalledAppIndex.h"
#include "ownership/InstalledToolIndex.h"
#include "ownership/SystemComponentIndex.h"
#include "ownership/TeamPrefix.h"

#include "OwnershipFixture.h"
#include "support/ForwardingFileSystem.h"
#include "support/MacTree.h"
#include "support/PlistWriter.h"

#include <QTextStream>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace sw {
namespace {

using test::MacTree;

// Every test runs inside a `ScopedContext` built from the tree's services, so `shared()` indexes
// and `Context` lookups see the fake tree, the recording registry and the manual clock rather than
// the real machine.
class OwnershipIndexesTest : public ::testing::Test {
protected:
    MacTree tree;
    // Shared with the context, so a test can read `asked()` or fill `known` after the indexes
    // already hold the registry.
    std::shared_ptr<test::RecordingRegistry> registry = std::make_shared<test::RecordingRegistry>();
    // A clock the test moves by hand, which lets the fifteen-second name-set expiry be crossed to
    // the millisecond.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Optional so the scope can be built in `SetUp` after the services are adjusted; it is
    // destroyed with the fixture, ending the context after each test.
    std::optional<ScopedContext> scope;

    void SetUp() override
    {
        // Starts from the tree's own services, then overrides only the registry, the clock and one
        // environment entry before entering the scope.
        Services services = tree.services();
        services.applicationRegistry = registry;
        services.clock = clock;
        services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/no-shell"));
        scope.emplace(std::move(services));
    }

    // An application bundle at `path` with the bundle identifier `identifier`.
    void bundle(const char* path, const char* identifier) const
    {
        // Writes the Info dictionary with only `CFBundleIdentifier`, so the bundle's folder name
        // is the only other name it carries.
        tree.makeBundle(QString::fromUtf8(path), {{QStringLiteral("CFBundleIdentifier"), QString::fromUtf8(identifier)}});
    }
};

// Each text fails a basic identifier shape (no dot, an empty first or last piece, a space, a
// slash, or nothing at all), and the test expects `isInstalled` to reject it before any registry
// lookup.
TEST_F(OwnershipIndexesTest, TextsThatCannotBeIdentifiersNeverReachTheRegistry)
{
    for (const char* text : {"nodots", ".leading.dot", "trailing.dot.", "with space.app", "with/slash.app", ""})
        EXPECT_FALSE(InstalledAppIndex::shared().isInstalled(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(registry->asked().isEmpty());
}

// A team prefix is exactly ten letters or digits; `isUpperCaseTeamPrefix` also rejects any
// lowercase letter. The table shows that digits alone and a non-ASCII capital both count as upper
// case, while nine or eleven characters or a hyphen fail both checks.
TEST(TeamPrefixTest, TenLettersOrNumbersInAnyCaseOrInUpperCase)
{
    const struct {
        const char* piece;
        bool anyCase;
        bool upperCase;
    } cases[] = {
        {"ABCDE12345", true, true},   {"abcde12345", true, false}, {"AbCdE12345", true, false},
        {"ABCDE1234", false, false},  {"ABCDE123456", false, false}, {"ABCDE-2345", false, false},
        {"ÄBCDE12345", true, true},   {"", false, false},          {"1234567890", true, true},
    };
    for (const auto& c : cases) {
        const QString piece = QString::fromUtf8(c.piece);
        EXPECT_EQ(isTeamPrefix(piece), c.anyCase) << c.piece;
        EXPECT_EQ(isUpperCaseTeamPrefix(piece), c.upperCase) << c.piece;
    }
}

// `withSuffixes` lists a base, then base plus each build suffix in this order, leaving out `skip`.
// The expected probes are traced below; the registry knows nothing, so every probe is made.
TEST_F(OwnershipIndexesTest, ProbeOrderDropsTeamPrefixesAndTriesBuildVariants)
{
    const QStringList suffixes{QStringLiteral("debug"), QStringLiteral("beta"), QStringLiteral("alpha"),
                               QStringLiteral("dev"), QStringLiteral("development"), QStringLiteral("staging")};
    const auto withSuffixes = [&](const QString& base, const QString& skip = QString()) {
        QStringList asked{base};
        for (const QString& suffix : suffixes) {
            if (suffix != skip)
                asked.append(base + QLatin1Char('.') + suffix);
        }
        return asked;
    };
    const struct {
        const char* identifier;
        QStringList expected;
    } cases[] = {
        {"com.example", withSuffixes(QStringLiteral("com.example"))},
        {"ABCDE12345.com.example", withSuffixes(QStringLiteral("com.example"))},
        {"abcde12345.com.example",
         withSuffixes(QStringLiteral("abcde12345.com.example")) + withSuffixes(QStringLiteral("abcde12345.com"))},
        {"com.example.app.BETA",
         withSuffixes(QStringLiteral("com.example.app.BETA"), QStringLiteral("beta"))
             + withSuffixes(QStringLiteral("com.example.app")) + withSuffixes(QStringLiteral("com.example"))},
    };
    for (const auto& c : cases) {
        // Cleared per case so `asked()` holds only this identifier's probes, in order.
        registry->clear();
        EXPECT_FALSE(InstalledAppIndex::shared().isInstalled(QString::fromUtf8(c.identifier)));
        EXPECT_EQ(registry->asked(), c.expected) << c.identifier;
    }
}

// The answer comes from the ".dev" variant. It is then kept for the run even after the bundle is
// deleted, and the cached answer costs no registry question.
TEST_F(OwnershipIndexesTest, AnswersAreKeptForTheRun)
{
    tree.makeBundle(QStringLiteral("/Applications/Foo.app"));
    registry->known.insert(QStringLiteral("com.example.foo.dev"), QStringLiteral("/Applications/Foo.app"));
    registry->known.insert(QStringLiteral("com.example.gone"), QStringLiteral("/Applications/Gone.app"));
    auto& index = InstalledAppIndex::shared();
    EXPECT_TRUE(index.isInstalled(QStringLiteral("com.example.foo")));
    // The registry names a path, but the test expects the path to be checked on disk, so an answer
    // pointing at a missing bundle counts as not installed.
    EXPECT_FALSE(index.isInstalled(QStringLiteral("com.example.gone"))); // known, but its file is gone
    ASSERT_TRUE(tree.fileSystem()->removeItem(QStringLiteral("/Applications/Foo.app")).ok());
    registry->clear();
    EXPECT_TRUE(index.isInstalled(QStringLiteral("com.example.foo")));
    EXPECT_TRUE(registry->asked().isEmpty());
    // The key is the text as asked.
    EXPECT_FALSE(index.isInstalled(QStringLiteral("COM.example.foo")));
}

// Component names compare case-insensitively and ignore '-' and '_', so "Spot_Light" and
// "spotlight" both match "Spot-Light". A queried name may extend a component name ("abcdefghijkl"
// contains "abcdefgh"). A shorter name that the component merely starts with ("abcdefg") does not
// match, nor does a mismatch inside the prefix.
TEST_F(OwnershipIndexesTest, SystemComponentsMatchByNameOrLongPrefix)
{
    tree.makeFile(QStringLiteral("/System/Library/CoreServices/abcdefgh"), 1);
    tree.makeFile(QStringLiteral("/usr/libexec/Spot-Light"), 1);
    auto& components = SystemComponentIndex::shared();
    const struct {
        const char* name;
        bool contained;
    } cases[] = {
        {"abcdefgh", true},     {"ABCDEFGH", true},    {"abcdefgX", false},  {"abcdefghijkl", true},
        {"abcdefgXijkl", false}, {"spotlight", true},   {"Spot_Light", true}, {"abcdefg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(components.contains(QString::fromUtf8(c.name)), c.contained) << c.name;
}

// Tools come from Homebrew's bin folder. A query matches the tool's whole name or, for dotted
// text, its last piece, but "jq" is too short to be matched as a last piece. "gitx" shows that a
// tool name that only starts the query does not count.
TEST_F(OwnershipIndexesTest, ToolsMatchByNameOrLastPiece)
{
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/git"), 1);
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/jq"), 1);
    auto& tools = InstalledToolIndex::shared();
    EXPECT_TRUE(tools.contains(QStringLiteral("git")));
    EXPECT_TRUE(tools.contains(QStringLiteral("com.example.git")));
    EXPECT_TRUE(tools.contains(QStringLiteral("jq")));
    EXPECT_FALSE(tools.contains(QStringLiteral("com.example.jq"))); // two characters never match alone
    EXPECT_FALSE(tools.contains(QStringLiteral("gitx")));
}

TEST_F(OwnershipIndexesTest, ApplicationNamesIncludeLocalizedNames)
{
    // `CFBundleDisplayName` and `CFBundleName` are both set, so the test can show that each one
    // contributes names.
    QVariantMap info{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.PhotoBooth")},
                     {QStringLiteral("CFBundleDisplayName"), QStringLiteral("My Photo Booth")},
                     {QStringLiteral("CFBundleName"), QStringLiteral("X")}};
    tree.makeBundle(QStringLiteral("/Applications/Booth.app"), info);
    // The German strings file is written as UTF-16 text with a byte order mark and the French one
    // as a binary property list, so each localized format must be read.
    QByteArray utf16("\xff\xfe");
    const QString strings = QStringLiteral("/* localized */\n\"CFBundleDisplayName\" = \"Fotokabine\";\n");
    utf16.append(reinterpret_cast<const char*>(strings.utf16()), strings.size() * 2);
    tree.makeFileWithContents(QStringLiteral("/Applications/Booth.app/Contents/Resources/de.lproj/InfoPlist.strings"), utf16);
    tree.makeFileWithContents(QStringLiteral("/Applications/Booth.app/Contents/Resources/fr.lproj/InfoPlist.strings"),
                              test::binaryPlist(QVariantMap{{QStringLiteral("CFBundleName"), QStringLiteral("Photomaton")}}));
    tree.makeBundle(QStringLiteral("/System/Applications/Chess.app"));

    const NameSet names = InstalledAppIndex::shared().installedApplicationNames();
    // The test expects each source in lowercase: the folder name, the identifier with and without
    // dots, its last piece, the display name with and without spaces, the bundle name, both
    // localized names, and a bundle under /System/Applications with no Info keys at all.
    for (const char* expected : {"booth", "com.example.photobooth", "comexamplephotobooth", "photobooth", "my photo booth",
                                 "myphotobooth", "x", "fotokabine", "photomaton", "chess"})
        EXPECT_TRUE(names.contains(QString::fromUtf8(expected))) << expected;
}

// The first call builds the name set at clock time zero. At 14 999 ms the set is still served,
// missing "second"; one more millisecond makes it exactly 15 s old, and it is rebuilt.
TEST_F(OwnershipIndexesTest, NameSetsAreRebuiltWhenFifteenSecondsOld)
{
    auto& index = InstalledAppIndex::shared();
    tree.makeBundle(QStringLiteral("/Applications/First.app"));
    EXPECT_TRUE(index.installedApplicationNames().contains(QStringLiteral("first")));
    tree.makeBundle(QStringLiteral("/Applications/Second.app"));
    clock->advance(std::chrono::milliseconds(14999));
    EXPECT_FALSE(index.installedApplicationNames().contains(QStringLiteral("second")));
    clock->advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(index.installedApplicationNames().contains(QStringLiteral("second")));
}

// The test expects a case-insensitive identifier lookup that returns the bundle's logical path.
// Xcode build products inside ~/Library are still searched, while the rest of ~/Library and the
// Trash are not.
TEST_F(OwnershipIndexesTest, DiscoveredRegistryKnowsBundlesOutsideTheApplicationFolders)
{
    const QString downloads = QStringLiteral("~/Downloads/Sandboxed.app");
    tree.makeBundle(downloads, {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Sandboxed")}});
    tree.makeBundle(QStringLiteral("~/Library/Stale.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Stale")}});
    tree.makeBundle(QStringLiteral("~/.Trash/Trashed.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Trashed")}});
    tree.makeBundle(QStringLiteral("~/Library/Developer/Xcode/DerivedData/P/Build/Products/Debug/Built.app"),
                    {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Built")}});
    const DiscoveredApplicationRegistry discovered;
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("COM.example.sandboxed")), tree.logical(downloads));
    EXPECT_TRUE(discovered.urlForApplication(QStringLiteral("com.example.Built")));
    EXPECT_FALSE(discovered.urlForApplication(QStringLiteral("com.example.Stale")));
    EXPECT_FALSE(discovered.urlForApplication(QStringLiteral("com.example.Trashed")));
}

// Counts the reads of bundles' Info.plist files.
class InfoPlistReadCounter final : public test::ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Both read paths are counted, so an `Info.plist` read through either one shows up in
    // `reads()`.
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override
    {
        count(path);
        return ForwardingFileSystem::readFile(path, maxBytes);
    }
    Result<QByteArray> readFileRange(const QString& path, qint64 offset, qint64 maxBytes) const override
    {
        count(path);
        return ForwardingFileSystem::readFileRange(path, offset, maxBytes);
    }
    QStringList reads() const
    {
        std::lock_guard guard(m_lock);
        return m_reads;
    }

private:
    // Only paths ending in "/Info.plist" are recorded; the lock lets reads made from any thread
    // append to the list.
    void count(const QString& path) const
    {
        if (!path.endsWith(QLatin1String("/Info.plist")))
            return;
        std::lock_guard guard(m_lock);
        m_reads.append(path);
    }

    mutable std::mutex m_lock;
    mutable QStringList m_reads;
};

// Links in the home folder that lead back to it (a package store linked to "~") or into the
// user's Library and Trash: the search follows links, yet enters neither folder by any path and
// no folder twice, so a bundle waiting in the Trash is no installed application and each
// Info.plist is read once.
TEST_F(OwnershipIndexesTest, HomeSearchEntersNoFolderTwiceAndNeverTheLibraryOrTheTrash)
{
    const QString home = tree.home();
    tree.makeBundle(QStringLiteral("~/.Trash/Trashed.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Trashed")}});
    tree.makeBundle(QStringLiteral("~/Library/Stale.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Stale")}});
    tree.makeBundle(QStringLiteral("~/Projects/Real.app"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.Real")}});
    // Two loops back to the home folder, one absolute and one relative. Without loop detection,
    // ~/Projects/Real.app would be reachable again through ~/.pnpm-store/Projects and
    // ~/Projects/up/Projects.
    tree.makeSymlink(QStringLiteral("~/.pnpm-store"), home);
    tree.makeSymlink(QStringLiteral("~/Projects/up"), QStringLiteral(".."));
    // Links into ~/Library and, relatively, into ~/.Trash, plus a link straight at the trashed
    // bundle. None of these may lead the search into either folder.
    tree.makeSymlink(QStringLiteral("~/Links/lib"), home + QStringLiteral("/Library"));
    tree.makeSymlink(QStringLiteral("~/Links/bin"), QStringLiteral("../.Trash"));
    tree.makeSymlink(QStringLiteral("~/Links/Trashed.app"), home + QStringLiteral("/.Trash/Trashed.app"));

    // Copies the fixture's services and wraps only the file system, keeping the tree, registry and
    // clock.
    Services services = *Context::current();
    const auto counter = std::make_shared<InfoPlistReadCounter>(services.fileSystem);
    services.fileSystem = counter;
    // A fresh `SharedInstances` makes instances reached through `shared()` in this scope be built
    // anew over the counting file system.
    services.sharedInstances = std::make_shared<SharedInstances>();
    const ScopedContext counted(std::move(services));

    const DiscoveredApplicationRegistry discovered;
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("com.example.Real")), home + QStringLiteral("/Projects/Real.app"));
    EXPECT_FALSE(discovered.urlForApplication(QStringLiteral("com.example.Trashed")));
    EXPECT_FALSE(discovered.urlForApplication(QStringLiteral("com.example.Stale")));
    // Exactly one read shows that Real.app was opened once, by its real path, despite both loops,
    // and that the trashed bundle behind the link was never read.
    EXPECT_EQ(counter->reads(), QStringList{home + QStringLiteral("/Projects/Real.app/Contents/Info.plist")});
}

// A folder that one search reached deeper through a link is searched again when the home folder or
// a later root reaches it by a shorter path, so no bundle within five levels of either is lost.
TEST_F(OwnershipIndexesTest, DiscoveredRegistryFindsDeepBundlesWhateverLinksReachTheirFolders)
{
    bundle("~/Projects/a/b/c/d/Deep.app", "com.example.deep");
    // Through this link Deep.app is also reachable one level deeper, as
    // ~/Work/current/a/b/c/d/Deep.app.
    tree.makeSymlink(QStringLiteral("~/Work/current"), tree.home() + QStringLiteral("/Projects"));
    // Reached first from /Applications, two levels deeper than from ~/Applications.
    bundle("~/Applications/Tools/b/c/d/Kit.app", "com.example.kit");
    // From /Applications, Kit.app lies at x/y/b/c/d/Kit.app, two levels deeper than at
    // Tools/b/c/d/Kit.app from ~/Applications. The test expects the ~/Applications location to be
    // reported.
    tree.makeSymlink(QStringLiteral("/Applications/x/y"), tree.home() + QStringLiteral("/Applications/Tools"));

    const DiscoveredApplicationRegistry discovered;
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("com.example.deep")),
              tree.home() + QStringLiteral("/Projects/a/b/c/d/Deep.app"));
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("com.example.kit")),
              tree.home() + QStringLiteral("/Applications/Tools/b/c/d/Kit.app"));
}

// Nothing in the user's Trash, a volume's Trash or the user's Library is installed, whatever link
// leads there from the home folder.
TEST_F(OwnershipIndexesTest, DiscoveredRegistryTakesNoLinkIntoATrashOrTheLibrary)
{
    // One bundle each in the user's Trash, a volume's Trash and Application Support, plus one live
    // bundle as a control.
    bundle("~/.Trash/Old/Old.app", "com.example.old");
    bundle("/Volumes/Ext/.Trashes/501/Ext.app", "com.example.ext");
    bundle("~/Library/Application Support/Kit/Kit.app", "com.example.kit");
    bundle("~/Projects/Live.app", "com.example.live");
    const QString home = tree.home();
    tree.makeSymlink(QStringLiteral("~/Links/old"), home + QStringLiteral("/.Trash/Old"));
    tree.makeSymlink(QStringLiteral("~/Links/ext"), QStringLiteral("/Volumes/Ext/.Trashes/501"));
    // Links to the whole volume, so its .Trashes folder can be reached without naming it.
    tree.makeSymlink(QStringLiteral("~/Links/volume"), QStringLiteral("/Volumes/Ext"));
    tree.makeSymlink(QStringLiteral("~/Links/support"), home + QStringLiteral("/Library/Application Support"));
    tree.makeSymlink(QStringLiteral("~/Links/Kit.app"), home + QStringLiteral("/Library/Application Support/Kit/Kit.app"));

    const DiscoveredApplicationRegistry discovered;
    for (const char* identifier : {"com.example.old", "com.example.ext", "com.example.kit"})
        EXPECT_FALSE(discovered.urlForApplication(QString::fromUtf8(identifier))) << identifier;
    EXPECT_TRUE(discovered.urlForApplication(QStringLiteral("com.example.live")));
}

// Identifier case differs between copies ("com.example.Shared" against "com.example.shared"), yet
// all count as one identifier. The first folder searched wins: /Applications over DerivedData and
// Downloads, DerivedData over Downloads, and ~/Applications over Downloads.
TEST_F(OwnershipIndexesTest, DiscoveredRegistryKeepsTheBundleOfTheFirstFolderSearched)
{
    // The application folders come first, then Xcode's build products, then the rest of the home.
    bundle("~/Downloads/Shared.app", "com.example.shared");
    bundle("~/Library/Developer/Xcode/DerivedData/P/Build/Products/Debug/Shared.app", "com.example.shared");
    bundle("/Applications/Shared.app", "com.example.Shared");
    bundle("~/Downloads/Built.app", "com.example.built");
    bundle("~/Library/Developer/Xcode/DerivedData/P/Build/Products/Debug/Built.app", "com.example.built");
    bundle("~/Applications/Personal.app", "com.example.personal");
    bundle("~/Downloads/Personal.app", "com.example.personal");
    const DiscoveredApplicationRegistry discovered;
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("com.example.shared")),
              QStringLiteral("/Applications/Shared.app"));
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("com.example.built")),
              tree.logical(QStringLiteral("~/Library/Developer/Xcode/DerivedData/P/Build/Products/Debug/Built.app")));
    EXPECT_EQ(discovered.urlForApplication(QStringLiteral("com.example.personal")),
              tree.logical(QStringLiteral("~/Applications/Personal.app")));
}

TEST_F(OwnershipIndexesTest, ManyThreadsAskAtOnce)
{
    // App7.app supplies the name "app7" and App3.app the installed answer for com.example.app3;
    // none of the com.example.other identifiers exists.
    for (int i = 0; i < 20; ++i)
        tree.makeBundle(QStringLiteral("/Applications/App%1.app").arg(i),
                        {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.app%1").arg(i)}});
    tree.makeFile(QStringLiteral("/usr/bin/tool"), 1);
    tree.makeFile(QStringLiteral("/opt/homebrew/bin/brewtool"), 1);
    registry->known.insert(QStringLiteral("com.example.app3"), QStringLiteral("/Applications/App3.app"));
    // Wrong answers are counted atomically across threads and checked once after all threads have
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 30; ++i) {
                // Threads 0, 3, 6 and 9 each move the clock 16 s per pass, past the fifteen-second
                // expiry, so name sets are rebuilt while the other threads read them.
                if (t % 3 == 0)
                    clock->advance(std::chrono::seconds(16)); // keep the caches expiring under the readers
                if (!InstalledAppIndex::shared().installedApplicationNames().contains(QStringLiteral("app7")))
                    ++wrong;
                if (!InstalledAppIndex::shared().isInstalled(QStringLiteral("com.example.app3")))
                    ++wrong;
                // The identifier differs on each pass, so these lookups keep missing the cache and
                // go to the registry concurrently.
                if (InstalledAppIndex::shared().isInstalled(QStringLiteral("com.example.other%1").arg(i)))
                    ++wrong;
                if (!SystemComponentIndex::shared().contains(QStringLiteral("tool")))
                    ++wrong;
                if (!InstalledToolIndex::shared().contains(QStringLiteral("brewtool")))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace sw
