/*
 * Tests the developer-environment breakdowns that developerEnvironmentChildren builds for a
 * home-folder entry: Conda installations, the .local pipx and uv tool folders, venv folders,
 * caches and pyenv. For entries it does not handle, or that hold nothing, it returns nothing. Each
 * test lays out files in a MacTree made current through TreeContext or ScopedContext, then
 * compares row names, order, sizes, Finder paths and descriptions. Expected sizes come from
 * itemBytes, so they match whatever the file system allocated. Further tests pin pyvenv.cfg
 * version parsing, size arithmetic that must neither wrap nor overflow, links pointing inside or
 * outside an entry, and that a breakdown measures its folders concurrently.
 */
#include "analysis/EnvironmentFolders.h"

#include "AnalysisTestSupport.h"
#include "DetailSectionFixtures.h"
#include "support/ForwardingFileSystem.h"
#include "support/MacTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace sw {
namespace {

using namespace test;

// Checks an environment row: a package row (its own name as name and path text) with a
// description.
void expectEnvironmentRow(const CategoryItem& row, const QString& name, qint64 size, const QString& finderPath,
                          const QString& description)
{
    // The shared package-row check covers name, size and Finder path, so only the description is
    // checked here.
    test::expectPackageRow(row, name, size, finderPath);
    EXPECT_EQ(row.description, description) << name.toStdString();
}

// Keeps the rows' order, so one equality checks both which rows appear and where they stand.
QStringList names(const std::vector<CategoryItem>& rows)
{
    QStringList list;
    for (const CategoryItem& row : rows)
        list.append(row.name);
    return list;
}

// ---- Conda ----

class CondaTest : public ::testing::Test {
protected:
    // A whole number of file-system blocks, so that a file of N units takes exactly N units.
    static constexpr qint64 unit = 64 * 1024;
    MacTree tree;
    // Members are built in declaration order, so the context is made from an already built tree
    // and is torn down before it.
    TreeContext context{tree};
    const QString root = inHome(QStringLiteral("miniconda3"));
};

TEST_F(CondaTest, BaseIsWhatEnvironmentsAndPackagesLeave)
{
    tree.makeFile(root + QStringLiteral("/envs/a/lib/big"), 3 * unit);
    tree.makeFile(root + QStringLiteral("/envs/b/lib/small"), unit);
    tree.makeFile(root + QStringLiteral("/envs/.hidden/x"), unit);
    tree.makeFile(root + QStringLiteral("/envs/notes.txt"), unit);
    tree.makeFile(root + QStringLiteral("/pkgs/cache"), 2 * unit);
    // Guards the block-sized unit: if allocation were not exact, every size below expressed in
    // units would be off.
    ASSERT_EQ(itemBytes(root + QStringLiteral("/envs/a")), 3 * unit);
    ASSERT_EQ(itemBytes(root + QStringLiteral("/pkgs")), 2 * unit);
    // An environment linked from outside the installation: neither shown nor subtracted.
    tree.makeFile(QStringLiteral("/opt/elsewhere/env/x"), unit);
    tree.makeSymlink(root + QStringLiteral("/envs/linked"), QStringLiteral("/opt/elsewhere/env"));
    // One linked from inside is an environment of its own.
    tree.makeSymlink(root + QStringLiteral("/envs/c"), root + QStringLiteral("/envs/b"));

    // The expected 4-unit base works out as 11 minus a (3), b (1), c (1) and pkgs (2). The hidden
    // folder and notes.txt get no rows, so their units stay in base, while the outside link is
    // neither listed nor subtracted.
    const std::optional<std::vector<CategoryItem>> rows = developerEnvironmentChildren(root, 11 * unit);
    ASSERT_TRUE(rows);
    // Base comes first and the package cache last, with the environments, including the inside
    // link c, between them.
    ASSERT_EQ(names(*rows), args({"base", "a", "b", "c", "pkgs"}));
    expectEnvironmentRow(rows->at(0), QStringLiteral("base"), 4 * unit, root, QStringLiteral("Conda base environment"));
    expectEnvironmentRow(rows->at(1), QStringLiteral("a"), 3 * unit, root + QStringLiteral("/envs/a"),
                         QStringLiteral("Conda environment"));
    expectEnvironmentRow(rows->at(2), QStringLiteral("b"), unit, root + QStringLiteral("/envs/b"),
                         QStringLiteral("Conda environment"));
    expectEnvironmentRow(rows->at(4), QStringLiteral("pkgs"), 2 * unit, root + QStringLiteral("/pkgs"),
                         QStringLiteral("Conda package cache"));
    // Every row, base and cache included, must follow the shared tool-row template.
    for (const CategoryItem& row : *rows)
        test::expectToolRowTemplate(row);
}

TEST_F(CondaTest, NoBaseWhenTheTotalIsUsedUpAndNoPackageRowWithoutCache)
{
    tree.makeFile(root + QStringLiteral("/envs/a/lib/big"), 3 * unit);
    tree.makeDirectory(root + QStringLiteral("/pkgs"));
    // With 3 units measured, a total of exactly 3 units leaves 0 and gives no base row. Totals of
    // 1 unit or 0 fall below what was measured and also give none. One byte more than 3 units
    // gives a 1-byte base.
    struct Case {
        qint64 total;
        QStringList rows;
    };
    // A total below what was measured (sizes taken at different moments) must not wrap around.
    for (const Case& c : {Case{3 * unit, {"a"}}, Case{unit, {"a"}}, Case{0, {"a"}},
                          Case{3 * unit + 1, {"base", "a"}}}) {
        SCOPED_TRACE(c.total);
        const std::optional<std::vector<CategoryItem>> rows = developerEnvironmentChildren(root, c.total);
        ASSERT_TRUE(rows);
        EXPECT_EQ(names(*rows), c.rows);
    }
    // An empty pkgs folder gave no row; one file makes it a package-cache row.
    tree.makeFile(root + QStringLiteral("/pkgs/huge"), unit);
    // Sums held at the largest size instead of overflowing.
    const std::vector<CategoryItem> rows = condaEnvironmentItems(root, std::numeric_limits<qint64>::max());
    ASSERT_EQ(names(rows), args({"base", "a", "pkgs"}));
    // Base is the maximum less a's 3 units and pkgs' 1 unit, so the subtraction stays exact at the
    // top of the range.
    EXPECT_EQ(rows[0].sizeBytes, std::numeric_limits<qint64>::max() - 4 * unit);
}

// ---- .local: pipx and uv ----

TEST(LocalToolsTest, PipxAndUvGroups)
{
    MacTree tree;
    TreeContext context(tree);
    const QString local = inHome(QStringLiteral(".local"));
    tree.makeFileWithContents(local + QStringLiteral("/pipx/venvs/black/pyvenv.cfg"), "home = /usr\nversion = 3.11.4\n");
    tree.makeFile(local + QStringLiteral("/pipx/venvs/black/lib/x"), 8000);
    tree.makeFile(local + QStringLiteral("/pipx/venvs/ruff/lib/x"), 30000);
    tree.makeFile(local + QStringLiteral("/pipx/venvs/.cache/x"), 30000);
    tree.makeFile(local + QStringLiteral("/share/pipx/venvs/black/lib/x"), 90000);
    tree.makeFile(local + QStringLiteral("/share/pipx/venvs/httpie/lib/x"), 1000);
    tree.makeFile(local + QStringLiteral("/share/uv/tools/mypy/lib/x"), 1000);
    tree.makeFile(local + QStringLiteral("/share/uv/tools/tox/lib/x"), 9000);

    const std::optional<std::vector<CategoryItem>> groups = developerEnvironmentChildren(local, 1);
    ASSERT_TRUE(groups);
    ASSERT_EQ(names(*groups), args({"Pipx", "uv Tools"}));
    const CategoryItem& pipx = groups->at(0);
    test::expectToolRowTemplate(pipx);
    // The count covers distinct tools: black appears in both pipx folders but counts once, and the
    // hidden .cache gives no tool, leaving ruff, black and httpie.
    EXPECT_EQ(pipx.pathDescription, QStringLiteral("Pipx (3)"));
    EXPECT_EQ(pipx.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(pipx.iconColor, NamedColor::indigo);
    // When pipx/venvs exists, the group opens that folder rather than share/pipx/venvs.
    EXPECT_EQ(pipx.finderPath, local + QStringLiteral("/pipx/venvs"));
    // The order matches descending size: ruff 30000, black at the 8000 of its winning copy rather
    // than the 90000 shared copy, then httpie 1000.
    ASSERT_EQ(childNames(pipx), args({"ruff", "black", "httpie"}));
    // The duplicate from "pipx/venvs" wins, with the version its pyvenv.cfg records.
    expectEnvironmentRow(pipx.children->at(1), QStringLiteral("black"), itemBytes(local + QStringLiteral("/pipx/venvs/black")),
                         local + QStringLiteral("/pipx/venvs/black"), QStringLiteral("Python 3.11.4"));
    // httpie has no pyvenv.cfg, so it gets the generic pipx description instead of a Python
    // version.
    EXPECT_EQ(pipx.children->at(2).description, QStringLiteral("Pipx tool"));
    const CategoryItem& uv = groups->at(1);
    EXPECT_EQ(uv.pathDescription, QStringLiteral("uv Tools (2)"));
    EXPECT_EQ(uv.iconColor, NamedColor::purple);
    EXPECT_EQ(uv.finderPath, local + QStringLiteral("/share/uv/tools"));
    // tox (9000) comes before mypy (1000).
    ASSERT_EQ(childNames(uv), args({"tox", "mypy"}));
    EXPECT_EQ(uv.children->at(0).description, QStringLiteral("uv tool"));
}

TEST(LocalToolsTest, OnlySharedPipxRevealsThatFolderAndNothingGivesAbsent)
{
    MacTree tree;
    TreeContext context(tree);
    const QString local = inHome(QStringLiteral(".local"));
    tree.makeDirectory(local + QStringLiteral("/bin"));
    // A .local holding only bin has neither tool folder, so the breakdown is absent.
    EXPECT_FALSE(developerEnvironmentChildren(local, 1));
    tree.makeFile(local + QStringLiteral("/share/pipx/venvs/httpie/lib/x"), 1000);
    const std::vector<CategoryItem> groups = localToolItems(local);
    ASSERT_EQ(names(groups), args({"Pipx"}));
    // With only the shared folder present, the group's Finder path falls back to it.
    EXPECT_EQ(groups[0].finderPath, local + QStringLiteral("/share/pipx/venvs"));
}

// ---- pyvenv.cfg ----

TEST(VirtualEnvironmentVersionTest, PyvenvConfigTable)
{
    struct Case {
        const char* config;
        std::optional<QString> version;
    };
    // The table pins these rules: version beats version_info in either order, double quotes are
    // stripped, an empty version falls back to version_info, and tabs and spaces around the key
    // and value are trimmed. The key must match exactly and in lower case, a bare key without "="
    // counts for nothing, and an empty quoted value gives no version.
    const Case cases[] = {
        {"home = /usr/bin\nversion = 3.11.4\n", QStringLiteral("Python 3.11.4")},
        {"version_info = \"3.12.1.final.0\"\n", QStringLiteral("Python 3.12.1.final.0")},
        {"version_info = 3.10.0\nversion = 3.10.1\n", QStringLiteral("Python 3.10.1")},
        {"version = '3.9'\nversion = 3.9.18\n", QStringLiteral("Python 3.9.18")},
        {"version =\nversion_info = 3.8\n", QStringLiteral("Python 3.8")},
        {"\t version\t=\t 3.7 \t\n", QStringLiteral("Python 3.7")},
        {"Version = 3.11\nversion3 = 1\nversion\n", std::nullopt},
        {"version = \"\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        // A fresh tree for each case keeps one case's pyvenv.cfg from leaking into the next.
        MacTree tree;
        TreeContext context(tree);
        tree.makeFileWithContents(QStringLiteral("/opt/env/pyvenv.cfg"), c.config);
        EXPECT_EQ(virtualEnvironmentPythonVersion(QStringLiteral("/opt/env")), c.version);
    }
    MacTree tree;
    TreeContext context(tree);
    // A folder with no pyvenv.cfg gives no version.
    EXPECT_FALSE(virtualEnvironmentPythonVersion(QStringLiteral("/opt/none")));
    // A named pipe is not a regular file; it must give no version, and opening it for reading with
    // no writer could otherwise wait.
    makeFifo(tree, QStringLiteral("/opt/env/pyvenv.cfg"));
    EXPECT_FALSE(virtualEnvironmentPythonVersion(QStringLiteral("/opt/env")));
}

// ---- The dispatcher, venv folders and caches ----

TEST(EnvironmentDispatchTest, FolderNamesInAnyCaseAndOnlyThoseKinds)
{
    MacTree tree;
    TreeContext context(tree);
    // Mixed-case names check that matching ignores case. Each folder gets a visible and a hidden
    // entry, so the exclusion of hidden entries is tested in every kind.
    for (const char* folder : {".Virtualenvs", "venv", "Projects", ".CACHE"}) {
        tree.makeFile(inHome(QString::fromUtf8(folder)) + QStringLiteral("/proj/file"), 5000);
        tree.makeFile(inHome(QString::fromUtf8(folder)) + QStringLiteral("/.hidden/file"), 5000);
    }
    tree.makeFileWithContents(inHome(QStringLiteral(".Virtualenvs/cfg/pyvenv.cfg")), "version = 3.12.0\n");
    tree.makeFile(inHome(QStringLiteral(".Virtualenvs/notes.txt")), 5000);
    tree.makeFile(inHome(QStringLiteral(".CACHE/pip.log")), 9000);

    const std::optional<std::vector<CategoryItem>> venvs =
        developerEnvironmentChildren(inHome(QStringLiteral(".Virtualenvs")), 1);
    ASSERT_TRUE(venvs);
    // The hidden entry and the loose notes.txt give no rows in a venv folder; proj (5000 bytes)
    // comes before cfg, which holds only its small config.
    ASSERT_EQ(names(*venvs), args({"proj", "cfg"}));
    expectEnvironmentRow(venvs->at(0), QStringLiteral("proj"), itemBytes(inHome(QStringLiteral(".Virtualenvs/proj"))),
                         inHome(QStringLiteral(".Virtualenvs/proj")), QStringLiteral("Python venv"));
    // cfg's pyvenv.cfg turns its description into the recorded Python version.
    EXPECT_EQ(venvs->at(1).description, QStringLiteral("Python 3.12.0"));

    // venv and Projects are not kinds the dispatcher handles, so the entries get no breakdown
    // despite holding folders.
    EXPECT_FALSE(developerEnvironmentChildren(inHome(QStringLiteral("venv")), 1));
    EXPECT_FALSE(developerEnvironmentChildren(inHome(QStringLiteral("Projects")), 1));

    // A hidden cache entry gives no row, a file does.
    const std::optional<std::vector<CategoryItem>> cache = developerEnvironmentChildren(inHome(QStringLiteral(".CACHE")), 1);
    ASSERT_TRUE(cache);
    // Unlike a venv folder, a cache lists plain files too: pip.log (9000) comes before proj
    // (5000), and .hidden gives no row.
    ASSERT_EQ(names(*cache), args({"pip.log", "proj"}));
    expectEnvironmentRow(cache->at(0), QStringLiteral("pip.log"), itemBytes(inHome(QStringLiteral(".CACHE/pip.log"))),
                         inHome(QStringLiteral(".CACHE/pip.log")), QStringLiteral("Cache directory"));

    // Empty breakdowns are absent.
    tree.makeDirectory(inHome(QStringLiteral(".venvs")));
    tree.makeDirectory(inHome(QStringLiteral(".cache")));
    tree.makeDirectory(inHome(QStringLiteral(".pyenv")));
    tree.makeDirectory(inHome(QStringLiteral("anaconda")));
    // A total of 0 with nothing inside still yields absent, not an empty list.
    for (const char* empty : {".venvs", ".cache", ".pyenv", "anaconda"})
        EXPECT_FALSE(developerEnvironmentChildren(inHome(QString::fromUtf8(empty)), 0)) << empty;
}

// ---- pyenv ----

TEST(PyenvVersionItemsTest, OneGroupPerVersionWithPackagesInsideThePyenvFolder)
{
    MacTree tree;
    TreeContext context(tree);
    const QString pyenv = inHome(QStringLiteral(".pyenv"));
    const QString small = pyenv + QStringLiteral("/versions/3.11.4/lib/python3.11/site-packages");
    const QString large = pyenv + QStringLiteral("/versions/3.12.1/lib/python3.12/site-packages");
    makeSitePackage(tree, small, QStringLiteral("requests"), 5000);
    makeSitePackage(tree, large, QStringLiteral("numpy"), 90000);
    makeSitePackage(tree, large, QStringLiteral("six"), 1000);
    // A version whose site-packages is empty produces no group.
    tree.makeDirectory(pyenv + QStringLiteral("/versions/3.10.0/lib/python3.10/site-packages"));
    makeSitePackage(tree, QStringLiteral("/opt/py39/site-packages"), QStringLiteral("outside"), 5000);
    // A version whose lib is a link leading outside the pyenv folder is left out, so "outside"
    // never appears.
    tree.makeSymlink(pyenv + QStringLiteral("/versions/3.9.0/lib/python3.9"), QStringLiteral("/opt/py39"));

    const std::optional<std::vector<CategoryItem>> groups = developerEnvironmentChildren(pyenv, 1);
    ASSERT_TRUE(groups);
    // 3.12.1 holds 91000 bytes of packages and comes before 3.11.4's 5000.
    ASSERT_EQ(names(*groups), args({"pyenv 3.12.1", "pyenv 3.11.4"}));
    const CategoryItem& group = groups->at(0);
    test::expectToolRowTemplate(group);
    // The expected text has two spaces before the count and must match exactly.
    EXPECT_EQ(group.pathDescription, QStringLiteral("pyenv 3.12.1  (2)"));
    EXPECT_EQ(group.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(group.iconColor, NamedColor::yellow);
    // The group opens the version's site-packages folder, not the version folder itself.
    EXPECT_EQ(group.finderPath, large);
    EXPECT_EQ(childNames(group), args({"numpy", "six"}));

    // Reached through a link, the pyenv folder's versions still lie inside it.
    tree.makeSymlink(inHome(QStringLiteral("pyenv-link")), pyenv);
    // Entering through a link must not make every version look as if it lies outside the pyenv
    // folder.
    EXPECT_EQ(names(pyenvVersionItems(inHome(QStringLiteral("pyenv-link")))), args({"pyenv 3.12.1", "pyenv 3.11.4"}));
}

// ---- Measuring a breakdown ----

// Lets the folder measurements meet: each waits a while until two have been under way at once,
// and the most under way at once is kept.
class MeetingMeasurements final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Each call raises the running count, records the peak, wakes other waiters, then waits up to
    // two seconds for a peak above one. The real measurement runs outside the lock so that calls
    // overlap. The timeout only slows callers that measure one at a time; it never hangs them.
    qint64 allocatedSize(const QString& path, bool isDirectory) const override
    {
        {
            std::unique_lock guard(m_lock);
            ++m_measuring;
            m_mostMeasuring = std::max(m_mostMeasuring, m_measuring);
            m_changed.notify_all();
            m_changed.wait_for(guard, std::chrono::seconds(2), [this] { return m_mostMeasuring > 1; });
        }
        // Measured without holding the lock, so that waiting calls are not blocked by this one.
        const qint64 size = ForwardingFileSystem::allocatedSize(path, isDirectory);
        std::lock_guard guard(m_lock);
        --m_measuring;
        return size;
    }

    int mostMeasuringAtOnce() const
    {
        std::lock_guard guard(m_lock);
        return m_mostMeasuring;
    }

private:
    // The fields are mutable because the overriding method is const.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable int m_measuring = 0;
    mutable int m_mostMeasuring = 0;
};

TEST(BreakdownMeasuringTest, EachBreakdownMeasuresItsFoldersTogether)
{
    // One hardware thread may run the measurements in turn, so a peak of 2 could not be expected.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the folders are measured one after the other";
    struct Case {
        const char* entry;
        std::vector<const char*> files;
        QStringList rows;
    };
    // The second file of each case is 60000 bytes larger, so where rows are sorted by size it
    // comes first, as in .venvs and .cache.
    const std::vector<Case> cases{
        {".venvs", {"one/file", "two/file"}, args({"two", "one"})},
        {"miniconda3", {"envs/one/file", "pkgs/file"}, args({"one", "pkgs"})},
        {".local", {"pipx/venvs/one/file", "share/uv/tools/two/file"}, args({"Pipx", "uv Tools"})},
        {".cache", {"one/file", "two"}, args({"two", "one"})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.entry);
        MacTree tree;
        const QString entry = inHome(QString::fromUtf8(test.entry));
        qint64 bytes = 5000;
        for (const char* file : test.files) {
            tree.makeFile(entry + QLatin1Char('/') + QString::fromUtf8(file), bytes);
            bytes += 60000;
        }
        // Wraps the tree's own file system, so sizes are real while the overlap is counted.
        auto watched = std::make_shared<MeetingMeasurements>(tree.fileSystem());
        Services services = tree.services();
        services.fileSystem = watched;
        // The scoped context makes the wrapped file system current only until this loop pass ends.
        const ScopedContext scope(std::move(services));

        const std::optional<std::vector<CategoryItem>> rows = developerEnvironmentChildren(entry, 0);
        // A peak of at least two shows that two folder measurements were under way at once.
        EXPECT_GE(watched->mostMeasuringAtOnce(), 2);
        ASSERT_TRUE(rows);
        EXPECT_EQ(names(*rows), test.rows);
    }
}

} // namespace
} // namespace sw
