/*
 * Tests the Deep Analysis loader in four parts. First, pruneExcludedItems and reportInstalledTool
 * on hand-built row trees. Second, the task bodies that run one tool scanner inside a dispatch
 * group. Third, whole loads through scanDetailSections over fake trees with fake tools and login
 * shells. Fourth, a barrier check that the tool-running scanners overlap in time. Row trees are
 * compared through their shape text, and a Recorder collects each delivered update with the thread
 * it arrived on.
 */
#include "analysis/DeepAnalysisLoader.h"

#include "AnalysisTestSupport.h"
#include "DetailSectionFixtures.h"
#include "analysis/ToolRows.h"
#include "analysis/ToolSearch.h"
#include "ownership/InstalledToolIndex.h"
#include "support/ToolFixtures.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <iterator>

#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <thread>

namespace sw {
namespace {

using namespace test;
using Kind = FileSystemScanner::DetailSectionKind;

// ---- Pruning ----

CategoryItem leaf(const char* name, qint64 size, std::optional<QString> finderPath)
{
    // The name doubles as the path text, so shapes and failure messages show one name. The finder
    // path is what the cases below place inside or outside the excluded roots.
    return makeToolRow({.name = QString::fromUtf8(name), .pathDescription = QString::fromUtf8(name), .sizeBytes = size,
                        .finderPath = std::move(finderPath)});
}

// The default size 999999 matches no sum of the children used here, so a shape showing the
// children's sum proves the parent was re-summed. For example, "whole" with children of 10 and 20
// comes out as whole:30.
CategoryItem parent(const char* name, std::optional<QString> finderPath, std::vector<CategoryItem> children,
                    qint64 size = 999999)
{
    CategoryItem row = leaf(name, size, std::move(finderPath));
    row.children = std::move(children);
    return row;
}

// The rows as "name:size{children}" texts, to compare whole trees at a glance.
QString shape(const CategoryItem& row)
{
    // A row with no child list prints as name:size, and a row with an empty list as name:size{},
    // so the two cases stay apart. Children are joined with commas in their order.
    QString text = row.name + QLatin1Char(':') + QString::number(row.sizeBytes);
    if (!row.children)
        return text;
    QStringList children;
    for (const CategoryItem& child : *row.children)
        children.append(shape(child));
    return text + QLatin1Char('{') + children.join(QLatin1Char(',')) + QLatin1Char('}');
}

QStringList shapes(const std::vector<CategoryItem>& rows)
{
    QStringList list;
    for (const CategoryItem& row : rows)
        list.append(shape(row));
    return list;
}

// Every surviving row keeps its id, and a parent's size text is its size's.
void expectKeptIdentity(const CategoryItem& pruned, const QHash<QString, QUuid>& ids)
{
    // Ids are looked up by name, so names must be unique within a case. A name missing from the
    // map yields a null QUuid and fails the check.
    EXPECT_EQ(pruned.id, ids.value(pruned.name)) << pruned.name.toStdString();
    EXPECT_EQ(pruned.sizeString, rowSizeString(pruned.sizeBytes));
    if (pruned.children)
        for (const CategoryItem& child : *pruned.children)
            expectKeptIdentity(child, ids);
}

void collectIds(const CategoryItem& row, QHash<QString, QUuid>& ids)
{
    // A later row with the same name overwrites the earlier id.
    ids.insert(row.name, row.id);
    if (row.children)
        for (const CategoryItem& child : *row.children)
            collectIds(child, ids);
}

TEST(PruneExcludedItemsTest, CasesTable)
{
    MacTree tree;
    TreeContext context(tree);
    tree.makeDirectory(inHome(QStringLiteral(".cargo/bin")));
    // /opt/cargo-link points into the excluded .cargo folder. It serves the case of a path that
    // reaches a root only through a link.
    tree.makeSymlink(QStringLiteral("/opt/cargo-link"), inHome(QStringLiteral(".cargo/bin")));
    const QSet<QString> roots{inHome(QStringLiteral(".cargo")), inHome(QStringLiteral(".pyenv"))};
    struct Case {
        const char* title;
        std::vector<CategoryItem> rows;
        QStringList kept;
    };
    const Case cases[] = {
        {"a tool installed inside a home entry is pruned whole",
         {parent("Cargo", inHome(QStringLiteral(".cargo/bin")), {leaf("rg", 5, inHome(QStringLiteral(".cargo/bin")))})},
         {}},
        {"a group keeping two of three children is re-summed",
         {parent("top", std::nullopt,
                 {parent("g", QStringLiteral("/opt/g"),
                         {leaf("a", 100, QStringLiteral("/opt/g/a")), leaf("b", 200, inHome(QStringLiteral(".cargo/x"))),
                          leaf("c", 300000, QStringLiteral("/opt/g/c"))})})},
         {"top:300100{g:300100{a:100,c:300000}}"}},
        {"a group outside home whose children all lie inside is dropped",
         {parent("g", QStringLiteral("/opt/h"),
                 {leaf("a", 1, inHome(QStringLiteral(".cargo/a"))), leaf("b", 2, inHome(QStringLiteral(".pyenv/b")))}),
          leaf("next", 7, QStringLiteral("/opt/next"))},
         {"next:7"}},
        {"a top row without path whose groups all lie inside home is dropped",
         {parent("top", std::nullopt,
                 {parent("g1", inHome(QStringLiteral(".cargo")), {leaf("a", 1, QStringLiteral("/opt/a"))}),
                  parent("g2", std::nullopt, {leaf("b", 1, inHome(QStringLiteral(".pyenv/versions")))})})},
         {}},
        {"a path through a link into an excluded entry is dropped",
         {leaf("linked", 1, QStringLiteral("/opt/cargo-link/rg"))},
         {}},
        {"a path equal to a root is dropped, a sibling sharing its first letters is kept",
         {leaf("equal", 1, inHome(QStringLiteral(".cargo"))), leaf("sibling", 2, inHome(QStringLiteral(".cargo2/bin"))),
          leaf("prefix", 3, inHome(QStringLiteral(".pyenv-old")))},
         {"sibling:2", "prefix:3"}},
        {"leaves without path and rows with an empty child list stay as they are",
         {leaf("bare", 4, std::nullopt), parent("empty", QStringLiteral("/opt/e"), {}, 12)},
         {"bare:4", "empty:12{}"}},
        {"a parent is re-summed even when nothing below it was removed",
         {parent("whole", QStringLiteral("/opt/w"), {leaf("x", 10, std::nullopt), leaf("y", 20, QStringLiteral("/opt/w/y"))})},
         {"whole:30{x:10,y:20}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Each case compares the kept shapes. It then checks that every kept row, at any depth,
        // still carries the id it had in the input.
        const std::vector<CategoryItem> kept = pruneExcludedItems(c.rows, roots);
        EXPECT_EQ(shapes(kept), c.kept);
        QHash<QString, QUuid> ids;
        for (const CategoryItem& row : c.rows)
            collectIds(row, ids);
        for (const CategoryItem& row : kept)
            expectKeptIdentity(row, ids);
    }
    // With no roots nothing is pruned.
    EXPECT_EQ(shapes(pruneExcludedItems(cases[0].rows, {})), args({"Cargo:5{rg:5}"}));
}

TEST(ReportInstalledToolTest, SendsOnlySurvivors)
{
    MacTree tree;
    TreeContext context(tree);
    std::vector<FileSystemScanner::DetailSectionUpdate> updates;
    const DetailSectionUpdateHandler record = [&](FileSystemScanner::DetailSectionUpdate update) {
        updates.push_back(std::move(update));
    };
    const QSet<QString> roots{inHome(QStringLiteral(".cargo"))};
    // An absent row and a row whose path lies under .cargo both send no update.
    reportInstalledTool(std::nullopt, roots, record);
    reportInstalledTool(leaf("Cargo", 1, inHome(QStringLiteral(".cargo/bin"))), roots, record);
    EXPECT_TRUE(updates.empty());
    // Go keeps gopls and loses mine, which lies under .cargo. It arrives once, in the
    // installedTools section, with size 5, the sum of what is left.
    reportInstalledTool(parent("Go", QStringLiteral("/opt/go/bin"), {leaf("gopls", 5, QStringLiteral("/opt/go/bin/gopls")),
                                                                      leaf("mine", 5, inHome(QStringLiteral(".cargo/m")))}),
                        roots, record);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].section, Kind::installedTools);
    EXPECT_EQ(shape(updates[0].child), QStringLiteral("Go:5{gopls:5}"));
}

// ---- Task bodies ----

TEST(ToolScanTaskTest, ClaimsMergedWithOrWithoutRowAndTheGroupLeftOnce)
{
    // Each run helper is entered once beforehand and must leave the group once, so outstanding()
    // is back to 0. The claims start with /a and gain what each scanner reports.
    DispatchGroup group;
    const ClaimedDirectories claimed(QSet<QString>{QStringLiteral("/a")});
    std::vector<std::optional<CategoryItem>> reported;
    const InstalledToolReport report = [&](const std::optional<CategoryItem>& row) { reported.push_back(row); };
    const QStringList search{QStringLiteral("/s")};
    // The limits the loader was given reach every scanner.
    const ToolCommandLimits limits{std::chrono::milliseconds(1234), 77};
    std::vector<ToolCommandLimits> handedOn;
    const auto record = [&](const ToolCommandLimits& given) { handedOn.push_back(given); };

    group.enter();
    runClaimingToolScan(group, search, limits, claimed, report,
                        [&](const QStringList& dirs, const ToolCommandLimits& given) {
                            record(given);
                            // dirs.first() is /s, so this scanner claims /s/claimed while
                            // returning no row.
                            return ClaimingToolScan{std::nullopt, {dirs.first() + QStringLiteral("/claimed")}};
                        });
    group.enter();
    runInoutClaimingToolScan(group, search, limits, claimed, report,
                             [&](const QStringList&, QSet<QString>& claims, const ToolCommandLimits& given) {
                                 record(given);
                                 claims.insert(QStringLiteral("/inout"));
                                 return std::optional<CategoryItem>(leaf("row", 1, std::nullopt));
                             });
    group.enter();
    runToolScan(group, search, limits, report, [&](const QStringList&, const ToolCommandLimits& given) {
        record(given);
        return std::optional<CategoryItem>();
    });
    EXPECT_EQ(group.outstanding(), 0);
    EXPECT_EQ(claimed.value(), (QSet<QString>{QStringLiteral("/a"), QStringLiteral("/s/claimed"), QStringLiteral("/inout")}));
    ASSERT_EQ(reported.size(), 3u);
    // The first scanner reported no row and the second did. The third also returned none, which
    // only the count covers.
    EXPECT_FALSE(reported[0]);
    EXPECT_TRUE(reported[1]);
    ASSERT_EQ(handedOn.size(), 3u);
    // Every scanner received the loader's limits unchanged: 1234 ms and 77 output bytes.
    for (const ToolCommandLimits& given : handedOn) {
        EXPECT_EQ(given.timeout, limits.timeout);
        EXPECT_EQ(given.maxOutputBytes, limits.maxOutputBytes);
    }

    // A scanner that throws still leaves the group, and the exception passes on.
    group.enter();
    EXPECT_THROW(runClaimingToolScan(group, search, limits, claimed, report,
                                     [](const QStringList&, const ToolCommandLimits&) -> ClaimingToolScan {
                                         throw std::runtime_error("scan");
                                     }),
                 std::runtime_error);
    group.enter();
    EXPECT_THROW(runInoutClaimingToolScan(
                     group, search, limits, claimed, report,
                     [](const QStringList&, QSet<QString>&, const ToolCommandLimits&) -> std::optional<CategoryItem> {
                         throw std::runtime_error("scan");
                     }),
                 std::runtime_error);
    group.enter();
    EXPECT_THROW(runToolScan(group, search, limits, report,
                             [](const QStringList&, const ToolCommandLimits&) -> std::optional<CategoryItem> {
                                 throw std::runtime_error("scan");
                             }),
                 std::runtime_error);
    EXPECT_EQ(group.outstanding(), 0);
    group.wait();
}

// ---- Whole loads ----

// What a load delivered, in order, and from which threads.
class Recorder {
public:
    // Updates may arrive from several threads, so each append takes the lock. The thread id stored
    // beside each update lets a test check where the last one came from.
    DetailSectionUpdateHandler handler()
    {
        return [this](FileSystemScanner::DetailSectionUpdate update) {
            std::lock_guard guard(m_lock);
            m_updates.push_back(std::move(update));
            m_threads.push_back(std::this_thread::get_id());
        };
    }

    // Returns a copy taken under the lock, so the caller reads a snapshot.
    std::vector<FileSystemScanner::DetailSectionUpdate> updates() const
    {
        std::lock_guard guard(m_lock);
        return m_updates;
    }
    std::thread::id lastThread() const
    {
        std::lock_guard guard(m_lock);
        return m_threads.back();
    }

private:
    mutable std::mutex m_lock;
    std::vector<FileSystemScanner::DetailSectionUpdate> m_updates;
    std::vector<std::thread::id> m_threads;
};

QStringList namesOf(const std::vector<FileSystemScanner::DetailSectionUpdate>& updates, Kind section)
{
    // Keeps delivery order, which the installedTools checks compare directly.
    QStringList names;
    for (const auto& update : updates)
        if (update.section == section)
            names.append(update.child.name);
    return names;
}

// A tree whose login shell prints `path` as its PATH.
void useLoginShellPath(ToolTree& tree, const QByteArray& path)
{
    // The fake shell answers only -ilc with echo $PATH, printing the given text plus a newline.
    // SHELL in the tree's environment points the loader at it.
    const FakeTool shell(tree, QStringLiteral("/opt/shell/sh"), {answer({"-ilc", "echo $PATH"}, path + "\n")});
    tree.useEnvironment({{QStringLiteral("SHELL"), shell.path()}});
}

TEST(DeepAnalysisLoadTest, EveryRowOnceToolsInHomePrunedClaimsHonouredOtherPathToolsLast)
{
    ToolTree tree;
    QStringList entries;
    for (int i = 0; i < 40; ++i) {
        // These are forty home entries, entry-00 to entry-39, padded so entry-07 sorts before
        // entry-10. Each holds a data file of 100 × i bytes.
        entries.append(QStringLiteral("entry-%1").arg(i, 2, 10, QLatin1Char('0')));
        tree.makeFile(inHome(entries.last()) + QStringLiteral("/data"), 100 * i);
    }
    // Desktop/x is created, but Desktop is not in entries, so the check below expects no home row
    // for it.
    tree.makeFile(inHome(QStringLiteral("Desktop/x")), 10);
    // Cargo lives in the home folder: its tree shows as the ".cargo" entry only.
    const FakeTool cargo(tree, inHome(QStringLiteral(".cargo/bin/cargo")), {answer({"install", "--list"}, "ripgrep v14.0.0:\n    rg\n")});
    test::makeProgram(tree, inHome(QStringLiteral(".cargo/bin/rg")), 3000);
    entries.append(QStringLiteral(".cargo"));
    // A user Python without packages still claims its bin folder.
    tree.makeDirectory(inHome(QStringLiteral("Library/Python/3.9/lib/python/site-packages")));
    test::makeProgram(tree, inHome(QStringLiteral("Library/Python/3.9/bin/pyprog")), 3000);
    test::makeGemFolder(tree, QStringLiteral("/opt/gems"), {{"rake-13.0", 2000}});
    const FakeTool gem(tree, QStringLiteral("/opt/tools/bin/gem"), {answer({"environment"}, "  - GEM PATHS:\n     - /opt/gems\n")});
    test::makeProgram(tree, QStringLiteral("/opt/other/bin/tool"), 3000);
    // The login shell's PATH names the two home bin folders with ~.
    useLoginShellPath(tree, "/opt/tools/bin:/opt/other/bin:~/.cargo/bin:~/Library/Python/3.9/bin");

    Recorder recorder;
    scanDetailSections(recorder.handler());
    const auto updates = recorder.updates();
    QStringList homeRows = namesOf(updates, Kind::homeDirectory);
    // Both lists are sorted, so the check does not depend on the order the home rows arrive in.
    homeRows.sort();
    entries.sort();
    EXPECT_EQ(homeRows, entries);
    // Cargo's row is pruned as lying in home and the user Python has no packages. So only Ruby
    // Gems and Other PATH tools reach installedTools, in that order.
    EXPECT_EQ(namesOf(updates, Kind::installedTools), args({"Ruby Gems", "Other PATH tools"}));
    // cargo still ran exactly once; its row is dropped only after the scan.
    EXPECT_EQ(cargo.calls().size(), 1);
    ASSERT_FALSE(updates.empty());
    // Other PATH tools must be the very last update, delivered on the thread that called
    // scanDetailSections.
    const CategoryItem& other = updates.back().child;
    EXPECT_EQ(other.name, QStringLiteral("Other PATH tools"));
    EXPECT_EQ(recorder.lastThread(), std::this_thread::get_id());
    // Its folders leave out both home bin folders, keeping only the two /opt bins.
    QStringList folders = childNames(other);
    folders.sort();
    EXPECT_EQ(folders, args({"/opt/other/bin", "/opt/tools/bin"}));
}

TEST(DeepAnalysisLoadTest, ProgramsOfAnotherSystemNeverRun)
{
    // Package managers and a login shell inside the tree, each noting in the tree that it ran.
    const QStringList programs = args({"/opt/tools/bin/brew", "/opt/tools/bin/npm", "/opt/tools/bin/gem",
                                       "/opt/tools/bin/cargo", "/opt/tools/bin/python3", "/opt/shell/sh"});
    // pipx is found, never run (it would write a log file into its home).
    const QString pipx = QStringLiteral("/opt/tools/bin/pipx");
    // The same tree is built twice. With programs off none may run; with them on every one must
    // run, which shows the first check can fail.
    for (const bool mayRun : {false, true}) {
        SCOPED_TRACE(mayRun ? "programs inside the tree may run" : "a tree of another system");
        ToolTree tree(fixtureHome, mayRun);
        tree.makeDirectory(QStringLiteral("/tmp"));
        // Every script appends its own path ($0) to this file and prints /opt/tools/bin, so a
        // shell answer would name the same folder either way.
        const QByteArray started = tree.hostPath(QStringLiteral("/tmp/started")).toUtf8();
        for (const QString& program : programs + QStringList{pipx})
            writeScript(tree, program, "echo \"$0\" >> '" + started + "'\necho /opt/tools/bin\n");
        // The tree's own PATH is read from its files; this machine's PATH names none of its folders.
        tree.makeFileWithContents(QStringLiteral("/etc/paths"), "/opt/tools/bin\n");
        test::makeProgram(tree, QStringLiteral("/host/bin/hosttool"));
        tree.useEnvironment({{QStringLiteral("SHELL"), QStringLiteral("/opt/shell/sh")},
                             {QStringLiteral("PATH"), QStringLiteral("/host/bin")}});

        Recorder recorder;
        scanDetailSections(recorder.handler());
        // These hold in both modes, and /host/bin from this machine's PATH never appears.
        EXPECT_EQ(toolSearchDirectories(), QStringList{QStringLiteral("/opt/tools/bin")});
        EXPECT_EQ(loginShellSearchPath(), QStringList{QStringLiteral("/opt/tools/bin")});

        QFile record(QString::fromUtf8(started));
        if (!mayRun) {
            EXPECT_FALSE(installedToolSearchDirectories(loginShellSearchPath()).contains(QStringLiteral("/host/bin")));
            // On failure the message shows which programs wrote into the file.
            EXPECT_FALSE(record.exists()) << "started: " << (record.open(QIODevice::ReadOnly) ? record.readAll().toStdString() : "");
            continue;
        }
        // The same tree with the setting on: every one of them runs, so the check above can fail.
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        const QString ran = QString::fromUtf8(record.readAll());
        for (const QString& program : programs)
            EXPECT_TRUE(ran.contains(program)) << program.toStdString();
        EXPECT_FALSE(ran.contains(pipx));
    }
}

// A tree of another system (programs off): its PATH comes from its /etc/paths and /etc/paths.d,
// never from this machine's environment, and the folders a package manager owns by its layout are
// no "Other PATH tools" even though no package manager ran to claim them.
TEST(DeepAnalysisLoadTest, AnotherSystemsPathComesFromItsFilesAndItsManagersOwnTheirFolders)
{
    ToolTree tree(fixtureHome, false);
    tree.makeFileWithContents(QStringLiteral("/etc/paths"), "/opt/homebrew/bin\n/usr/local/bin\n/usr/bin\n/bin\n");
    tree.makeFileWithContents(QStringLiteral("/etc/paths.d/20-extra"), "/opt/extra/bin\n");
    tree.makeFileWithContents(QStringLiteral("/etc/paths.d/10-ports"), "/opt/local/bin\n");
    for (const char* program : {"/opt/homebrew/bin/brew", "/opt/homebrew/bin/wget", "/opt/local/bin/port",
                                "/opt/extra/bin/extra", "/usr/local/bin/handmade", "/usr/bin/ls", "/host/bin/hosttool"})
        test::makeProgram(tree, QString::fromUtf8(program), 1000);
    tree.useEnvironment({{QStringLiteral("PATH"), QStringLiteral("/host/bin:/opt/extra/bin")}});

    // The search keeps the /etc/paths order, then the paths.d files in name order. 10-ports's
    // folder comes before 20-extra's though 20-extra was written first. /usr/bin and /bin are left
    // out, and the environment's /host/bin never appears.
    EXPECT_EQ(toolSearchDirectories(), args({"/opt/homebrew/bin", "/usr/local/bin", "/opt/local/bin", "/opt/extra/bin"}));
    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList otherFolders;
    };
    // The cases share one tree and run in order, so a case's change stays in place for every case
    // after it.
    const Case cases[] = {
        {"Apple silicon Homebrew and MacPorts", [] {}, args({"/opt/extra/bin", "/usr/local/bin"})},
        // Homebrew on an Intel Mac owns the folder it links its programs into.
        {"Intel Homebrew", [&] { tree.makeDirectory(QStringLiteral("/usr/local/Homebrew/bin")); },
         args({"/opt/extra/bin"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        Recorder recorder;
        scanDetailSections(recorder.handler());
        const auto updates = recorder.updates();
        ASSERT_EQ(namesOf(updates, Kind::installedTools), args({"Other PATH tools"}));
        QStringList folders = childNames(updates.back().child);
        folders.sort();
        // At first /opt/homebrew/bin and /opt/local/bin count as owned, leaving /opt/extra/bin and
        // /usr/local/bin. Once /usr/local/Homebrew/bin exists, /usr/local/bin is owned too.
        EXPECT_EQ(folders, c.otherFolders);
    }
}

// On a Linux system the distribution's package managers live in /usr/bin and /bin: they are
// found there, while those folders stay out of "Other PATH tools". A macOS-shaped tree keeps its
// system folders out of the search.
TEST(DeepAnalysisLoadTest, ALinuxSystemsPackageManagersAreFoundInItsOwnFolders)
{
    for (const bool onLinux : {true, false}) {
        SCOPED_TRACE(onLinux ? "a Linux system" : "a macOS-shaped tree");
        ToolTree tree;
        // Only the Linux round gets an os-release file. With it, gem in /usr/bin is run and Ruby
        // Gems appears.
        if (onLinux)
            tree.makeFileWithContents(QStringLiteral("/etc/os-release"), "ID=debian\n");
        test::makeGemFolder(tree, QStringLiteral("/var/lib/gems/3.1.0"), {{"rake-13.0", 2000}});
        const FakeTool gem(tree, QStringLiteral("/usr/bin/gem"),
                           {answer({"environment"}, "  - GEM PATHS:\n     - /var/lib/gems/3.1.0\n")});
        test::makeProgram(tree, QStringLiteral("/usr/bin/ls"), 3000);
        test::makeProgram(tree, QStringLiteral("/usr/local/bin/handmade"), 3000);
        // /bin links to usr/bin through a relative target, so both PATH entries lead to the same
        // folder.
        tree.makeSymlink(QStringLiteral("/bin"), QStringLiteral("usr/bin"));
        useLoginShellPath(tree, "/usr/local/bin:/usr/bin:/bin");

        Recorder recorder;
        scanDetailSections(recorder.handler());
        const auto updates = recorder.updates();
        EXPECT_EQ(namesOf(updates, Kind::installedTools),
                  onLinux ? args({"Ruby Gems", "Other PATH tools"}) : args({"Other PATH tools"}));
        ASSERT_FALSE(updates.empty());
        // In both rounds /usr/bin and /bin stay out of Other PATH tools, leaving /usr/local/bin
        // alone.
        EXPECT_EQ(childNames(updates.back().child), args({"/usr/local/bin"}));
        EXPECT_EQ(gem.calls().size(), onLinux ? 1 : 0);
    }
}

TEST(DeepAnalysisLoadTest, EmptyMachineGivesOnlyHomeRows)
{
    ToolTree tree;
    tree.makeFile(inHome(QStringLiteral(".zshrc")), 10);
    Recorder recorder;
    scanDetailSections(recorder.handler());
    const auto updates = recorder.updates();
    // Only .zshrc exists, giving one home row and nothing else.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].section, Kind::homeDirectory);

    // An unlistable home: no home rows, nothing pruned.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory, fixtureHome, EACCES);
    Recorder none;
    scanDetailSections(none.handler());
    EXPECT_TRUE(none.updates().empty());
}

TEST(DeepAnalysisLoadTest, AFailingReceiverStopsNothingButIsReported)
{
    ToolTree tree;
    for (const char* name : {"a", "b", "c", "d", "e"})
        tree.makeFile(inHome(QString::fromUtf8(name)), 10);
    test::makeProgram(tree, QStringLiteral("/opt/other/bin/tool"), 3000);
    useLoginShellPath(tree, "/opt/other/bin");
    Recorder recorder;
    const DetailSectionUpdateHandler record = recorder.handler();
    // The receiver throws on row c. The exception comes out of scanDetailSections, yet a, b, d and
    // e are still delivered.
    EXPECT_THROW(scanDetailSections([&](FileSystemScanner::DetailSectionUpdate update) {
        if (update.child.name == QLatin1String("c"))
            throw std::runtime_error("receiver failed");
        record(std::move(update));
    }),
                 std::runtime_error);
    QStringList delivered = namesOf(recorder.updates(), Kind::homeDirectory);
    delivered.sort();
    EXPECT_EQ(delivered, args({"a", "b", "d", "e"}));
    // Claims may be incomplete: no "Other PATH tools" row is built from them.
    EXPECT_TRUE(namesOf(recorder.updates(), Kind::installedTools).isEmpty());
}

// ---- The ten scanners run at once ----

// Restricts the calling thread, and so every thread and process it starts, to two cores.
class TwoCores {
public:
    // pid 0 names the calling thread for both affinity calls. The first two CPUs of the saved set
    // are kept, so a thread allowed CPUs 2, 5 and 7 runs on 2 and 5.
    TwoCores()
    {
        CPU_ZERO(&m_saved);
        EXPECT_EQ(sched_getaffinity(0, sizeof m_saved, &m_saved), 0);
        cpu_set_t two;
        CPU_ZERO(&two);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        }
        EXPECT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    }
    // Puts the saved set back, so later code runs on all the cores it had.
    ~TwoCores() { sched_setaffinity(0, sizeof m_saved, &m_saved); }

private:
    cpu_set_t m_saved;
};

// The programs the scanners run, one per scanner (pipx's reads the disk only).
const char* const barrierTools[] = {"brew", "port", "npm", "pnpm", "yarn", "cargo", "gem", "go", "python3"};
// Nine programs, so barrierToolCount is 9.
constexpr int barrierToolCount = int(std::size(barrierTools));

// A fake tool per scanner, each waiting (60 s at most) until all of them have started.
void makeBarrierTools(const MacTree& tree, const QString& bin)
{
    // Each script marks itself in started, then polls every 0.1 s until started holds all nine
    // names, exiting with 3 after 600 polls. Only then does it mark itself in passed and exit with
    // 1. So a tool reaches passed only if all nine were running at once.
    const QByteArray started = tree.hostPath(QStringLiteral("/.barrier/started")).toUtf8();
    const QByteArray passed = tree.hostPath(QStringLiteral("/.barrier/passed")).toUtf8();
    tree.makeDirectory(QStringLiteral("/.barrier/started"));
    tree.makeDirectory(QStringLiteral("/.barrier/passed"));
    for (const char* tool : barrierTools) {
        writeScript(tree, bin + QLatin1Char('/') + QString::fromUtf8(tool),
                    QByteArray("touch '") + started + "/" + tool + "'\n"
                        "waited=0\n"
                        "while [ \"$(ls '" + started + "' | wc -l)\" -lt " + QByteArray::number(barrierToolCount) + " ]; do\n"
                        "  waited=$((waited + 1)); [ $waited -ge 600 ] && exit 3\n"
                        "  sleep 0.1\n"
                        "done\n"
                        "touch '" + passed + "/" + tool + "'\n"
                        "exit 1\n");
    }
}

TEST(DeepAnalysisLoadTest, TheToolRunningScannersRunAtOnceAlsoOnTwoCores)
{
    // The two-core round checks that the scanners overlap even when the threads have fewer cores
    // than there are scanners.
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "two cores" : "all cores");
        ToolTree tree;
        makeBarrierTools(tree, QStringLiteral("/opt/tools/bin"));
        useLoginShellPath(tree, "/opt/tools/bin");
        std::optional<TwoCores> twoCores;
        if (pinned)
            twoCores.emplace();
        Recorder recorder;
        scanDetailSections(recorder.handler());
        // The affinity is restored right after the load, before the check and before the next
        // round.
        twoCores.reset();
        const QStringList passed = QDir(tree.hostPath(QStringLiteral("/.barrier/passed"))).entryList(QDir::Files);
        // Nine files in passed means every tool saw all nine start together. The message lists the
        // ones that passed.
        EXPECT_EQ(passed.size(), barrierToolCount) << passed.join(QLatin1Char(' ')).toStdString();
    }
}

} // namespace
} // namespace sw
