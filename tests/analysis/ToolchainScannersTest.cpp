/*
 * Tests the scanners that turn installed packages of Cargo, RubyGems, Go and pipx into category
 * rows. Each test builds a ToolTree with programs or package folders and a FakeTool standing in
 * for the package manager. It then checks the top row's name, icon, color and finder path, the
 * children's names, sizes and paths, and, for Cargo and Go, which search folders the scan claims.
 * In every case shown, children come largest first, with equal sizes in name order. The recorded
 * calls show which commands each scanner runs, and pipx is checked never to be run.
 */
#include "analysis/ToolchainScanners.h"

#include "AnalysisTestSupport.h"
#include "support/ToolFixtures.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

using namespace test;

// Checks a top-level row against the shared tool-row template. The path description of a top row
// is its own name.
void expectTopRow(const CategoryItem& top, const QString& name, const QString& icon, NamedColor color,
                  const std::optional<QString>& finderPath)
{
    test::expectToolRowTemplate(top);
    EXPECT_EQ(top.name, name);
    EXPECT_EQ(top.pathDescription, name);
    EXPECT_EQ(top.iconName, icon);
    EXPECT_EQ(top.iconColor, color);
    EXPECT_EQ(top.finderPath, finderPath);
}

// ---- Cargo ----

TEST(CargoTest, CratesSizedByTheirPrograms)
{
    ToolTree tree;
    const QString bin = QStringLiteral("/opt/cargo/bin");
    test::makeProgram(tree, bin + QStringLiteral("/rg"), 60000);
    test::makeProgram(tree, bin + QStringLiteral("/rg-extra"), 1);
    test::makeProgram(tree, bin + QStringLiteral("/lt"), 20000);
    test::makeProgram(tree, bin + QStringLiteral("/bt"), 9000);
    // Its size, 90000, is counted in no crate.
    test::makeProgram(tree, bin + QStringLiteral("/orphan"), 90000);
    // The file a "../../secret" entry would reach from the bin folder, sized so that counting it
    // would show in beta's size.
    tree.makeFile(QStringLiteral("/opt/secret"), 200000);
    // A tab-indented program line counts like a space-indented one. "missing" names no file and
    // adds nothing.
    const FakeTool cargo(tree, bin + QStringLiteral("/cargo"),
                         {answer({"install", "--list"},
                                 "    orphan\n"
                                 "ripgrep v13.0.0:\n    rg\n\trg-extra\n    missing\n"
                                 "local-tool v0.1.0 (/Users/tester/src/local-tool):\n    lt\n"
                                 "beta v1.0.0-beta.2:\n    bt\n    ../../secret\n"
                                 "empty v2.0.0:\n"
                                 "not a header\n")});
    // Only the search folders are given; the scanner finds cargo in bin.
    const ClaimingToolScan scan = scanCargoInstalls({bin});
    ASSERT_TRUE(scan.row);
    expectTopRow(*scan.row, QStringLiteral("Cargo"), QStringLiteral("hammer.fill"), NamedColor::orange, bin);
    // Crates installed from a path and pre-releases have headers of their own; programs listed
    // before any header belong to no crate; a program path leaving the folder is passed over.
    ASSERT_EQ(childNames(*scan.row), args({"ripgrep", "local-tool", "beta", "empty"}));
    // ripgrep's size is rg plus rg-extra, 60000 + 1 bytes as written by makeProgram. Its finder
    // path is the bin folder, not a program.
    expectPackageRow(scan.row->children->at(0), QStringLiteral("ripgrep"),
                     fileBytes(bin + QStringLiteral("/rg")) + fileBytes(bin + QStringLiteral("/rg-extra")), bin);
    expectPackageRow(scan.row->children->at(1), QStringLiteral("local-tool"), fileBytes(bin + QStringLiteral("/lt")), bin);
    expectPackageRow(scan.row->children->at(2), QStringLiteral("beta"), fileBytes(bin + QStringLiteral("/bt")), bin);
    // A crate with no programs is still listed, with zero size and no size text.
    expectPackageRow(scan.row->children->at(3), QStringLiteral("empty"), 0, bin);
    EXPECT_EQ(scan.row->children->at(3).sizeString, QString());
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{bin});
    // cargo runs exactly once, with install --list.
    EXPECT_EQ(cargo.calls(), QList<QStringList>{args({"install", "--list"})});
}

TEST(CargoTest, AFailingListStillClaims)
{
    ToolTree tree;
    // The list fails with exit status 101, even though it printed a valid header.
    const FakeTool cargo(tree, QStringLiteral("/opt/cargo/bin/cargo"), {answer({"install", "--list"}, "x v1.0:\n", 101)});
    const ClaimingToolScan scan = scanCargoInstalls({QStringLiteral("/opt/cargo/bin")});
    // A failed list means no row, but the folder is still claimed.
    EXPECT_FALSE(scan.row);
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QStringLiteral("/opt/cargo/bin")});
    // No cargo in the search folder means no row.
    EXPECT_FALSE(scanCargoInstalls({QStringLiteral("/opt/none")}).row);
}

// ---- Ruby Gems ----

TEST(RubyGemsTest, VersionsSummedPerNameAcrossFolders)
{
    ToolTree tree;
    const QString a = QStringLiteral("/opt/gems/a");
    const QString b = QStringLiteral("/opt/gems/b");
    // "nover" has no version part and becomes no child. "foo-bar-1.0" splits at the last dash
    // before the version, giving "foo-bar" rather than "foo".
    test::makeGemFolder(tree, a, {{"foo-1.0", 20000}, {"foo-2.0", 20000}, {"foo-bar-1.0", 9000}, {"nover", 90000},
                                  {"zed-1.0", 5000}});
    test::makeGemFolder(tree, b, {{"foo-3.0", 20000}, {"abc-0.1", 5000}, {"x-\u0663", 1}});
    // The items under GEM PATHS and SHELL PATH are all collected. /opt/gems/b carries a trailing
    // space, and /opt/gems/a appears twice.
    const FakeTool gem(tree, QStringLiteral("/opt/ruby/bin/gem"),
                       {answer({"environment"}, "RubyGems Environment:\n  - GEM PATHS:\n     - /opt/gems/a\n"
                                                "     - /opt/gems/b \n  - SHELL PATH:\n     - /usr/bin\n"
                                                "     - /opt/gems/a\n  - RUBY VERSION: 3.1.2\n")});
    // The trailing space is trimmed, the repeated /opt/gems/a is kept once, and the RUBY VERSION
    // line adds nothing.
    EXPECT_EQ(gemPaths(gem.path()), (QStringList{a, b, QStringLiteral("/usr/bin")}));

    const std::optional<CategoryItem> top = scanRubyGems({QStringLiteral("/opt/ruby/bin")});
    ASSERT_TRUE(top);
    // The finder path is the first gem folder.
    expectTopRow(*top, QStringLiteral("Ruby Gems"), QStringLiteral("diamond.fill"), NamedColor::red, a);
    // "abc" and "zed" are of equal size and come in name order; a numeric character that is not
    // an ASCII digit starts a version too.
    ASSERT_EQ(childNames(*top), args({"foo", "foo-bar", "abc", "zed", "x"}));
    // foo sums its versions across both folders. Its finder path is the first version found,
    // foo-1.0 in a.
    expectPackageRow(top->children->at(0), QStringLiteral("foo"),
                     folderBytes(a + QStringLiteral("/gems/foo-1.0")) + folderBytes(a + QStringLiteral("/gems/foo-2.0"))
                         + folderBytes(b + QStringLiteral("/gems/foo-3.0")),
                     a + QStringLiteral("/gems/foo-1.0"));
    expectPackageRow(top->children->at(1), QStringLiteral("foo-bar"), folderBytes(a + QStringLiteral("/gems/foo-bar-1.0")),
                     a + QStringLiteral("/gems/foo-bar-1.0"));
    EXPECT_EQ(childNamed(*top, QStringLiteral("abc")).finderPath, b + QStringLiteral("/gems/abc-0.1"));
    // gem environment runs twice: once by the direct gemPaths call and once inside scanRubyGems.
    EXPECT_EQ(gem.calls(), (QList<QStringList>{args({"environment"}), args({"environment"})}));
}

TEST(RubyGemsTest, NoGemFoldersNoRow)
{
    ToolTree tree;
    // A failed, empty environment gives no folders, and so no row.
    const FakeTool gem(tree, QStringLiteral("/opt/ruby/bin/gem"), {answer({"environment"}, "", 1)});
    EXPECT_TRUE(gemPaths(gem.path()).isEmpty());
    EXPECT_FALSE(scanRubyGems({QStringLiteral("/opt/ruby/bin")}));
}

TEST(RubyGemsTest, ChildItemsRevealTheirPathWhenKnown)
{
    ToolTree tree;
    const QHash<QString, QString> paths{{QStringLiteral("foo"), QStringLiteral("/g/foo-1.0")}};
    // The path comes from the map by name; a name missing from the map gives no path.
    expectPackageRow(makeToolChildItem({QStringLiteral("foo"), 7}, paths), QStringLiteral("foo"), 7,
                     QStringLiteral("/g/foo-1.0"));
    expectPackageRow(makeToolChildItem({QStringLiteral("bar"), 0}, paths), QStringLiteral("bar"), 0, std::nullopt);
}

// ---- Go ----

TEST(GoTest, ProgramsOfTheGoPathBin)
{
    ToolTree tree;
    const QString bin = tree.home() + QStringLiteral("/go/bin");
    // Three programs, two of equal size, to show the name-order tie break.
    test::makeGoPath(tree, tree.home() + QStringLiteral("/go"), {{"gopls", 40000}, {"dlv", 9000}, {"aaa", 9000}});
    // A file without execute permission becomes no child.
    test::makeProgram(tree, bin + QStringLiteral("/notes.txt"), 1, false);
    // go prints "~/go", which the scanner expands to the view's home.
    const FakeTool go(tree, QStringLiteral("/opt/go/bin/go"), {answer({"env", "GOPATH"}, "~/go\n")});
    const ClaimingToolScan scan = scanGoBinaries({QStringLiteral("/opt/go/bin")});
    ASSERT_TRUE(scan.row);
    expectTopRow(*scan.row, QStringLiteral("Go"), QStringLiteral("shippingbox.fill"), NamedColor::cyan, bin);
    ASSERT_EQ(childNames(*scan.row), args({"gopls", "aaa", "dlv"}));
    // A Go child's finder path is the program file itself.
    expectPackageRow(scan.row->children->at(0), QStringLiteral("gopls"), fileBytes(bin + QStringLiteral("/gopls")),
                     bin + QStringLiteral("/gopls"));
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{bin});
    // go runs exactly once, with env GOPATH.
    EXPECT_EQ(go.calls(), QList<QStringList>{args({"env", "GOPATH"})});
}

TEST(GoTest, AGoPathInAHomeOfSlashIsNoDoubledSlash)
{
    // A home folder of "/" (a service account): "~/go" is "/go", the folder the claim must name
    // for the search folder "/go/bin" to be Go's.
    ToolTree tree(QStringLiteral("/"));
    test::makeGoPath(tree, QStringLiteral("/go"), {{"gopls", 4000}});
    const FakeTool go(tree, QStringLiteral("/opt/go/bin/go"), {answer({"env", "GOPATH"}, "~/go\n")});
    const ClaimingToolScan scan = scanGoBinaries({QStringLiteral("/opt/go/bin")});
    ASSERT_TRUE(scan.row);
    EXPECT_EQ(scan.row->finderPath, QStringLiteral("/go/bin"));
    EXPECT_EQ(scan.claimedDirectories, QSet<QString>{QStringLiteral("/go/bin")});
}

TEST(GoTest, ClaimsNeedAGoPathRowsNeedPrograms)
{
    ToolTree tree;
    struct Case {
        const char* what;
        FakeToolAnswer gopath;
        QSet<QString> claims;
    };
    // A GOPATH that exists nowhere is still claimed as its bin folder. A colon-separated value is
    // taken as one path with "/bin" appended. A blank printout or a failing command claims
    // nothing. No case has programs, so none gives a row.
    const Case cases[] = {
        {"a GOPATH that does not exist", answer({"env", "GOPATH"}, "/opt/nogo\n"), {QStringLiteral("/opt/nogo/bin")}},
        {"several folders are one path", answer({"env", "GOPATH"}, "/a:/b\n"), {QStringLiteral("/a:/b/bin")}},
        {"no GOPATH printed", answer({"env", "GOPATH"}, "\n"), {}},
        {"the command fails", answer({"env", "GOPATH"}, "/opt/nogo\n", 2), {}},
    };
    for (const Case& c : cases) {
        // A new fake at the same path replaces the previous case's answer.
        const FakeTool go(tree, QStringLiteral("/opt/go/bin/go"), {c.gopath});
        const ClaimingToolScan scan = scanGoBinaries({QStringLiteral("/opt/go/bin")});
        EXPECT_FALSE(scan.row) << c.what;
        EXPECT_EQ(scan.claimedDirectories, c.claims) << c.what;
    }
}

// ---- Pipx ----

// pipx is found but never run (every pipx command writes a log file into its home): the folders
// of "venvs" are the packages, as "pipx list" reads them.
TEST(PipxTest, EveryFolderOfVenvsIsAPackageAndPipxNeverRuns)
{
    ToolTree tree;
    // The space in the path must survive every step of the scan.
    const QString venvs = QStringLiteral("/opt/pipx home/venvs");
    test::makePipxVenvs(tree, QStringLiteral("/opt/pipx home"),
                        {{"httpie", 30000}, {"black", 5000}, {"hello-py", 348160}});
    // A file next to venvs is not a package.
    tree.makeFile(QStringLiteral("/opt/pipx home/secret"), 100000);
    // A plain file inside venvs is not a package either; only folders count.
    tree.makeFile(venvs + QStringLiteral("/stray-file"), 100000);
    tree.useEnvironment({{QStringLiteral("PIPX_HOME"), QStringLiteral("/opt/pipx home")}});
    // Answers nothing. It exists only so pipx is found in the search folders.
    const FakeTool pipx(tree, QStringLiteral("/opt/pipx/bin/pipx"), {FakeToolAnswer{}});
    const std::optional<CategoryItem> top = scanPipxPackages({QStringLiteral("/opt/pipx/bin")});
    ASSERT_TRUE(top);
    expectTopRow(*top, QStringLiteral("Pipx"), QStringLiteral("shippingbox.fill"), NamedColor::indigo, venvs);
    ASSERT_EQ(childNames(*top), args({"hello-py", "httpie", "black"}));
    for (const char* name : {"hello-py", "httpie", "black"}) {
        const QString venv = venvs + QLatin1Char('/') + QString::fromUtf8(name);
        const CategoryItem& row = childNamed(*top, QString::fromUtf8(name));
        // Each venv has real contents, so no package is sized at zero.
        EXPECT_GT(row.sizeBytes, 0) << name;
        expectPackageRow(row, QString::fromUtf8(name), folderBytes(venv), venv);
    }
    EXPECT_TRUE(pipx.calls().isEmpty());

    // Without pipx in the search folders there is no row, whatever the disk holds.
    EXPECT_FALSE(scanPipxPackages({QStringLiteral("/opt/other/bin")}));
}

// Where the pipx home is, as pipx itself decides it.
TEST(PipxTest, TheHomeIsFoundAsPipxFindsIt)
{
    const QString home = QStringLiteral("/Users/tester");
    const QString local = home + QStringLiteral("/.local/pipx");
    const QString linuxData = home + QStringLiteral("/.local/share/pipx");
    const QString macData = home + QStringLiteral("/Library/Application Support/pipx");
    // Each case gives whether the system is Linux, the environment, the pipx homes that get a
    // package, and the venvs folder expected as the finder path. The order shown is: PIPX_HOME if
    // absolute or under ~, then ~/.local/pipx, then the platform's data folder, with XDG_DATA_HOME
    // taking precedence on Linux.
    const struct Case {
        const char* what;
        bool linux;
        QHash<QString, QString> environment;
        QStringList homes; // pipx homes with a package each
        std::optional<QString> expected; // the venvs folder shown, none: no row
    } cases[] = {
        {"PIPX_HOME wins", false, {{"PIPX_HOME", "/opt/px"}}, {"/opt/px", local}, QStringLiteral("/opt/px/venvs")},
        {"PIPX_HOME with ~/", false, {{"PIPX_HOME", "~/px"}}, {home + "/px", local}, home + QStringLiteral("/px/venvs")},
        {"PIPX_HOME ~ is the home folder", false, {{"PIPX_HOME", "~"}}, {home, local}, home + QStringLiteral("/venvs")},
        {"PIPX_HOME ~/ is the home folder", false, {{"PIPX_HOME", "~/"}}, {home, local}, home + QStringLiteral("/venvs")},
        {"PIPX_HOME ~ on a Linux system", true, {{"PIPX_HOME", "~"}}, {home, local, linuxData},
         home + QStringLiteral("/venvs")},
        {"a relative PIPX_HOME is ignored", false, {{"PIPX_HOME", "px"}}, {local}, local + QStringLiteral("/venvs")},
        {"~/.local/pipx before the data folder", true, {}, {local, linuxData}, local + QStringLiteral("/venvs")},
        {"the data folder of a Linux system", true, {}, {linuxData}, linuxData + QStringLiteral("/venvs")},
        {"XDG_DATA_HOME on a Linux system", true, {{"XDG_DATA_HOME", "/data"}}, {"/data/pipx", linuxData},
         QStringLiteral("/data/pipx/venvs")},
        {"the data folder of a Mac", false, {}, {macData}, macData + QStringLiteral("/venvs")},
        {"a Mac's data folder is no Linux one", false, {}, {linuxData}, std::nullopt},
        {"nothing installed", false, {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh view for each case, with /Users/tester as its home.
        ToolTree tree(home);
        // An os-release file makes the view a Linux system. Without it, the Mac data folder
        // applies.
        if (c.linux)
            tree.makeFileWithContents(QStringLiteral("/etc/os-release"), "ID=debian\n");
        for (const QString& pipxHome : c.homes)
            test::makePipxVenvs(tree, pipxHome, {{"ruff", 1000}});
        tree.useEnvironment(c.environment);
        const FakeTool pipx(tree, QStringLiteral("/opt/pipx/bin/pipx"), {FakeToolAnswer{}});
        const std::optional<CategoryItem> top = scanPipxPackages({QStringLiteral("/opt/pipx/bin")});
        // Only the finder path is compared; no row compares as nullopt.
        EXPECT_EQ(top ? top->finderPath : std::nullopt, c.expected) << c.what;
    }
}

} // namespace
} // namespace sw
