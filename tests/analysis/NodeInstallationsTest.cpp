/*
 * Tests how Node installations are discovered and how their global packages are grouped.
 * discoverNodeInstallations gathers label and prefix pairs from version-manager folders, fixed
 * prefixes, the npm prefix variable, prefix lines in ~/.npmrc and the npm found on the search
 * path, in a fixed source order and with each prefix listed once. scanNodeGlobalPackages turns
 * those installations into one "Node.js" row with one group per installation, and it adds each
 * installation's bin folder to the caller's claim set. A FakeTool plays npm and records the
 * argument lists it received.
 */
#include "analysis/NodeInstallations.h"

#include "AnalysisTestSupport.h"
#include "support/ToolFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace sw {
namespace {

using namespace test;

// Reduces installations to their labels, keeping their order, so one list comparison can check
// both which installations were found and their sequence.
QStringList labels(const std::vector<NodeInstallation>& installations)
{
    QStringList list;
    for (const NodeInstallation& installation : installations)
        list.append(installation.label);
    return list;
}

class NodeInstallationsTest : public ::testing::Test {
protected:
    ToolTree tree;
    const QString home = tree.home();

    // An npm on the search path whose global folder is `root`.
    FakeTool activeNpm(const QString& bin, const QString& root)
    {
        // The fake npm answers only "root -g", printing the given global folder followed by a
        // newline.
        return FakeTool(tree, bin + QStringLiteral("/npm"),
                        {{.arguments = QStringList{QStringLiteral("root"), QStringLiteral("-g")},
                          .output = root.toUtf8() + "\n"}});
    }

    // Writes ~/.npmrc inside the fixture tree. Each test starts from a fresh tree, so no earlier
    // file interferes.
    void writeNpmrc(const QByteArray& contents) { tree.makeFileWithContents(home + QStringLiteral("/.npmrc"), contents); }
};

TEST_F(NodeInstallationsTest, EverySourceInOrderEachPrefixOnce)
{
    test::makeNodeInstallation(tree, home + QStringLiteral("/.nvm/versions/node/v20.1.0"));
    test::makeNodeInstallation(tree, home + QStringLiteral("/.nvm/versions/node/v9.0.0"));
    // A version folder without bin/node is not an installation, so v18.0.0 never appears.
    tree.makeDirectory(home + QStringLiteral("/.nvm/versions/node/v18.0.0")); // no bin/node
    test::makeNodeInstallation(tree, home + QStringLiteral("/.fnm/node-versions/v21.0.0/installation"));
    // The fnm path under Library links to ~/.fnm/node-versions. Its one installation is reported
    // once, with the ~/.fnm prefix, as installations[2] shows.
    tree.makeSymlink(home + QStringLiteral("/Library/Application Support/fnm/node-versions"),
                     home + QStringLiteral("/.fnm/node-versions"));
    test::makeNodeInstallation(tree, home + QStringLiteral("/.volta/tools/image/node/20.0.0"));
    test::makeNodeInstallation(tree, home + QStringLiteral("/.nodenv/versions/19.0.0"));
    test::makeNodeInstallation(tree, home + QStringLiteral("/n/n/versions/node/16.0.0"));
    test::makeNodeInstallation(tree, QStringLiteral("/usr/local/n/versions/node/15.0.0"));
    // Homebrew's and /usr/local's prefixes hold bin/node. The three npm prefixes made below hold
    // only lib/node_modules, and /opt/nomodules lacks even that.
    test::makeNodeInstallation(tree, QStringLiteral("/opt/homebrew"));
    test::makeNodeInstallation(tree, QStringLiteral("/usr/local"));
    tree.makeDirectory(QStringLiteral("/opt/npm-env/lib/node_modules"));
    tree.makeDirectory(home + QStringLiteral("/x/lib/node_modules"));
    tree.makeDirectory(QStringLiteral("/opt/pf/lib/node_modules"));
    tree.makeDirectory(QStringLiteral("/opt/nomodules"));
    // Only the prefix lines count. "prefix=" with an empty value and a bare "prefix" are passed
    // over, and /opt/nomodules is dropped for lacking lib/node_modules. The spaced line around
    // "/opt/pf" is expected to yield "npmrc /opt/pf" with the spaces trimmed.
    writeNpmrc("registry=https://registry.example/\n//registry.example/:_authToken=secret\nprefix=~/x\nprefix=\n"
               "prefix\n  prefixfoo = /opt/pf  \nprefix=/opt/nomodules\n");
    // The active npm is Homebrew's: it adds nothing new.
    const FakeTool npm = activeNpm(QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/opt/homebrew/lib/node_modules"));
    tree.useEnvironment({{QStringLiteral("NPM_CONFIG_PREFIX"), QStringLiteral("/opt/npm-env")}});

    const std::vector<NodeInstallation> installations = discoverNodeInstallations({QStringLiteral("/opt/homebrew/bin")});
    // The order is nvm, fnm, volta, nodenv, n, fixed prefixes, the environment prefix, then npmrc.
    // Within nvm, 20.1.0 comes before 9.0.0, so versions are ordered numerically and newest first,
    // not as text. Labels drop the leading "v".
    EXPECT_EQ(labels(installations),
              (QStringList{QStringLiteral("nvm 20.1.0"), QStringLiteral("nvm 9.0.0"), QStringLiteral("fnm 21.0.0"),
                           QStringLiteral("volta 20.0.0"), QStringLiteral("nodenv 19.0.0"), QStringLiteral("n 16.0.0"),
                           QStringLiteral("n 15.0.0"), QStringLiteral("Homebrew"), QStringLiteral("/usr/local"),
                           QStringLiteral("npm prefix (env)"), QStringLiteral("npmrc ~/x"),
                           QStringLiteral("npmrc /opt/pf")}));
    EXPECT_EQ(installations[2].prefix, home + QStringLiteral("/.fnm/node-versions/v21.0.0/installation"));
    // The label keeps "~/x", while the prefix is expanded to the home path.
    EXPECT_EQ(installations[10].prefix, home + QStringLiteral("/x"));
    // npm is asked for its global root exactly once.
    EXPECT_EQ(npm.calls(), (QList<QStringList>{{QStringLiteral("root"), QStringLiteral("-g")}}));
}

TEST_F(NodeInstallationsTest, NPrefixAndTheActiveNpm)
{
    test::makeNodeInstallation(tree, home + QStringLiteral("/n/n/versions/node/16.0.0"));
    // With N_PREFIX set, installations under that prefix are listed and the ~/n install made above
    // is not.
    test::makeNodeInstallation(tree, QStringLiteral("/opt/nprefix/n/versions/node/v14.0.0"));
    test::makeNodeInstallation(tree, QStringLiteral("/opt/active"));
    tree.makeSymlink(QStringLiteral("/opt/active-link"), QStringLiteral("/opt/active"));
    // The active npm reports its root through a link. It resolves to /opt/active and is labelled
    // "PATH (active)", which shows that links are resolved before prefixes are compared.
    const FakeTool npm = activeNpm(QStringLiteral("/opt/active/bin"), QStringLiteral("/opt/active-link/lib/node_modules"));
    tree.useEnvironment({{QStringLiteral("N_PREFIX"), QStringLiteral("/opt/nprefix")}});
    const std::vector<NodeInstallation> installations = discoverNodeInstallations({QStringLiteral("/opt/active/bin")});
    EXPECT_EQ(installations, (std::vector<NodeInstallation>{{QStringLiteral("n 14.0.0"),
                                                             QStringLiteral("/opt/nprefix/n/versions/node/v14.0.0")},
                                                            {QStringLiteral("PATH (active)"), QStringLiteral("/opt/active")}}));
}

TEST_F(NodeInstallationsTest, OnlyATildeFollowedByASlashStandsForTheHome)
{
    // npm expands "~/" in a prefix; a "~" alone is a relative name, not the home folder.
    tree.makeDirectory(home + QStringLiteral("/lib/node_modules"));
    // ~/lib/node_modules exists, so "prefix=~" would find a match if it were expanded. Its absence
    // from the result proves it is not.
    tree.makeDirectory(home + QStringLiteral("/x/lib/node_modules"));
    writeNpmrc("prefix=~\nprefix=~/x\n");
    const std::vector<NodeInstallation> installations = discoverNodeInstallations({});
    EXPECT_EQ(installations, (std::vector<NodeInstallation>{{QStringLiteral("npmrc ~/x"), home + QStringLiteral("/x")}}));
}

TEST_F(NodeInstallationsTest, OnlyARegularNpmrcOfSaneSizeIsRead)
{
    tree.makeDirectory(QStringLiteral("/opt/pf/lib/node_modules"));
    tree.makeFileWithContents(QStringLiteral("/etc/npmrc-real"), "prefix=/opt/pf\n");
    const QString npmrc = home + QStringLiteral("/.npmrc");
    struct Case {
        const char* what;
        std::function<void()> make;
        QStringList expected;
    };
    const Case cases[] = {
        {"a link to a regular file", [&] { tree.makeSymlink(npmrc, QStringLiteral("/etc/npmrc-real")); },
         {QStringLiteral("npmrc /opt/pf")}},
        // A named pipe would block the read forever.
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(tree.hostPath(npmrc).toUtf8().constData(), 0644), 0); }, {}},
        {"a folder", [&] { tree.makeDirectory(npmrc); }, {}},
        {"not UTF-8", [&] { writeNpmrc("prefix=/opt/pf\n\xff\n"); }, {}},
        {"larger than 64 MiB",
         [&] {
             writeNpmrc("prefix=/opt/pf\n");
             // Growing the file to one byte past 64 MiB crosses the size limit, which drops an
             // otherwise valid prefix line.
             QFile(tree.hostPath(npmrc)).resize(64 * 1024 * 1024 + 1);
         },
         {}},
    };
    for (const Case& c : cases) {
        // Both the file and the folder form of ~/.npmrc are removed before each case, so one
        // case's leftover cannot decide the next one's result.
        QFile::remove(tree.hostPath(npmrc));
        ::rmdir(tree.hostPath(npmrc).toUtf8().constData());
        c.make();
        EXPECT_EQ(labels(discoverNodeInstallations({})), c.expected) << c.what;
    }
}

TEST_F(NodeInstallationsTest, GroupsPerInstallationAndTheirClaims)
{
    // Homebrew gets two packages, one of them scoped. The other two installations get none, and
    // nvm's ".bin" folder is not counted as a package.
    test::makeNodeInstallation(tree, QStringLiteral("/opt/homebrew"), {{"typescript", 40000}, {"@scope/pkg", 9000}});
    test::makeNodeInstallation(tree, QStringLiteral("/usr/local"));
    test::makeNodeInstallation(tree, home + QStringLiteral("/.nvm/versions/node/v20.0.0"));
    tree.makeDirectory(home + QStringLiteral("/.nvm/versions/node/v20.0.0/lib/node_modules/.bin"));
    QSet<QString> claims{QStringLiteral("/already")};

    const std::optional<CategoryItem> top = scanNodeGlobalPackages({}, claims);
    ASSERT_TRUE(top);
    test::expectToolRowTemplate(*top);
    EXPECT_EQ(top->name, QStringLiteral("Node.js"));
    EXPECT_EQ(top->pathDescription, QStringLiteral("Node.js"));
    EXPECT_EQ(top->iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(top->iconColor, NamedColor::green);
    EXPECT_FALSE(top->finderPath);
    // Largest first; the two empty ones keep their discovery order.
    ASSERT_EQ(childNames(*top), (QStringList{QStringLiteral("Homebrew"), QStringLiteral("nvm 20.0.0"),
                                             QStringLiteral("/usr/local")}));

    const CategoryItem& brew = childNamed(*top, QStringLiteral("Homebrew"));
    // The path text is the label, two spaces, and the package count in parentheses.
    EXPECT_EQ(brew.pathDescription, QStringLiteral("Homebrew  (2)"));
    EXPECT_EQ(brew.iconColor, NamedColor::green);
    EXPECT_EQ(brew.finderPath, QStringLiteral("/opt/homebrew/lib/node_modules"));
    EXPECT_FALSE(brew.rule->note);
    ASSERT_EQ(childNames(brew), (QStringList{QStringLiteral("typescript"), QStringLiteral("@scope/pkg")}));
    // A scoped package's row carries the full "@scope/pkg" name, and its size and Finder path come
    // from its own folder.
    expectPackageRow(brew.children->at(1), QStringLiteral("@scope/pkg"),
                     allocatedSize(QStringLiteral("/opt/homebrew/lib/node_modules/@scope/pkg"), true),
                     QStringLiteral("/opt/homebrew/lib/node_modules/@scope/pkg"));

    // An installation with no packages still gets a group: zero bytes, an empty size text, no
    // children, and the note "No Global Packages".
    for (const char* label : {"/usr/local", "nvm 20.0.0"}) {
        const CategoryItem& bare = childNamed(*top, QString::fromUtf8(label));
        EXPECT_EQ(bare.pathDescription, QString::fromUtf8(label) + QStringLiteral("  (0)"));
        EXPECT_EQ(bare.sizeBytes, 0);
        EXPECT_EQ(bare.sizeString, QString());
        EXPECT_FALSE(bare.children);
        EXPECT_EQ(bare.rule->note, QStringLiteral("No Global Packages"));
        EXPECT_FALSE(bare.description);
    }
    EXPECT_EQ(childNamed(*top, QStringLiteral("/usr/local")).finderPath, QStringLiteral("/usr/local/lib/node_modules"));
    // Each installation adds its bin folder to the set, and the entry that was already there
    // stays.
    EXPECT_EQ(claims, (QSet<QString>{QStringLiteral("/already"), QStringLiteral("/opt/homebrew/bin"),
                                     QStringLiteral("/usr/local/bin"), home + QStringLiteral("/.nvm/versions/node/v20.0.0/bin")}));
}

TEST_F(NodeInstallationsTest, NoNodeNoRowNoClaims)
{
    // Without bin/node, Homebrew's packages folder does not make an installation.
    tree.makeDirectory(QStringLiteral("/opt/homebrew/lib/node_modules/typescript")); // no bin/node
    const FakeTool npm = activeNpm(QStringLiteral("/opt/bin"), QStringLiteral("/nowhere/lib/node_modules"));
    QSet<QString> claims{QStringLiteral("/already")};
    // The active npm's root does not exist, so there is no installation, no row, and the claim set
    // is left unchanged.
    EXPECT_FALSE(scanNodeGlobalPackages({QStringLiteral("/opt/bin")}, claims));
    EXPECT_EQ(claims, QSet<QString>{QStringLiteral("/already")});
}

} // namespace
} // namespace sw
