/*
 * Tests the home-folder detail section: the lookup tables of excluded names, symbols and
 * descriptions, the listing of home entries and the paths they stand for, the building of one row
 * per entry, and the task body that reports a row and leaves a dispatch group. Each test first
 * builds a fake Mac tree and wraps it in a TreeContext, then calls the code under test. Sizes are
 * checked against the fixture's own allocation figures rather than fixed byte counts, so the
 * expectations follow whatever block rounding the tree applies.
 */
#include "analysis/HomeDirectorySection.h"

#include "AnalysisTestSupport.h"
#include "DetailSectionFixtures.h"
#include "platform/Text.h"
#include "support/MacTree.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sw {
namespace {

using namespace test;

// ---- The tables ----

TEST(HomeEntryTablesTest, SizesAndKeys)
{
    // The counts pin the tables. Adding or removing any entry must update the matching number
    // here.
    EXPECT_EQ(excludedHomeEntryNames().size(), 23);
    EXPECT_EQ(homeEntrySymbols().size(), 113);
    EXPECT_EQ(homeEntryDescriptions().size(), 113);
    QSet<QString> symbolKeys;
    for (auto it = homeEntrySymbols().constBegin(); it != homeEntrySymbols().constEnd(); ++it) {
        symbolKeys.insert(it.key());
        // Keys must already be lowercase under fullLowercase. The "POSTMAN" row case below shows
        // that lookups fold case, so a key stored with capitals could never match.
        EXPECT_EQ(fullLowercase(it.key()), it.key());
    }
    QSet<QString> descriptionKeys;
    for (auto it = homeEntryDescriptions().constBegin(); it != homeEntryDescriptions().constEnd(); ++it) {
        descriptionKeys.insert(it.key());
        EXPECT_EQ(fullLowercase(it.key()), it.key());
        EXPECT_FALSE(it.value().isEmpty());
    }
    // The two tables differ by exactly one key each way: ".konan" has a symbol but no description,
    // and ".flutter" has a description but no symbol. Any other mismatch fails one of these two
    // checks.
    EXPECT_EQ(QSet<QString>(symbolKeys).subtract(descriptionKeys), QSet<QString>{QStringLiteral(".konan")});
    EXPECT_EQ(QSet<QString>(descriptionKeys).subtract(symbolKeys), QSet<QString>{QStringLiteral(".flutter")});
    // Excluded names are also compared after folding case, so they too must be stored lowercase.
    for (const QString& name : excludedHomeEntryNames())
        EXPECT_EQ(fullLowercase(name), name);
}

// ---- Entry names and excluded roots ----

TEST(HomeDirectoryEntriesTest, StandardFoldersAndBookkeepingFormNoRow)
{
    // "ICLOUDSYNC" is uppercase, so exclusion folds case. "notes.txt" is made as a folder, but
    // only its name matters for the listing.
    MacTree tree;
    TreeContext context(tree);
    for (const char* name : {"Desktop", "Library", "Documents", ".DS_Store", ".Trash", ".zsh_sessions",
                             "iCloud Drive (Archive)", "ICLOUDSYNC", ".konan", "Projects", "notes.txt"})
        tree.makeDirectory(inHome(QString::fromUtf8(name)));
    // "Code" links to a folder that exists, while "Broken" dangles. Both are still listed by their
    // own names.
    tree.makeSymlink(inHome(QStringLiteral("Code")), QStringLiteral("/opt/code"));
    tree.makeDirectory(QStringLiteral("/opt/code"));
    tree.makeSymlink(inHome(QStringLiteral("Broken")), QStringLiteral("/opt/missing/target"));

    // Only the five non-excluded names remain. They are sorted in plain code-unit order, so a dot
    // name comes first and capitals come before lowercase.
    EXPECT_EQ(homeDirectoryEntryNames(), args({".konan", "Broken", "Code", "Projects", "notes.txt"}));
    // No existence test: the dangling link still stands for its target.
    EXPECT_EQ(homeDirectoryTopLevelPaths(),
              (QSet<QString>{inHome(QStringLiteral(".konan")), QStringLiteral("/opt/missing/target"), QStringLiteral("/opt/code"),
                             inHome(QStringLiteral("Projects")), inHome(QStringLiteral("notes.txt"))}));

    // When listing the home folder fails with EACCES, both functions return empty results instead
    // of reporting an error.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory, fixtureHome, EACCES);
    EXPECT_TRUE(homeDirectoryEntryNames().isEmpty());
    EXPECT_TRUE(homeDirectoryTopLevelPaths().isEmpty());
}

// ---- Rows ----

TEST(HomeDirectoryItemTest, SymbolsDescriptionsAndDefaults)
{
    MacTree tree;
    TreeContext context(tree);
    // A nullopt description means the row must carry no description at all, not an empty text.
    struct Case {
        const char* name;
        bool isFolder;
        const char* icon;
        NamedColor color;
        std::optional<QString> description;
    };
    // The defaults follow from these cases. An unknown hidden folder such as ".foo" gets
    // "folder.fill" in blue, a plain folder gets "folder" in blue, and an unknown file gets "doc"
    // in the secondary color.
    const Case cases[] = {
        {".konan", true, "hammer.fill", NamedColor::purple, std::nullopt},
        {".flutter", true, "folder.fill", NamedColor::blue, QStringLiteral("Flutter Config")},
        {".foo", true, "folder.fill", NamedColor::blue, std::nullopt},
        {"Projects", true, "folder", NamedColor::blue, std::nullopt},
        {"notes.txt", false, "doc", NamedColor::secondary, std::nullopt},
        {".zshrc", false, "terminal.fill", NamedColor::gray, QStringLiteral("zsh Config")},
        {"yarn.lock", false, "lock.fill", NamedColor::blue, QStringLiteral("Dependency Lock")},
        {"Postman", true, "paperplane.fill", NamedColor::orange, QStringLiteral("API Testing")},
        {"POSTMAN", true, "paperplane.fill", NamedColor::orange, QStringLiteral("API Testing")},
        {"Creative Cloud Files", true, "cloud.fill", NamedColor::red, QStringLiteral("Adobe Cloud Files")},
        {".cargo", true, "shippingbox.fill", NamedColor::orange, QStringLiteral("Rust Packages")},
        {".pyenv", true, "curlybraces", NamedColor::yellow, QStringLiteral("Python Version")},
        {"Empty", true, "folder", NamedColor::blue, std::nullopt},
        // A link to a folder is a folder.
        {"Code", true, "folder", NamedColor::blue, std::nullopt},
    };
    // Each folder case gets a 5000-byte "data" file inside it, and each file case is itself a
    // 5000-byte file. "Empty" stays an empty folder, and "Code" gets its content in the link
    // target.
    for (const Case& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        if (name == QLatin1String("Empty"))
            tree.makeDirectory(inHome(name));
        else if (name == QLatin1String("Code"))
            tree.makeFile(QStringLiteral("/opt/code/main.c"), 7000);
        else
            tree.makeFile(c.isFolder ? inHome(name) + QStringLiteral("/data") : inHome(name), 5000);
    }
    tree.makeSymlink(inHome(QStringLiteral("Code")), QStringLiteral("/opt/code"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromUtf8(c.name);
        // The row keeps the link's home path as finderPath and "~/name" as its path text, even
        // when the entry is a link.
        const std::optional<CategoryItem> row = makeHomeDirectoryItem(name);
        ASSERT_TRUE(row);
        test::expectToolRowTemplate(*row);
        EXPECT_EQ(row->name, name);
        EXPECT_EQ(row->pathDescription, QStringLiteral("~/") + name);
        EXPECT_EQ(row->iconName, QString::fromUtf8(c.icon));
        EXPECT_EQ(row->iconColor, c.color);
        EXPECT_EQ(row->description, c.description);
        EXPECT_EQ(row->finderPath, inHome(name));
        EXPECT_FALSE(row->children);
        // The expected size is whatever the fixture allocated. For example, ".cargo" must equal
        // allocatedBytes of ~/.cargo/data, and "Code" must equal the target's main.c, which shows
        // the link is followed for sizing.
        const qint64 expected = name == QLatin1String("Empty") ? 0
                                : name == QLatin1String("Code") ? tree.allocatedBytes(QStringLiteral("/opt/code/main.c"))
                                : c.isFolder                   ? tree.allocatedBytes(inHome(name) + QStringLiteral("/data"))
                                                               : tree.allocatedBytes(inHome(name));
        EXPECT_EQ(row->sizeBytes, expected);
    }
    // A zero-byte folder shows an empty size text rather than a zero.
    EXPECT_EQ(makeHomeDirectoryItem(QStringLiteral("Empty"))->sizeString, QString());
}

TEST(HomeDirectoryItemTest, MissingEntriesAndBreakdowns)
{
    MacTree tree;
    TreeContext context(tree);
    tree.makeSymlink(inHome(QStringLiteral("Broken")), QStringLiteral("/opt/missing"));
    // A dangling link and a name with no entry both produce no row.
    EXPECT_FALSE(makeHomeDirectoryItem(QStringLiteral("Broken")));
    EXPECT_FALSE(makeHomeDirectoryItem(QStringLiteral("gone")));

    // The fixture puts 9000 bytes under pkgs and 20000 under bin/python. The breakdown gives
    // "pkgs" its own size and "base" the remainder, which here equals python's allocation.
    tree.makeFile(inHome(QStringLiteral("miniconda3/pkgs/p")), 9000);
    tree.makeFile(inHome(QStringLiteral("miniconda3/bin/python")), 20000);
    const std::optional<CategoryItem> conda = makeHomeDirectoryItem(QStringLiteral("miniconda3"));
    ASSERT_TRUE(conda);
    EXPECT_EQ(conda->iconName, QStringLiteral("leaf.fill"));
    EXPECT_EQ(conda->description, QStringLiteral("Conda"));
    // The breakdown gets the entry's own size: what the cache leaves is the base.
    ASSERT_EQ(childNames(*conda), args({"base", "pkgs"}));
    EXPECT_EQ(conda->children->at(0).sizeBytes, tree.allocatedBytes(inHome(QStringLiteral("miniconda3/bin/python"))));
    // The top row itself still reports the whole folder's size, not the sum of the breakdown.
    EXPECT_EQ(conda->sizeBytes, itemBytes(inHome(QStringLiteral("miniconda3"))));

    // A file named like a breakdown folder is not broken down.
    tree.makeFile(inHome(QStringLiteral(".cache")), 10);
    // The same name given to a file yields a row with no children.
    EXPECT_FALSE(makeHomeDirectoryItem(QStringLiteral(".cache"))->children);
}

// ---- The task body ----

TEST(HomeDirectoryReportTest, LeavesTheGroupOnceWhateverHappens)
{
    MacTree tree;
    TreeContext context(tree);
    tree.makeFile(inHome(QStringLiteral(".zshrc")), 10);
    std::vector<FileSystemScanner::DetailSectionUpdate> updates;
    const DetailSectionUpdateHandler record = [&](FileSystemScanner::DetailSectionUpdate update) {
        updates.push_back(std::move(update));
    };
    DispatchGroup group;

    // The caller enters the group before each report, and every path must bring outstanding back
    // to zero.
    group.enter();
    reportHomeDirectoryEntry(QStringLiteral(".zshrc"), record, group);
    EXPECT_EQ(group.outstanding(), 0);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].section, FileSystemScanner::DetailSectionKind::homeDirectory);
    EXPECT_EQ(updates[0].child.name, QStringLiteral(".zshrc"));

    group.enter();
    // A missing entry sends no update, yet it still leaves the group.
    reportHomeDirectoryEntry(QStringLiteral("gone"), record, group);
    EXPECT_EQ(group.outstanding(), 0);
    EXPECT_EQ(updates.size(), 1u);

    // Entering twice leaves one count behind after a throwing receiver. A remaining count of one
    // proves that the function left the group once even though the exception propagated out of it.
    group.enter();
    group.enter();
    EXPECT_THROW(reportHomeDirectoryEntry(QStringLiteral(".zshrc"), [](FileSystemScanner::DetailSectionUpdate) {
        throw std::runtime_error("receiver failed");
    }, group),
                 std::runtime_error);
    EXPECT_EQ(group.outstanding(), 1);
    // Leaving the last count lets wait return instead of blocking the test.
    group.leave();
    group.wait();
}

} // namespace
} // namespace sw
