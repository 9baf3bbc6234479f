/*
 * Tests the package-manager scanners for Homebrew, MacPorts, pnpm and Yarn, plus the helpers that
 * match installed application bundles and list node_modules packages. Each scanner returns a
 * ClaimingToolScan: an optional row for the report and the set of search folders it claims, so
 * that later scanners can skip those folders. A FakeTool answers given argument lists with set
 * output and, when a third argument is given, a failing status. Its calls() shows the exact order
 * of invocations.
 */
#include "analysis/PackageManagerScanners.h"

#include "AnalysisTestSupport.h"
#include "platform/Paths.h"
#include "scan/Sizes.h"
#include "support/ToolFixtures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sw {
namespace {

using namespace test;

// ---- Homebrew ----

class HomebrewTest : public ::testing::Test {
protected:
    ToolTree tree;
    const QString brewPath = QStringLiteral("/opt/homebrew/bin/brew");
    const QStringList searchDirectories{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
};

TEST_F(HomebrewTest, FormulaeAndCasksUnderTheHomebrewRow)
{
    // The leaves output mixes two real formulae and one tap formula with names that are absolute,
    // relative, empty-pieced or escape the cellar. Only wget, big and user/tap/thing may survive.
    const FakeTool brew(tree, brewPath,
                        {answer({"--prefix"}, "/opt/homebrew\n"), answer({"--cellar"}, "/opt/homebrew/Cellar\n"),
                         answer({"leaves"}, "wget\nuser/tap/thing\n/opt/homebrew\n..\n.\n../outside\nbig\n"
                                            "user/tap/../outside\nuser//outside\ntap/outside\n/user/tap/outside\n"),
                         answer({"list", "--cask"}, "foo-bar-baz\nlonely\n")});
    test::makeCellar(tree, QStringLiteral("/opt/homebrew/Cellar"), {{"wget", 5000}, {"big", 50000}, {"thing", 20000}});
    // This file lies where an escaping name would lead. If any such name were measured, its size
    // would show up in the formula rows.
    tree.makeFile(QStringLiteral("/opt/outside/huge"), 100000);
    // foo-bar-baz has a matching application bundle in /Applications, while lonely has none.
    test::makeCaskroom(tree, QStringLiteral("/opt/homebrew/Caskroom"), {{"foo-bar-baz", 1000}, {"lonely", 20000}});
    tree.makeBundle(QStringLiteral("/Applications/Foo Bar Baz.app"), {}, 90000);

    const ClaimingToolScan scan = scanHomebrew(searchDirectories);
    ASSERT_TRUE(scan.row);
    const CategoryItem& top = *scan.row;
    test::expectToolRowTemplate(top);
    EXPECT_EQ(top.name, QStringLiteral("Homebrew"));
    EXPECT_EQ(top.pathDescription, QStringLiteral("Homebrew"));
    EXPECT_EQ(top.iconName, QStringLiteral("cup.and.saucer.fill"));
    EXPECT_EQ(top.iconColor, NamedColor::orange);
    EXPECT_EQ(top.finderPath, QStringLiteral("/opt/homebrew"));
    // Formulae come before Casks in the row.
    EXPECT_EQ(childNames(top), args({"Formulae", "Casks"}));

    const CategoryItem& formulae = childNamed(top, QStringLiteral("Formulae"));
    // The count in the path text matches the three accepted formulae.
    EXPECT_EQ(formulae.pathDescription, QStringLiteral("Formulae (3)"));
    EXPECT_EQ(formulae.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(formulae.iconColor, NamedColor::orange);
    EXPECT_EQ(formulae.finderPath, QStringLiteral("/opt/homebrew/Cellar"));
    // A formula of another tap is printed by its full name, "user/tap/formula": its row keeps that
    // name and measures the cellar folder of the formula's own name. Any other printed name
    // holding "/" is no formula: the absolute path would become "/opt/homebrew/Cellar//opt/homebrew";
    // "..", "." and the names with ".." or an empty piece would reach outside the cellar or name
    // no folder there. All are passed over.
    ASSERT_EQ(childNames(formulae), args({"big", "user/tap/thing", "wget"}));
    // Rows are ordered largest first: big at 50000 bytes, user/tap/thing at 20000, then wget at
    // 5000.
    expectPackageRow(formulae.children->at(0), QStringLiteral("big"), folderBytes(QStringLiteral("/opt/homebrew/Cellar/big")),
                     QStringLiteral("/opt/homebrew/Cellar/big"));
    expectPackageRow(formulae.children->at(1), QStringLiteral("user/tap/thing"),
                     folderBytes(QStringLiteral("/opt/homebrew/Cellar/thing")), QStringLiteral("/opt/homebrew/Cellar/thing"));

    const CategoryItem& casks = childNamed(top, QStringLiteral("Casks"));
    EXPECT_EQ(casks.pathDescription, QStringLiteral("Casks (2)"));
    EXPECT_EQ(casks.finderPath, QStringLiteral("/opt/homebrew/Caskroom"));
    ASSERT_EQ(childNames(casks), args({"foo-bar-baz", "lonely"}));
    // A cask with a matching app is sized as its Caskroom folder plus the app, and it opens at the
    // app. "foo-bar-baz" matches "Foo Bar Baz.app" after name normalization.
    expectPackageRow(casks.children->at(0), QStringLiteral("foo-bar-baz"),
                     folderBytes(QStringLiteral("/opt/homebrew/Caskroom/foo-bar-baz"))
                         + folderBytes(QStringLiteral("/Applications/Foo Bar Baz.app")),
                     QStringLiteral("/Applications/Foo Bar Baz.app"));
    // Without an app, the cask is sized and opened at its Caskroom folder.
    expectPackageRow(casks.children->at(1), QStringLiteral("lonely"), folderBytes(QStringLiteral("/opt/homebrew/Caskroom/lonely")),
                     QStringLiteral("/opt/homebrew/Caskroom/lonely"));

    // With the prefix /opt/homebrew, both searched bin folders are claimed.
    EXPECT_EQ(scan.claimedDirectories, (QSet<QString>{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")}));
    // brew is asked for prefix, cellar, leaves and casks in that order, once each.
    EXPECT_EQ(brew.calls(), (QList<QStringList>{args({"--prefix"}), args({"--cellar"}), args({"leaves"}),
                                                args({"list", "--cask"})}));
}

TEST_F(HomebrewTest, ATapFormulaAloneStillMakesTheRow)
{
    const FakeTool brew(tree, brewPath,
                        {answer({"--prefix"}, "/opt/homebrew\n"), answer({"--cellar"}, "/opt/homebrew/Cellar\n"),
                         answer({"leaves"}, "user/tap/thing\n"), answer({"list", "--cask"}, "", 1)});
    test::makeCellar(tree, QStringLiteral("/opt/homebrew/Cellar"), {{"thing", 20000}});
    const ClaimingToolScan scan = scanHomebrew(searchDirectories);
    ASSERT_TRUE(scan.row);
    const CategoryItem& formulae = childNamed(*scan.row, QStringLiteral("Formulae"));
    ASSERT_EQ(childNames(formulae), args({"user/tap/thing"}));
    EXPECT_EQ(formulae.children->front().sizeBytes, folderBytes(QStringLiteral("/opt/homebrew/Cellar/thing")));
}

TEST_F(HomebrewTest, PrefixAndCellarFallBack)
{
    struct Case {
        const char* what;
        FakeToolAnswer prefix;
        QString expectedPrefix;
        QString expectedCellar;
    };
    // When --prefix fails, its output is ignored and /opt/homebrew is used. When --cellar fails,
    // the cellar becomes the prefix plus "/Cellar", and Caskroom is always the prefix plus
    // "/Caskroom".
    const Case cases[] = {
        {"--prefix fails", answer({"--prefix"}, "/ignored\n", 1), "/opt/homebrew", "/opt/homebrew/Cellar"},
        {"--prefix gives /usr/local", answer({"--prefix"}, "/usr/local\n"), "/usr/local", "/usr/local/Cellar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FakeTool brew(tree, brewPath,
                            {c.prefix, answer({"--cellar"}, "", 1), answer({"leaves"}, "wget\n"),
                             answer({"list", "--cask"}, "tool\n")});
        const ClaimingToolScan scan = scanHomebrew({QStringLiteral("/opt/homebrew/bin")});
        ASSERT_TRUE(scan.row);
        EXPECT_EQ(scan.row->finderPath, c.expectedPrefix);
        EXPECT_EQ(childNamed(*scan.row, QStringLiteral("Formulae")).finderPath, c.expectedCellar);
        EXPECT_EQ(childNamed(childNamed(*scan.row, QStringLiteral("Formulae")), QStringLiteral("wget")).finderPath,
                  c.expectedCellar + QStringLiteral("/wget"));
        EXPECT_EQ(childNamed(*scan.row, QStringLiteral("Casks")).finderPath, c.expectedPrefix + QStringLiteral("/Caskroom"));
        // Homebrew in /opt/homebrew does not claim /usr/local/bin when it is not searched.
        EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QStringLiteral("/opt/homebrew/bin")});
    }
}

// An empty leaves list and a failed cask listing produce no row, but the bin folders are still
// claimed.
TEST_F(HomebrewTest, NothingListedStillClaims)
{
    const FakeTool brew(tree, brewPath,
                        {answer({"--prefix"}, "/opt/homebrew\n"), answer({"--cellar"}, "/opt/homebrew/Cellar\n"),
                         answer({"leaves"}, "\n"), answer({"list", "--cask"}, "", 1)});
    const ClaimingToolScan scan = scanHomebrew(searchDirectories);
    EXPECT_FALSE(scan.row);
    EXPECT_EQ(scan.claimedDirectories, (QSet<QString>{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")}));

    // When only /usr/local/bin is searched, brew is not found, so there is no row and nothing is
    // claimed.
    const ClaimingToolScan none = scanHomebrew({QStringLiteral("/usr/local/bin")});
    EXPECT_FALSE(none.row);
    EXPECT_TRUE(none.claimedDirectories.isEmpty());
}

TEST(InstalledApplicationsByNameTest, TopLevelBundlesByNormalizedNameHomeWins)
{
    ToolTree tree;
    // "Shouting.APP" is left out, so the extension is matched by case. The bundle under Utilities
    // is nested and is also skipped.
    tree.makeDirectory(QStringLiteral("/Applications/Foo Bar.app"));
    tree.makeDirectory(QStringLiteral("/Applications/Only Here.app"));
    tree.makeDirectory(QStringLiteral("/Applications/Shouting.APP"));
    tree.makeDirectory(QStringLiteral("/Applications/Utilities/Inner.app"));
    // The fixture expands the leading "~" to its home. The bundle there normalizes to the same
    // "foobar" key as "Foo Bar.app" and replaces it, since spaces and hyphens are dropped and case
    // is folded.
    tree.makeDirectory(QStringLiteral("~/Applications/foo-bar.app"));
    const QHash<QString, QString> expected{
        {QStringLiteral("foobar"), tree.home() + QStringLiteral("/Applications/foo-bar.app")},
        {QStringLiteral("onlyhere"), QStringLiteral("/Applications/Only Here.app")},
    };
    EXPECT_EQ(installedApplicationsByName(), expected);
}

// ---- MacPorts ----

class MacPortsTest : public ::testing::Test {
protected:
    ToolTree tree;
    const QString software = QStringLiteral("/opt/local/var/macports/software");
    const QStringList searchDirectories{QStringLiteral("/opt/local/bin"), QStringLiteral("/opt/local/sbin")};
};

TEST_F(MacPortsTest, InstalledPortsAndCaches)
{
    // The port output has a header line, curl installed twice, and two lines that name no valid
    // port: ".." and a bare "@stray".
    const FakeTool port(tree, QStringLiteral("/opt/local/bin/port"),
                        {answer({"installed"}, "The following ports are currently installed:\n"
                                               "  curl @8.1.0_0 (active)\n  curl @8.0.0_0\n  zlib @1.3_0 (active)\n"
                                               "  .. @1.0_0\n  @stray\n\n")});
    // The fixture gives a distfiles cache and no build cache, so only "Distfiles Cache" follows
    // the ports group.
    test::makeMacPortsPrefix(tree, QStringLiteral("/opt/local"), {{"curl", 30000}, {"zlib", 9000}}, 12000, 0);

    const ClaimingToolScan scan = scanMacPorts(searchDirectories);
    ASSERT_TRUE(scan.row);
    test::expectToolRowTemplate(*scan.row);
    EXPECT_EQ(scan.row->name, QStringLiteral("MacPorts"));
    EXPECT_EQ(scan.row->iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(scan.row->iconColor, NamedColor::teal);
    EXPECT_EQ(scan.row->finderPath, QStringLiteral("/opt/local"));
    EXPECT_EQ(childNames(*scan.row), args({"Installed Ports", "Distfiles Cache"}));

    const CategoryItem& ports = childNamed(*scan.row, QStringLiteral("Installed Ports"));
    // curl appears once even though two versions are installed, which makes the count 2.
    EXPECT_EQ(ports.pathDescription, QStringLiteral("Installed Ports (2)"));
    EXPECT_EQ(ports.iconColor, NamedColor::teal);
    EXPECT_EQ(ports.finderPath, software);
    ASSERT_EQ(childNames(ports), args({"curl", "zlib"}));
    // A port is sized and opened at its folder under software.
    expectPackageRow(ports.children->at(0), QStringLiteral("curl"), folderBytes(software + QStringLiteral("/curl")),
                     software + QStringLiteral("/curl"));

    const CategoryItem& distfiles = childNamed(*scan.row, QStringLiteral("Distfiles Cache"));
    expectPackageRow(distfiles, QStringLiteral("Distfiles Cache"),
                     folderBytes(QStringLiteral("/opt/local/var/macports/distfiles")),
                     QStringLiteral("/opt/local/var/macports/distfiles"));
    EXPECT_EQ(distfiles.description, QStringLiteral("MacPorts distfiles cache"));
    EXPECT_EQ(scan.claimedDirectories, (QSet<QString>{QStringLiteral("/opt/local/bin"), QStringLiteral("/opt/local/sbin")}));
    EXPECT_EQ(port.calls(), QList<QStringList>{args({"installed"})});
}

TEST_F(MacPortsTest, CachesAloneAndNothingAtAll)
{
    const FakeTool port(tree, QStringLiteral("/opt/local/bin/port"),
                        {answer({"installed"}, "The following ports are currently installed:\n")});
    // With no ports but a build cache, the row holds only "Build Cache".
    test::makeMacPortsPrefix(tree, QStringLiteral("/opt/local"), {}, 0, 7000);
    ClaimingToolScan scan = scanMacPorts({QStringLiteral("/opt/local/bin")});
    ASSERT_TRUE(scan.row);
    ASSERT_EQ(childNames(*scan.row), args({"Build Cache"}));
    EXPECT_EQ(scan.row->children->front().description, QStringLiteral("MacPorts build cache"));
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QStringLiteral("/opt/local/bin")});

    tree.makeDirectory(QStringLiteral("/opt/local/var/macports/build"));
    // The build cache size now fails with EACCES, which leaves no child and therefore no row. The
    // bin folder is still claimed.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::allocatedSize,
                                     QStringLiteral("/opt/local/var/macports/build"), EACCES);
    scan = scanMacPorts({QStringLiteral("/opt/local/bin")});
    EXPECT_FALSE(scan.row);
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QStringLiteral("/opt/local/bin")});
}

// ---- node_modules, pnpm and Yarn ----

TEST(NodeModulesTest, PackagesWithScopesInPlainOrder)
{
    ToolTree tree;
    const QString modules = QStringLiteral("/opt/node_modules");
    // Dot names such as ".bin" and "@scope/.cache" are not packages. The file "@notafolder" is not
    // treated as a scope either.
    test::makeNodeModules(tree, modules, {{"pkg", 1}, {"@scope/pkg", 30000}, {"@scope/.cache", 1}, {".bin", 1}, {"Zed", 1}});
    tree.makeFile(modules + QStringLiteral("/@notafolder"), 1);
    // Names are sorted in plain code-unit order, so "@" comes before capitals and capitals come
    // before lowercase.
    EXPECT_EQ(nodeModulesPackageNames(modules), args({"@scope/pkg", "Zed", "pkg"}));
    const std::vector<NamedCount> packages = nodeModulesPackages(modules);
    ASSERT_EQ(packages.size(), 3u);
    EXPECT_EQ(packages[0], NamedCount(QStringLiteral("@scope/pkg"), folderBytes(modules + QStringLiteral("/@scope/pkg"))));
    // A missing node_modules folder gives an empty list.
    EXPECT_TRUE(nodeModulesPackageNames(QStringLiteral("/missing")).isEmpty());
}

TEST(PnpmTest, GlobalPackagesAndTheirBinFolder)
{
    ToolTree tree;
    const QString root = QStringLiteral("/opt/pnpm/global/5/node_modules");
    // ".pnpm" is a dot name, so it is not listed as a package.
    test::makeNodeModules(tree, root, {{"typescript", 40000}, {"@vue/cli", 9000}, {".pnpm", 1}});
    const FakeTool pnpm(tree, QStringLiteral("/opt/pnpm/bin/pnpm"),
                        {answer({"root", "-g"}, root.toUtf8() + "\n"),
                         answer({"config", "get", "global-bin-dir"}, "/opt/pnpm/bin\n")});
    const ClaimingToolScan scan = scanPnpmGlobals({QStringLiteral("/opt/pnpm/bin")});
    ASSERT_TRUE(scan.row);
    test::expectToolRowTemplate(*scan.row);
    EXPECT_EQ(scan.row->name, QStringLiteral("pnpm"));
    EXPECT_EQ(scan.row->pathDescription, QStringLiteral("pnpm (global)"));
    EXPECT_EQ(scan.row->iconColor, NamedColor::teal);
    EXPECT_EQ(scan.row->finderPath, root);
    // Packages are ordered largest first: typescript at 40000 bytes before @vue/cli at 9000.
    ASSERT_EQ(childNames(*scan.row), args({"typescript", "@vue/cli"}));
    expectPackageRow(scan.row->children->at(1), QStringLiteral("@vue/cli"), folderBytes(root + QStringLiteral("/@vue/cli")),
                     root + QStringLiteral("/@vue/cli"));
    // The claim is the folder that global-bin-dir prints.
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QStringLiteral("/opt/pnpm/bin")});
    EXPECT_EQ(pnpm.calls(), (QList<QStringList>{args({"root", "-g"}), args({"config", "get", "global-bin-dir"})}));

    // An empty bin folder text is not claimed; no packages, no row.
    const FakeTool bare(tree, QStringLiteral("/opt/pnpm/bin/pnpm"),
                        {answer({"root", "-g"}, "/opt/empty\n"), answer({"config", "get", "global-bin-dir"}, "\n")});
    const ClaimingToolScan empty = scanPnpmGlobals({QStringLiteral("/opt/pnpm/bin")});
    EXPECT_FALSE(empty.row);
    EXPECT_TRUE(empty.claimedDirectories.isEmpty());
}

TEST(YarnTest, GlobalPackagesAndAnyBinText)
{
    ToolTree tree;
    const QString global = QStringLiteral("/opt/yarn/global");
    test::makeNodeModules(tree, global + QStringLiteral("/node_modules"), {{"eslint", 3000}});
    const FakeTool yarn(tree, QStringLiteral("/opt/yarn/bin/yarn"),
                        {answer({"global", "dir"}, global.toUtf8() + "\n"), answer({"global", "bin"}, "   \n")});
    const ClaimingToolScan scan = scanYarnGlobals({QStringLiteral("/opt/yarn/bin")});
    ASSERT_TRUE(scan.row);
    test::expectToolRowTemplate(*scan.row);
    EXPECT_EQ(scan.row->name, QStringLiteral("Yarn"));
    EXPECT_EQ(scan.row->pathDescription, QStringLiteral("Yarn (global)"));
    EXPECT_EQ(scan.row->iconColor, NamedColor::blue);
    EXPECT_EQ(scan.row->finderPath, global + QStringLiteral("/node_modules"));
    ASSERT_EQ(childNames(*scan.row), args({"eslint"}));
    EXPECT_EQ(scan.row->children->front().finderPath, global + QStringLiteral("/node_modules/eslint"));
    // Unlike pnpm, Yarn claims whatever bin text it receives. Blank output becomes a claim of the
    // empty string.
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QString()});
    // Yarn is asked for the global folder first, then for the bin folder.
    EXPECT_EQ(yarn.calls(), (QList<QStringList>{args({"global", "dir"}), args({"global", "bin"})}));
}

} // namespace
} // namespace sw
