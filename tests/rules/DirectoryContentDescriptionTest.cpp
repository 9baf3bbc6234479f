/*
 * Tests how a folder's entries are scored into content kinds, how the kinds are ordered, the note
 * describeDirectoryContents builds ("owner · kind · kind"), and leftoverOwnerDisplayName. The free
 * tests feed names straight into classifyDirectoryEntry and sortDirectoryContentKinds. The fixture
 * tests build trees under the test home and read notes through logical paths, injecting listing
 * faults to show which failures are passed over and which give no note.
 */
#include "rules/DirectoryContentDescription.h"

#include "scan/Sizes.h"
#include "support/RulesFixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace sw {
namespace {

using test::RulesTest;

// The scores the entries give, one (name, depth) after the other.
DirectoryContentScores scoresOf(std::initializer_list<std::pair<const char*, int>> entries)
{
    // matched is shared across all entries, so a name met a second time, in any letter case, adds
    // nothing. The ignoring set holds lower-cased names, yet ".DS_Store" is still ignored, so
    // names are compared lower-cased.
    DirectoryContentMatches matched;
    DirectoryContentScores scores{};
    const QSet<QString> ignoring{QStringLiteral(".ds_store"), QStringLiteral(".localized")};
    for (const auto& [name, depth] : entries)
        classifyDirectoryEntry(QString::fromUtf8(name), depth, ignoring, matched, scores);
    return scores;
}

// Scores are an array indexed by the kind's underlying value.
int scoreOf(const DirectoryContentScores& scores, DirectoryContentKind kind)
{
    return scores[static_cast<std::size_t>(kind)];
}

// Worked numbers from the cases: Logs is worth 6, plus 3 at depth 1, 2 at depth 2 (crash.log gives
// 8) and 1 at depth 3 (telemetry gives 7), and nothing at depth 4 or deeper. Eight log files at 9
// each would make 72 but stop at 24. Suffix, word and fragment kinds each have their own base:
// settings 5, keysAndLicenses 12, browserBridge 10.
TEST(DirectoryContentScoresTest, EntriesScoreTheirKindsOncePerNameWithADepthBonusAndACap)
{
    using enum DirectoryContentKind;
    const struct {
        const char* what;
        DirectoryContentScores scores;
        DirectoryContentKind kind;
        int expected;
    } cases[] = {
        {"a direct entry gets a bonus of 3", scoresOf({{"Logs", 1}}), logs, 9},
        {"the folder's own name gets none", scoresOf({{"Logs", 4}}), logs, 6},
        {"deeper than 3 gets none", scoresOf({{"Logs", 5}}), logs, 6},
        {"a name met again counts once, at its first depth", scoresOf({{"cache", 1}, {"Cache", 3}}), cache, 9},
        {"eight distinct log files stop at 24", scoresOf({{"1.log", 1}, {"2.log", 1}, {"3.log", 1}, {"4.log", 1},
                                                          {"5.log", 1}, {"6.log", 1}, {"7.log", 1}, {"8.log", 1}}),
         logs, 24},
        {"one entry hits several kinds (word)", scoresOf({{"crash.log", 2}}), crashReports, 8},
        {"one entry hits several kinds (suffix)", scoresOf({{"crash.log", 2}}), logs, 8},
        {"suffixes", scoresOf({{"Developer ID.p12", 1}}), keysAndLicenses, 15},
        {"fragments", scoresOf({{"NativeMessagingHosts", 1}}), browserBridge, 13},
        {"fragments inside words", scoresOf({{"my_usage_statistics.db", 3}}), telemetry, 7},
        {"words, not parts of words", scoresOf({{"catalogue", 1}}), logs, 0},
        {"ignored names count for nothing", scoresOf({{".DS_Store", 1}}), settings, 0},
        {"settings by suffix", scoresOf({{"com.foo.plist", 1}}), settings, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scoreOf(c.scores, c.kind), c.expected) << c.what;
}

// A suffix counts only when it ends the name; fragments may sit anywhere and in any case; words
// are whole runs of letters and digits, so "log2" is no word but "log_2" holds one.
TEST(DirectoryContentScoresTest, WordsSuffixesAndFragmentsWhereverTheyStandInTheName)
{
    using enum DirectoryContentKind;
    // Every entry is a direct one (a bonus of 3).
    const struct {
        const char* name;
        DirectoryContentKind kind;
        int expected;
    } cases[] = {
        {"server.key.pem", keysAndLicenses, 15},    // the last of several suffixes
        {"notes.pem.bak", keysAndLicenses, 0},      // a suffix that does not end the name
        {".log", logs, 9},                          // the suffix alone
        {"archive.tar.LOG", logs, 9},               // in upper case
        {"x.sublime_session", userData, 11},        // a suffix with an underscore
        {"crashpad_handler", crashReports, 9},      // a fragment that starts the name
        {"libKSCrash", crashReports, 9},            // ... that ends it, in mixed case
        {"sentry-crashpad", crashReports, 9},       // two fragments of one kind count once
        {"mycrash-repor", crashReports, 0},         // a fragment cut short
        {"my-segment-events.json", telemetry, 9},   // a fragment with a hyphen
        {"log2", logs, 0},                          // a word is a whole run of letters and digits
        {"log_2", logs, 9},
        {"Café Logs", logs, 9},                     // words beside letters outside ASCII
        {"naïve-cache", cache, 9},
        {"\u212AEYCHAIN", keysAndLicenses, 15},     // a Kelvin sign lower-cases to "k"
        {"ＬＯＧＳ", logs, 0},                      // full-width letters are other letters
        {"....", logs, 0},
        {"", logs, 0},
    };
    // Each name is scored alone at depth 1, so a matching kind shows its base plus 3.
    for (const auto& c : cases)
        EXPECT_EQ(scoreOf(scoresOf({{c.name, 1}}), c.kind), c.expected) << c.name;
}

TEST(DirectoryContentScoresTest, KindsSortByScoreThenWeightAndKeepTheirOrderOtherwise)
{
    using enum DirectoryContentKind;
    // Logs and settings tie at 24, and the three kinds at 9 come in the order cache, updater,
    // crashReports.
    std::vector<ScoredDirectoryContentKind> kinds{{settings, 24}, {cache, 9}, {updater, 9}, {logs, 24},
                                                  {keysAndLicenses, 12}, {crashReports, 9}};
    // Higher scores first. At 24 logs goes before settings even though settings came first, which
    // is the weight deciding. The 9s keep their input order.
    sortDirectoryContentKinds(kinds);
    const std::vector<ScoredDirectoryContentKind> expected{{logs, 24}, {settings, 24}, {keysAndLicenses, 12},
                                                           {cache, 9}, {updater, 9}, {crashReports, 9}};
    EXPECT_EQ(kinds, expected);
}

class DirectoryContentDescriptionTest : public RulesTest {
protected:
    const QString support = QStringLiteral("~/Library/Application Support/");

    QString describe(const QString& path) const
    {
        // A failing description fails the test and yields an empty string, so the comparison that
        // follows fails too.
        const Result<QString> note = describeDirectoryContents(tree.logical(path));
        EXPECT_TRUE(note.ok()) << path.toStdString();
        return note.valueOr(QString());
    }
};

TEST_F(DirectoryContentDescriptionTest, WorkedExamples)
{
    // sync.log inside a Logs folder and a .plist file give the two kinds after the owner.
    tree.makeFile(support + QStringLiteral("FooSync/Logs/sync.log"), 10);
    tree.makeFile(support + QStringLiteral("FooSync/config.plist"), 10);
    tree.makeDirectory(QStringLiteral("~/Library/Containers/com.acme.notes/Data/Documents"));
    EXPECT_EQ(describe(support + QStringLiteral("FooSync")), QStringLiteral("FooSync · Logs · Settings"));
    EXPECT_EQ(describe(QStringLiteral("~/Library/Containers/com.acme.notes/Data")),
              QStringLiteral("Acme Notes · User Data"));
}

// A folder with no entries is "Empty". One whose entries score nothing is "App Data". When the
// owner equals the text, ignoring case ("App Data", "logs"), the owner is dropped. Widget's eight
// logs stop at 24, ahead of three plists and a cache folder.
TEST_F(DirectoryContentDescriptionTest, EmptyAppDataAndTheOwnerPrefix)
{
    const struct {
        const char* folder;
        std::vector<const char*> files;
        const char* expected;
    } cases[] = {
        {"Bare", {}, "Empty"},
        // Hidden entries, Finder bookkeeping and locks are content too: only a folder without
        // entries is empty.
        {"Quiet", {".DS_Store", ".localized", ".hidden.log", "Sync_LOCK"}, "Quiet · Logs"},
        {"Finder", {".DS_Store"}, "Finder · App Data"},
        {"Hidden", {".cache/blob"}, "Hidden · Cache"},
        {"Plain", {"readme.txt", ".hidden.log"}, "Plain · Logs"}, // hidden entries are sampled once one is visible
        {"Plainer", {"readme.txt"}, "Plainer · App Data"},
        {"App Data", {"readme.txt"}, "App Data"}, // the owner equals the text
        {"logs", {"sync.log"}, "Logs"},
        {"Widget",
         {"1.log", "2.log", "3.log", "4.log", "5.log", "6.log", "7.log", "8.log", "a.plist", "b.plist", "c.plist",
          "cache/x", "deep/er/analytics"},
         "Widget · Logs · Settings · Cache"},
    };
    for (const auto& c : cases) {
        const QString folder = support + QString::fromUtf8(c.folder);
        tree.makeDirectory(folder);
        for (const char* file : c.files)
            tree.makeFile(folder + QLatin1Char('/') + QString::fromUtf8(file), 1);
        EXPECT_EQ(describe(folder), QString::fromUtf8(c.expected)) << c.folder;
    }
}

TEST_F(DirectoryContentDescriptionTest, SamplesAtMostSixLevelsAnd256EntriesWithoutFollowingLinks)
{
    // sixth.log lies at depth 6 under Six and is seen; seventh.log lies at depth 7 under Seven and
    // is not.
    tree.makeFile(support + QStringLiteral("Six/a/b/c/d/e/sixth.log"), 1);
    tree.makeFile(support + QStringLiteral("Seven/a/b/c/d/e/f/seventh.log"), 1);
    tree.makeFile(QStringLiteral("/Elsewhere/linked.log"), 1);
    // Linked holds only a link to a folder with a log file; the link is not followed, so the note
    // falls back to App Data.
    tree.makeSymlink(support + QStringLiteral("Linked/elsewhere"), QStringLiteral("/Elsewhere"));
    // Crowded gets 256 empty fNNN files and Roomy 255. z.log then sorts after them all: the test
    // expects it to be entry 257 in Crowded, beyond the sample, and entry 256 in Roomy, within it.
    for (int index = 0; index < 256; ++index) {
        const QString name = QStringLiteral("f%1").arg(index, 3, 10, QLatin1Char('0'));
        tree.makeFile(support + QStringLiteral("Crowded/") + name, 0);
        if (index < 255)
            tree.makeFile(support + QStringLiteral("Roomy/") + name, 0);
    }
    tree.makeFile(support + QStringLiteral("Crowded/z.log"), 1);
    tree.makeFile(support + QStringLiteral("Roomy/z.log"), 1);
    EXPECT_EQ(describe(support + QStringLiteral("Six")), QStringLiteral("Six · Logs"));
    EXPECT_EQ(describe(support + QStringLiteral("Seven")), QStringLiteral("Seven · App Data"));
    EXPECT_EQ(describe(support + QStringLiteral("Linked")), QStringLiteral("Linked · App Data"));
    EXPECT_EQ(describe(support + QStringLiteral("Crowded")), QStringLiteral("Crowded · App Data"));
    EXPECT_EQ(describe(support + QStringLiteral("Roomy")), QStringLiteral("Roomy · Logs"));
}

// Whether the folder can be read whole is for the walk that measures it to tell (the sample sees a
// part only): a folder below that cannot be listed, for whatever reason, is passed over.
TEST_F(DirectoryContentDescriptionTest, FoldersBelowThatCannotBeListedArePassedOver)
{
    tree.makeFile(support + QStringLiteral("Mixed/locked/x.log"), 1);
    tree.makeFile(support + QStringLiteral("Mixed/open/settings.ini"), 1);
    // Whichever errno the locked folder fails with, its x.log is never seen and only settings.ini
    // in the open folder counts.
    for (const int error : {EACCES, EPERM, ENOENT, EIO}) {
        tree.fileSystem()->clearFaults();
        tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory,
                                         tree.logical(support + QStringLiteral("Mixed/locked")), error);
        const Result<QString> described = describeDirectoryContents(tree.logical(support + QStringLiteral("Mixed")));
        ASSERT_TRUE(described.ok()) << error;
        EXPECT_EQ(*described, QStringLiteral("Mixed · Settings")) << error;
    }

    // The folder itself is another matter: without its listing there is no note.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory,
                                     tree.logical(support + QStringLiteral("Mixed")), EACCES);
    const Result<QString> refused = describeDirectoryContents(tree.logical(support + QStringLiteral("Mixed")));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(isPermissionDenied(refused.error()));
    tree.fileSystem()->clearFaults();

    // A folder that does not exist gives the no-such-file read error, not an empty note.
    const Result<QString> missing = describeDirectoryContents(tree.logical(support + QStringLiteral("Missing")));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, CocoaError::fileReadNoSuchFile);
}

TEST_F(DirectoryContentDescriptionTest, OwnerNames)
{
    // Installs Notes Pro as com.pro.notes: identifiers equal to it, extending it (helper), behind
    // a team prefix, or a container's Data folder under it all resolve to "Notes Pro".
    installApplication(QStringLiteral("/Applications/Notes Pro.app"), QStringLiteral("com.pro.notes"));
    const QString home = tree.home();
    // name is the folder's own name and parent its place under the test home. Reverse-domain names
    // drop their first part and split on dots, hyphens and underscores into capitalized words
    // ("com.github.foo-bar" gives "Foo Bar"). A name ending in "helper", or one with a version, an
    // all-digit last part, only one part or a space, is kept as written. A generic "Data" walks up
    // to the container or account name, and a folder under Projects is prefixed with "Projects".
    const struct {
        const char* name;
        const char* parent;
        const char* expected;
    } cases[] = {
        {"FooSync", "/Library/Application Support", "FooSync"},
        {"Data", "/Library/Containers/com.acme.notes", "Acme Notes"},
        {"ABCDE12345.com.acme.notes", "/Library/Group Containers", "Notes"}, // the team prefix is the first part
        {"com.github.foo-bar", "/Library/Application Support", "Foo Bar"},
        {"org.acme.acme_tool", "/Library/Application Support", "Acme Acme Tool"},
        {"net.acme.acme", "/Library/Application Support", "Acme"},
        {"notes", "/Library/Application Support", "notes"},
        {"com.acme.helper", "/Library/Application Support", "com.acme.helper"},
        {"com.acme.Desktop", "/Projects", "Projects com.acme.Desktop"},
        {"Foo", "/Projects", "Projects Foo"},
        {"Foo", "/~backup", "Foo"},
        {"Data", "/Library/Application Support", "tester"}, // walking up reaches the account
        {"com.pro.notes", "/Library/Application Support", "Notes Pro"},
        {"com.pro.notes.helper", "/Library/Caches", "Notes Pro"},
        {"ABCDE12345.com.pro.notes", "/Library/Group Containers", "Notes Pro"},
        {"Data", "/Library/Containers/com.pro.notes", "Notes Pro"},
        // Names with a version are no identifiers: no owner is read from their numbers.
        {"Foo Editor 2.0", "/Library/Application Support", "Foo Editor 2.0"},
        {"Python 3.12", "/Library/Application Support", "Python 3.12"},
        {"com.acme.2", "/Library/Application Support", "com.acme.2"}, // the last part is all digits
        {"notes.", "/Library/Application Support", "notes."},         // one part only
        {"com.acme.tool2", "/Library/Application Support", "Acme Tool2"},
        {"com.acme. notes", "/Library/Application Support", "com.acme. notes"}, // a space inside
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        // The path is built from the test home so cases that walk upward reach the fixture's own
        // account folder.
        const QString path = home + QString::fromUtf8(c.parent) + QLatin1Char('/') + name;
        EXPECT_EQ(leftoverOwnerDisplayName(name, path), QString::fromUtf8(c.expected)) << c.name << " in " << c.parent;
    }
}

} // namespace
} // namespace sw
