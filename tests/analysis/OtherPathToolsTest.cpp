/*
 * Tests scanOtherPathTools, which groups the programs in search folders that no other scanner has
 * claimed into one "Other PATH tools" row, with one group per folder ordered largest first. It
 * also tests abbreviatingWithTilde, which produces the groups' path texts. Programs are made in a
 * ToolTree whose home is /Users/a.
 */
#include "analysis/OtherPathTools.h"
#include "platform/Paths.h"

#include "AnalysisTestSupport.h"
#include "support/ToolFixtures.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

using namespace test;

TEST(OtherPathToolsTest, UnclaimedFoldersGroupedAndSorted)
{
    ToolTree tree(QStringLiteral("/Users/a"));
    test::makeProgram(tree, QStringLiteral("/Users/a/tool"), 5000);
    test::makeProgram(tree, QStringLiteral("/Users/a/bin/zz"), 100);
    test::makeProgram(tree, QStringLiteral("/Users/a/bin/aa"), 100);
    test::makeProgram(tree, QStringLiteral("/Users/a/bin/big"), 60000);
    test::makeProgram(tree, QStringLiteral("/Users/ab/bin/other"), 1);
    test::makeProgram(tree, QStringLiteral("/opt/claimed/x"), 1);
    // A file made with the last argument false does not count as a program, so /opt/plain, which
    // holds only that file, gets no group.
    test::makeProgram(tree, QStringLiteral("/opt/plain/readme"), 1, false);
    test::makeProgram(tree, QStringLiteral("/opt/real/y"), 1);
    test::makeProgram(tree, QStringLiteral("/opt/aliased/z"), 1);
    tree.makeSymlink(QStringLiteral("/opt/alias"), QStringLiteral("/opt/aliased"));
    // /opt/empty does not exist, and a missing search folder adds no group.
    const QStringList searchDirectories{
        QStringLiteral("/Users/a"),     QStringLiteral("/Users/a/bin"), QStringLiteral("/Users/ab/bin"),
        QStringLiteral("/opt/claimed"), QStringLiteral("/opt/plain"),   QStringLiteral("/opt/real"),
        QStringLiteral("/opt/aliased"), QStringLiteral("/opt/empty"),
    };
    // Claims are compared as texts: a link or a trailing "/" does not hide a folder.
    const QSet<QString> claims{QStringLiteral("/opt/claimed"), QStringLiteral("/opt/real/"), QStringLiteral("/opt/alias"),
                               QStringLiteral("/elsewhere")};

    const std::optional<CategoryItem> top = scanOtherPathTools(searchDirectories, claims);
    ASSERT_TRUE(top);
    test::expectToolRowTemplate(*top);
    EXPECT_EQ(top->name, QStringLiteral("Other PATH tools"));
    EXPECT_EQ(top->pathDescription, QStringLiteral("Other PATH tools"));
    EXPECT_EQ(top->iconName, QStringLiteral("folder.fill"));
    EXPECT_EQ(top->iconColor, NamedColor::blue);
    EXPECT_FALSE(top->finderPath);
    // Largest first; the three one-block folders keep their search order.
    ASSERT_EQ(childNames(*top), (QStringList{QStringLiteral("/Users/a/bin"), QStringLiteral("/Users/a"),
                                             QStringLiteral("/Users/ab/bin"), QStringLiteral("/opt/real"),
                                             QStringLiteral("/opt/aliased")}));
    const struct {
        const char* folder;
        const char* shown;
    } groups[] = {{"/Users/a/bin", "~/bin"}, {"/Users/a", "~"}, {"/Users/ab/bin", "/Users/ab/bin"}};
    for (const auto& expected : groups) {
        const CategoryItem& group = childNamed(*top, QString::fromUtf8(expected.folder));
        EXPECT_EQ(group.pathDescription, QString::fromUtf8(expected.shown));
        EXPECT_EQ(group.iconName, QStringLiteral("folder.fill"));
        EXPECT_EQ(group.iconColor, NamedColor::blue);
        EXPECT_EQ(group.finderPath, QString::fromUtf8(expected.folder));
    }
    const CategoryItem& bin = childNamed(*top, QStringLiteral("/Users/a/bin"));
    // Within a group, programs are ordered largest first. The equal-sized aa and zz come out in
    // name order.
    ASSERT_EQ(childNames(bin), (QStringList{QStringLiteral("big"), QStringLiteral("aa"), QStringLiteral("zz")}));
    expectPackageRow(bin.children->at(0), QStringLiteral("big"), fileBytes(QStringLiteral("/Users/a/bin/big")),
                     QStringLiteral("/Users/a/bin/big"));
    // A folder among the programs is listed as one, with its own entry's size.
    const CategoryItem& home = childNamed(*top, QStringLiteral("/Users/a"));
    EXPECT_EQ(childNames(home), (QStringList{QStringLiteral("tool"), QStringLiteral("bin")}));
    // The group size is the sum of its rows: the tool file plus the bin folder's own entry, not
    // that folder's content.
    EXPECT_EQ(home.sizeBytes, fileBytes(QStringLiteral("/Users/a/tool")) + fileBytes(QStringLiteral("/Users/a/bin")));
}

TEST(OtherPathToolsTest, AbsentWithoutPrograms)
{
    ToolTree tree;
    test::makeProgram(tree, QStringLiteral("/opt/plain/readme"), 1, false);
    test::makeProgram(tree, QStringLiteral("/opt/claimed/tool"), 1);
    // Non-programs and claimed folders alike produce no group. With no groups left there is no
    // row, and an empty search list gives the same result.
    EXPECT_FALSE(scanOtherPathTools({QStringLiteral("/opt/plain"), QStringLiteral("/opt/claimed")},
                                    {QStringLiteral("/opt/claimed")}));
    EXPECT_FALSE(scanOtherPathTools({}, {}));
}

TEST(AbbreviatingHomeTest, OnlyTheHomeFolderAndBelowGetATilde)
{
    const QString home = QStringLiteral("/Users/a");
    // Only the home folder itself or a path below it after a "/" is shortened. "/Users/ab" and the
    // parent "/Users" are left as they are.
    EXPECT_EQ(abbreviatingWithTilde(QStringLiteral("/Users/a"), home), QStringLiteral("~"));
    EXPECT_EQ(abbreviatingWithTilde(QStringLiteral("/Users/a/bin"), home), QStringLiteral("~/bin"));
    EXPECT_EQ(abbreviatingWithTilde(QStringLiteral("/Users/ab/bin"), home), QStringLiteral("/Users/ab/bin"));
    EXPECT_EQ(abbreviatingWithTilde(QStringLiteral("/Users"), home), QStringLiteral("/Users"));
}

} // namespace
} // namespace sw
