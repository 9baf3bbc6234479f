/*
 * Checks how Python distributions are read from site-packages folders, how pyenv versions and
 * interpreter folders become candidates, and how scanPythonPipPackages groups them and records
 * claims. Most tests build a fake tree (MacTree or ToolTree), install it as the current context,
 * lay out metadata folders, modules and fake interpreters, then compare the returned rows with
 * expectations. Expected sizes are always summed through itemBytes over named parts, so they
 * follow the tree's own allocation rather than fixed numbers. WatchedSite wraps the file system to
 * count path lookups and to hold RECORD reads until they overlap. The last test builds a real
 * Debian venv and checks pip's size against a hand-made sum.
 */
#include "analysis/PythonPackages.h"

#include "AnalysisTestSupport.h"
#include "DetailSectionFixtures.h"
#include "platform/Paths.h"
#include "support/ForwardingFileSystem.h"
#include "support/ToolFixtures.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <sys/stat.h>

namespace sw {
namespace {

using namespace test;

// ---- The first field of RECORD lines ----

TEST(RecordFieldsTest, FirstFieldsOfCommaSeparatedLines)
{
    // One RECORD text and the first fields recordFirstFields should return for it, in order.
    struct Case {
        const char* text;
        QStringList fields;
    };
    // Empty first fields are dropped: ",x" has nothing before its comma, and "\"\"" unquotes to
    // nothing, so that case yields no field. In the CR LF case, \r ends "a,1" and \n then ends an
    // empty line with no comma, which adds nothing, so only the seven letters come out.
    const Case cases[] = {
        {"a/b.py,sha256=x,10\nc.py,,\n", {"a/b.py", "c.py"}},
        // The last line counts without a line break, a line without a comma never does.
        {"a.py,,\nlast.py,,", {"a.py", "last.py"}},
        {"no-comma\nnor-here", {}},
        {",x\n\"\",y\n", {}},
        // Quotes: a comma and a line break inside them are text, "" is one quote.
        {"\"a,b.py\",h,1\n", {"a,b.py"}},
        {"\"q\"\"x.py\",,\n", {"q\"x.py"}},
        {"\"two\nlines\",,\n", {"two\nlines"}},
        {"x\"y\"z,1\n", {"xyz"}},
        // Quotes in a later field keep its line going.
        {"a,\"h\nb,c\"\nd,e\n", {"a", "d"}},
        // An unterminated quote swallows the rest.
        {"\"open,x\ny,z\n", {}},
        // Every line break ends a line, CR LF making an empty line in between.
        {"a,1\r\nb,2\u2028c,3\u0085d,4\fe,5\vf,6\rg,7", {"a", "b", "c", "d", "e", "f", "g"}},
    };
    // The raw text goes into the failure message so a failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(recordFirstFields(QString::fromUtf8(c.text)), c.fields) << c.text;
}

// ---- The package reader ----

// One expected package row. `counted` lists what its size is made of, relative to the site
// folder: the metadata folder first.
struct ExpectedPackage {
    // Expected CategoryItem::name, taken from METADATA's Name when it is usable and from the
    // folder name otherwise.
    QString name;
    // Expected pathDescription, which adds the console script names in brackets when they differ
    // from the package name alone.
    QString pathText;
    // "v" plus the version, followed by the CLI names when there are any; nullopt in the my-pkg
    // case, whose METADATA has a Name but no Version although the folder name carries 1.0.
    std::optional<QString> description;
    // Each part goes through itemBytes and the results are summed, so a part counted twice or one
    // counted by mistake changes the total.
    QStringList counted;
    // Relative path that finderPath must equal once joined to the site folder.
    QString reveal;
};

// A titled scenario: setup fills the site folder of a fresh tree, and rows lists the rows in the
// order sitePackagesPackages must return them.
struct ReaderCase {
    const char* title;
    std::function<void(const MacTree&, const QString& site)> setup;
    std::vector<ExpectedPackage> rows;
};

// Writes contents as a file at path in the fake tree.
void text(const MacTree& tree, const QString& path, const QByteArray& contents)
{
    tree.makeFileWithContents(path, contents);
}

// Site folder shared by the reader tests; inSite joins a relative name onto it with one slash.
const QString site = QStringLiteral("/opt/py/lib/python3.11/site-packages");

QString inSite(const QString& relative)
{
    return site + QLatin1Char('/') + relative;
}

// Builds foo's RECORD so that only six parts count: the metadata folder, __init__.py once although
// it is listed three ways (CR LF line, repeated line, foo/../foo), the two quoted names, the
// absolute path inside the site, and the last line that has no line break.
void setUpRecordFields(const MacTree& tree, const QString& s)
{
    const QString meta = s + QStringLiteral("/foo-1.0.dist-info");
    text(tree, meta + QStringLiteral("/METADATA"), "Metadata-Version: 2.1\nName: foo\nVersion: 1.0\n");
    // Each file gets a different size, so counting the wrong file or counting one twice shows up
    // in the sum.
    for (const auto& [file, size] : {std::pair{"foo/__init__.py", 5000}, {"foo/a,b.py", 6000}, {"foo/q\"x.py", 7000},
                                     {"foo/abs.py", 9000}, {"foo/last.py", 3000}})
        tree.makeFile(s + QLatin1Char('/') + QString::fromUtf8(file), size);
    // foo/sub is a folder listed in RECORD; it must add nothing, and the expected parts leave it
    // out.
    tree.makeDirectory(s + QStringLiteral("/foo/sub"));
    // Both files lie outside the site folder and are large, so counting them through
    // "../../../bin/foo" or "/opt/outside.py" would be plain in the total.
    tree.makeFile(QStringLiteral("/opt/py/bin/foo"), 20000);
    tree.makeFile(QStringLiteral("/opt/outside.py"), 20000);
    // Lines that must add nothing: the metadata entries, which are already inside the counted
    // folder, the outside paths, the folder, foo/missing.py, which does not exist, and the line
    // without a comma.
    text(tree, meta + QStringLiteral("/RECORD"),
         "foo/__init__.py,sha256=abc,5000\r\n"
         "\"foo/a,b.py\",sha256=x,6000\n"
         "\"foo/q\"\"x.py\",,\n"
         "foo/__init__.py,sha256=abc,5000\n"
         "foo/../foo/__init__.py,,\n"
         "../../../bin/foo,,\n"
         "foo-1.0.dist-info/METADATA,,\n"
         "foo-1.0.dist-info,,\n"
         "/opt/py/lib/python3.11/site-packages/foo/abs.py,,\n"
         "/opt/outside.py,,\n"
         "foo/sub,,\n"
         "foo/missing.py,,\n"
         "no-comma-line\n"
         "foo/last.py,,");
}

// tool has a single script named like itself, so its pathDescription stays "tool" while its
// description still ends in "CLI: tool". multi carries a 40000-byte file so that it sorts before
// tool.
void setUpScripts(const MacTree& tree, const QString& s)
{
    text(tree, s + QStringLiteral("/tool-3.0.dist-info/METADATA"), "Name: tool\nVersion: 3.0\n");
    text(tree, s + QStringLiteral("/tool-3.0.dist-info/entry_points.txt"), "[console_scripts]\ntool = tool:main\n");
    text(tree, s + QStringLiteral("/tool-3.0.dist-info/RECORD"), "");
    tree.makeFile(s + QStringLiteral("/multi-2.0.dist-info/big"), 40000);
    text(tree, s + QStringLiteral("/multi-2.0.dist-info/METADATA"), "Name: multi\nVersion: 2.0\n");
    // Of multi's entries only a and b are expected: the header is found despite its surrounding
    // spaces, and the "#" line, the line without "=", the empty name, the gui_scripts entry and
    // the differently cased [Console_Scripts] entry are all passed over.
    text(tree, s + QStringLiteral("/multi-2.0.dist-info/entry_points.txt"),
         "  [console_scripts]  \na = m:a\n# c = m:c\nnoequals\n = m:empty\nb=m:b\n"
         "[gui_scripts]\nc = m:c\n[Console_Scripts]\nd = m:d\n");
    text(tree, s + QStringLiteral("/multi-2.0.dist-info/RECORD"), "");
}

// top_level.txt names mod plus a hidden name, two path-like names and blank lines. Only mod's
// folder, mod.py, mod.libs and the two mod.*.so extensions count; mod.txt, modx.so, .hidden and
// a/b are large so that counting any of them would show.
void setUpTopLevel(const MacTree& tree, const QString& s)
{
    text(tree, s + QStringLiteral("/mod_dist-1.0.dist-info/METADATA"), "Name: mod-dist\nVersion: 1.0\n");
    text(tree, s + QStringLiteral("/mod_dist-1.0.dist-info/top_level.txt"), "mod\n.hidden\na/b\nc\\d\n\n  \n");
    tree.makeFile(s + QStringLiteral("/mod/__init__.py"), 9000);
    tree.makeFile(s + QStringLiteral("/mod.py"), 100);
    tree.makeFile(s + QStringLiteral("/mod.libs/libx.so.1"), 5000);
    tree.makeFile(s + QStringLiteral("/mod.cpython-311-x86_64-linux-gnu.so"), 7000);
    tree.makeFile(s + QStringLiteral("/mod.abi3.so"), 3000);
    tree.makeFile(s + QStringLiteral("/mod.txt"), 20000);
    tree.makeFile(s + QStringLiteral("/modx.so"), 20000);
    tree.makeFile(s + QStringLiteral("/.hidden/x"), 20000);
    tree.makeFile(s + QStringLiteral("/a/b"), 20000);
}

// Built once on first use. Each case's rows are listed in the order the reader returns them.
const std::vector<ReaderCase>& readerCases()
{
    static const std::vector<ReaderCase> cases{
        {"RECORD fields: quotes, duplicates, escapes, the metadata folder, absolute paths, no last line break",
         setUpRecordFields,
         {{"foo", "foo", "v1.0",
           {"foo-1.0.dist-info", "foo/__init__.py", "foo/a,b.py", "foo/q\"x.py", "foo/abs.py", "foo/last.py"},
           "foo"}}},
        {"RECORD reveal: shared caches, metadata and private helpers passed over for the package's own item",
         [](const MacTree& tree, const QString& s) {
             // setuptools lists a shared __pycache__, an underscore helper, a .pth file and
             // another top-level folder before its own folder, and the reveal must skip past all
             // of them to "setuptools".
             text(tree, s + QStringLiteral("/setuptools-69.0.dist-info/RECORD"),
                  "__pycache__/x.cpython-311.pyc,,\n_distutils_hack/__init__.py,,\n"
                  "distutils-precedence.pth,,\npkg_resources/__init__.py,,\nsetuptools/__init__.py,,\n");
             text(tree, s + QStringLiteral("/setuptools-69.0.dist-info/top_level.txt"),
                  "_distutils_hack\npkg_resources\nsetuptools\n");
             // helper's reveal skips the cache file and the underscore extension and lands on
             // helper.py.
             text(tree, s + QStringLiteral("/helper-1.0.dist-info/RECORD"),
                  "__pycache__/helper.cpython-311.pyc,,\n_helper_native.so,,\nhelper.py,,\n");
             // Nothing here but private and cache entries; the reveal then falls back to
             // _private.py rather than to the cache file.
             text(tree, s + QStringLiteral("/only_private-1.0.dist-info/RECORD"), "_private.py,,\n__pycache__/p.pyc,,\n");
             for (const char* file : {"__pycache__/x.cpython-311.pyc", "_distutils_hack/__init__.py",
                                      "distutils-precedence.pth", "pkg_resources/__init__.py", "setuptools/__init__.py",
                                      "__pycache__/helper.cpython-311.pyc", "_helper_native.so", "helper.py",
                                      "_private.py", "__pycache__/p.pyc"})
                 tree.makeFile(s + QLatin1Char('/') + QString::fromUtf8(file), 1000);
         },
         {{"setuptools", "setuptools", "v69.0",
           {"setuptools-69.0.dist-info", "__pycache__/x.cpython-311.pyc", "_distutils_hack/__init__.py",
            "distutils-precedence.pth", "pkg_resources/__init__.py", "setuptools/__init__.py"},
           "setuptools"},
          {"helper", "helper", "v1.0",
           {"helper-1.0.dist-info", "__pycache__/helper.cpython-311.pyc", "_helper_native.so", "helper.py"},
           "helper.py"},
          {"only_private", "only_private", "v1.0", {"only_private-1.0.dist-info", "_private.py", "__pycache__/p.pyc"},
           "_private.py"}}},
        {"no METADATA: name and version from the folder name",
         [](const MacTree& tree, const QString& s) {
             // Without METADATA, "bar-2.5" splits at its first dash into the name bar and the
             // version 2.5, and bar.py is found by that name.
             text(tree, s + QStringLiteral("/bar-2.5.dist-info/RECORD"), "bar.py,,\n");
             tree.makeFile(s + QStringLiteral("/bar.py"), 5000);
         },
         {{"bar", "bar", "v2.5", {"bar-2.5.dist-info", "bar.py"}, "bar.py"}}},
        {"egg-info stem of three parts, no RECORD, no top_level.txt",
         [](const MacTree& tree, const QString& s) {
             // "proj-1.0-py3.11" keeps everything after the first dash as the version, giving
             // v1.0-py3.11. With no RECORD, proj.py is found by the name.
             tree.makeDirectory(s + QStringLiteral("/proj-1.0-py3.11.egg-info"));
             tree.makeFile(s + QStringLiteral("/proj.py"), 5000);
         },
         {{"proj", "proj", "v1.0-py3.11", {"proj-1.0-py3.11.egg-info", "proj.py"}, "proj.py"}}},
        {"folders differing in letter case give one row, from the first in order",
         [](const MacTree& tree, const QString& s) {
             // Dup and dup differ only in letter case, so one row comes out, from Dup, which sorts
             // first; the egg-info's PKG-INFO adds nothing to it.
             text(tree, s + QStringLiteral("/Dup-1.0.dist-info/METADATA"), "Name: Dup\nVersion: 1.0\n");
             text(tree, s + QStringLiteral("/Dup-1.0.dist-info/RECORD"), "dup.py,,\n");
             text(tree, s + QStringLiteral("/dup-1.0.egg-info/PKG-INFO"), "Name: dup\nVersion: 1.0\n");
             tree.makeFile(s + QStringLiteral("/dup.py"), 5000);
         },
         {{"Dup", "Dup", "v1.0", {"Dup-1.0.dist-info", "dup.py"}, "dup.py"}}},
        {"console scripts: the own name alone; two scripts; section headers trimmed, letter case kept",
         setUpScripts,
         {{"multi", "multi (a, b)", QStringLiteral("v2.0 \u2022 CLI: a, b"), {"multi-2.0.dist-info"}, "multi-2.0.dist-info"},
          {"tool", "tool", QStringLiteral("v3.0 \u2022 CLI: tool"), {"tool-3.0.dist-info"}, "tool-3.0.dist-info"}}},
        {"top_level.txt: module folder, module, .libs and extensions; hidden and path names passed over",
         setUpTopLevel,
         {{"mod-dist", "mod-dist", "v1.0",
           {"mod_dist-1.0.dist-info", "mod", "mod.py", "mod.libs", "mod.cpython-311-x86_64-linux-gnu.so", "mod.abi3.so"},
           "mod"}}},
        {"without top_level.txt the name with \"_\" for \"-\" is the module",
         [](const MacTree& tree, const QString& s) {
             // Name my-pkg maps to module my_pkg, so my_pkg.py counts and the larger my-pkg.py
             // does not.
             text(tree, s + QStringLiteral("/my_pkg-1.0.dist-info/METADATA"), "Name: my-pkg\n");
             tree.makeFile(s + QStringLiteral("/my_pkg.py"), 5000);
             tree.makeFile(s + QStringLiteral("/my-pkg.py"), 20000);
         },
         {{"my-pkg", "my-pkg", std::nullopt, {"my_pkg-1.0.dist-info", "my_pkg.py"}, "my_pkg.py"}}},
        {"a RECORD that is a named pipe is unreadable",
         [](const MacTree& tree, const QString& s) {
             // A read from a FIFO with no writer would block, so the RECORD is treated as
             // unreadable and the module is found by name as piped.py.
             makeFifo(tree, s + QStringLiteral("/piped-1.0.dist-info/RECORD"));
             tree.makeFile(s + QStringLiteral("/piped.py"), 5000);
         },
         {{"piped", "piped", "v1.0", {"piped-1.0.dist-info", "piped.py"}, "piped.py"}}},
        {"a RECORD larger than 64 MiB is unreadable",
         [](const MacTree& tree, const QString& s) {
             // A sparse file one byte over maxPythonMetadataFileBytes takes almost no space but is
             // rejected by its length, and the reader falls back to huge.py.
             makeSparseFile(tree, s + QStringLiteral("/huge-1.0.dist-info/RECORD"), maxPythonMetadataFileBytes + 1);
             tree.makeFile(s + QStringLiteral("/huge.py"), 5000);
         },
         {{"huge", "huge", "v1.0", {"huge-1.0.dist-info", "huge.py"}, "huge.py"}}},
        {"RECORD entries that are links count as the link when they lead to a file; a named pipe counts",
         [](const MacTree& tree, const QString& s) {
             // a_broken leads nowhere and b_folder leads to a folder, so neither counts; c_file
             // leads to a file and counts as the link itself, not as its 20000-byte target.
             text(tree, s + QStringLiteral("/linked-1.0.dist-info/RECORD"), "a_broken,,\nb_folder,,\nc_file,,\n");
             const QString target = QStringLiteral("targets/") + QString(80, QLatin1Char('x')); // a link of a block
             tree.makeFile(s + QLatin1Char('/') + target, 20000);
             tree.makeDirectory(s + QStringLiteral("/targets/folder"));
             tree.makeSymlink(s + QStringLiteral("/a_broken"), QStringLiteral("targets/missing"));
             tree.makeSymlink(s + QStringLiteral("/b_folder"), QStringLiteral("targets/folder"));
             tree.makeSymlink(s + QStringLiteral("/c_file"), target);
             // a_pipe is listed first, so it counts and is also the reveal, ahead of z.py.
             text(tree, s + QStringLiteral("/piped_file-1.0.dist-info/RECORD"), "a_pipe,,\nz.py,,\n");
             makeFifo(tree, s + QStringLiteral("/a_pipe"));
             tree.makeFile(s + QStringLiteral("/z.py"), 100);
         },
         {{"linked", "linked", "v1.0", {"linked-1.0.dist-info", "c_file"}, "c_file"},
          {"piped_file", "piped_file", "v1.0", {"piped_file-1.0.dist-info", "a_pipe", "z.py"}, "a_pipe"}}},
        {"METADATA that is not UTF-8, or whose Name comes after its 41st line, leaves the folder name",
         [](const MacTree& tree, const QString& s) {
             text(tree, s + QStringLiteral("/enc-4.2.dist-info/METADATA"), "Name: bad\xff\nVersion: 9\n");
             text(tree, s + QStringLiteral("/late-1.1.dist-info/METADATA"), QByteArray("X: y\n").repeated(41) + "Name: other\n");
         },
         {{"enc", "enc", "v4.2", {"enc-4.2.dist-info"}, "enc-4.2.dist-info"},
          {"late", "late", "v1.1", {"late-1.1.dist-info"}, "late-1.1.dist-info"}}},
        {"names are trimmed; an empty name, a nameless folder and a single-file egg-info give no row",
         [](const MacTree& tree, const QString& s) {
             // Tabs and spaces around Name and Version are trimmed, so the row is spaced with v7
             // even though the folder is named sp.
             text(tree, s + QStringLiteral("/sp-1.0.dist-info/METADATA"), "Name: \tspaced\t \nVersion:  7 \n");
             // An empty Name gives no row at all; it does not fall back to the folder name
             // "empty".
             text(tree, s + QStringLiteral("/empty-1.0.dist-info/METADATA"), "Name: \nVersion: 1\n");
             tree.makeDirectory(s + QStringLiteral("/-.dist-info"));
             text(tree, s + QStringLiteral("/single-1.0.egg-info"), "Name: single\n");
         },
         {{"spaced", "spaced", "v7", {"sp-1.0.dist-info"}, "sp-1.0.dist-info"}}},
    };
    return cases;
}

// Each case gets a new tree, and TreeContext makes it the file system that sitePackagesPackages
// reads for the whole case.
TEST(PythonPackageReaderTest, DistributionsTable)
{
    for (const ReaderCase& c : readerCases()) {
        SCOPED_TRACE(c.title);
        MacTree tree;
        TreeContext context(tree);
        c.setup(tree, site);
        const std::vector<CategoryItem> rows = sitePackagesPackages(site);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const ExpectedPackage& expected = c.rows[i];
            const CategoryItem& row = rows[i];
            // Checks the fields every tool row shares, before the fields specific to this reader.
            test::expectToolRowTemplate(row);
            EXPECT_EQ(row.name, expected.name);
            EXPECT_EQ(row.pathDescription, expected.pathText);
            EXPECT_EQ(row.description, expected.description);
            EXPECT_EQ(row.iconName, QStringLiteral("circle.fill"));
            EXPECT_EQ(row.iconColor, NamedColor::secondary);
            // Sums the listed parts so the expected size tracks the fake tree's allocation.
            qint64 size = 0;
            for (const QString& part : expected.counted)
                size += itemBytes(inSite(part));
            EXPECT_EQ(row.sizeBytes, size);
            EXPECT_EQ(row.finderPath, inSite(expected.reveal));
        }
    }
}

// Three packages of 100, 50000 and 9000 bytes come back as large, middle, small. A missing site
// folder and one whose listing fails with EACCES both give no rows.
TEST(PythonPackageReaderTest, RowsLargestFirstAndUnlistableFolderGivesNone)
{
    MacTree tree;
    TreeContext context(tree);
    makeSitePackage(tree, site, QStringLiteral("small"), 100);
    makeSitePackage(tree, site, QStringLiteral("large"), 50000);
    makeSitePackage(tree, site, QStringLiteral("middle"), 9000);
    const std::vector<CategoryItem> rows = sitePackagesPackages(site);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, QStringLiteral("large"));
    EXPECT_EQ(rows[1].name, QStringLiteral("middle"));
    EXPECT_EQ(rows[2].name, QStringLiteral("small"));
    EXPECT_TRUE(sitePackagesPackages(QStringLiteral("/opt/none")).empty());
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::listDirectory, site, EACCES);
    EXPECT_TRUE(sitePackagesPackages(site).empty());
}

// 700 files spread over folders m0 to m6, with sizes from 1 to 700 bytes. Indexes 99, 199 ... 699
// (seven files) are listed but never created, and indexes 0, 50 ... 650 (fourteen files) are
// listed twice, so the expected sum counts each existing file once plus the metadata folder.
TEST(PythonPackageReaderTest, ADistributionOfManyFilesCountsEachListedFileOnce)
{
    MacTree tree;
    TreeContext context(tree);
    QByteArray record;
    qint64 expected = 0;
    for (int index = 0; index < 700; ++index) {
        const QString file = QStringLiteral("many/m%1/f%2.py").arg(index % 7).arg(index);
        record += file.toUtf8() + ",,\n";
        if (index % 100 == 99) // listed, but gone
            continue;
        tree.makeFile(inSite(file), 1 + index % 5000);
        expected += itemBytes(inSite(file));
        if (index % 50 == 0) // listed twice
            record += file.toUtf8() + ",,\n";
    }
    text(tree, inSite(QStringLiteral("many-1.0.dist-info/RECORD")), record);
    expected += itemBytes(inSite(QStringLiteral("many-1.0.dist-info")));
    const std::vector<CategoryItem> rows = sitePackagesPackages(site);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sizeBytes, expected);
    // Every file lies under many/, so that folder is the reveal.
    EXPECT_EQ(rows[0].finderPath, inSite(QStringLiteral("many")));
}

// Counts the looks at each path (status, link status, allocated size), and lets the RECORD reads
// of different distributions meet: each waits a while for another to be under way.
class WatchedSite final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;

    // Each of the three lookups counts one look for its path before forwarding, so looks() gives
    // their combined total.
    Result<FileStatus> status(const QString& path) const override
    {
        look(path);
        return ForwardingFileSystem::status(path);
    }
    Result<FileStatus> linkStatus(const QString& path) const override
    {
        look(path);
        return ForwardingFileSystem::linkStatus(path);
    }
    qint64 allocatedSize(const QString& path, bool isDirectory) const override
    {
        look(path);
        return ForwardingFileSystem::allocatedSize(path, isDirectory);
    }
    // Only paths ending in /RECORD are held; any other read goes straight through.
    Result<QByteArray> readFile(const QString& path, qint64 maxBytes) const override
    {
        if (!path.endsWith(QLatin1String("/RECORD")))
            return ForwardingFileSystem::readFile(path, maxBytes);
        {
            // Marks this read as under way and wakes any reader already waiting, then waits up to
            // two seconds for a second reader. A reader that never gets company waits out the two
            // seconds and still reads.
            std::unique_lock guard(m_lock);
            ++m_reading;
            m_mostReading = std::max(m_mostReading, m_reading);
            m_changed.notify_all();
            m_changed.wait_for(guard, std::chrono::seconds(2), [this] { return m_reading > 1; });
        }
        // The real read runs outside the lock so several RECORD reads can be under way together;
        // m_reading drops again afterwards.
        Result<QByteArray> bytes = ForwardingFileSystem::readFile(path, maxBytes);
        std::lock_guard guard(m_lock);
        --m_reading;
        return bytes;
    }

    // Returns 0 for a path never looked at, because QHash::value gives a default-constructed int.
    int looks(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        return m_looks.value(path);
    }
    int mostReadingAtOnce() const
    {
        std::lock_guard guard(m_lock);
        return m_mostReading;
    }

private:
    void look(const QString& path) const
    {
        std::lock_guard guard(m_lock);
        ++m_looks[path];
    }

    // All state is mutable because the overridden methods are const, and every access goes through
    // m_lock since several threads call in.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable QHash<QString, int> m_looks;
    mutable int m_reading = 0;
    mutable int m_mostReading = 0;
};

// Four packages of 3000 bytes, read through WatchedSite. Two readers at once shows the RECORDs
// were read in parallel, and one look per module shows each file listed in RECORD is examined only
// once, across status, link status and allocated size together.
TEST(PythonPackageReaderTest, DistributionsAreMeasuredTogetherAndEachRecordedFileLookedAtOnce)
{
    // With one core the distributions are measured one after the other, so an overlap could not be
    // expected.
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one core: the distributions are measured one after the other";
    MacTree tree;
    QStringList files;
    for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
        makeSitePackage(tree, site, QString::fromUtf8(name), 3000);
        files.append(inSite(QString::fromUtf8(name) + QStringLiteral(".py")));
    }
    // WatchedSite forwards to the tree's own file system and replaces it in the services for the
    // scope below.
    auto watched = std::make_shared<WatchedSite>(tree.fileSystem());
    Services services = tree.services();
    services.fileSystem = watched;
    const ScopedContext scope(std::move(services));

    const std::vector<CategoryItem> rows = sitePackagesPackages(site);
    EXPECT_GE(watched->mostReadingAtOnce(), 2);
    for (const QString& file : files)
        EXPECT_EQ(watched->looks(file), 1) << file.toStdString();
    ASSERT_EQ(rows.size(), 4u);
    for (const CategoryItem& row : rows)
        EXPECT_EQ(row.sizeBytes, itemBytes(inSite(row.name + QStringLiteral("-1.0.dist-info")))
                                     + itemBytes(inSite(row.name + QStringLiteral(".py"))));
}

// ---- pyenv versions ----

TEST(PyenvVersionsTest, VersionsInNameOrderResolvedOnceWithoutExistenceTest)
{
    // Versions come back in string order, so 3.12.0 sorts before 3.8.0. 3.12.0 lacks a
    // site-packages folder yet is listed, and of 3.9.1's two lib folders only python3.9's is
    // expected.
    MacTree tree;
    TreeContext context(tree);
    const QString pyenv = QStringLiteral("/Users/tester/.pyenv");
    tree.makeDirectory(pyenv + QStringLiteral("/versions/3.9.1/lib/python3.9/site-packages"));
    tree.makeDirectory(pyenv + QStringLiteral("/versions/3.9.1/lib/python2.7/site-packages"));
    tree.makeDirectory(pyenv + QStringLiteral("/versions/3.12.0/lib/python3.12"));
    tree.makeDirectory(pyenv + QStringLiteral("/versions/.hidden/lib/python3.1/site-packages"));
    tree.makeDirectory(QStringLiteral("/opt/shared/site-packages"));
    // 3.8.0 and 3.8.1 both lead to /opt/shared; the site folder is given resolved, and only 3.8.0,
    // first in order, is kept.
    tree.makeSymlink(pyenv + QStringLiteral("/versions/3.8.0/lib/python3.8"), QStringLiteral("/opt/shared"));
    tree.makeSymlink(pyenv + QStringLiteral("/versions/3.8.1/lib/python3.8"), QStringLiteral("/opt/shared"));
    const std::vector<PyenvVersion> expected{
        {QStringLiteral("3.12.0"), pyenv + QStringLiteral("/versions/3.12.0/lib/python3.12/site-packages")},
        {QStringLiteral("3.8.0"), QStringLiteral("/opt/shared/site-packages")},
        {QStringLiteral("3.9.1"), pyenv + QStringLiteral("/versions/3.9.1/lib/python3.9/site-packages")},
    };
    EXPECT_EQ(pythonSitePackagesDirectories(pyenv), expected);
    EXPECT_TRUE(pythonSitePackagesDirectories(QStringLiteral("/opt/none")).empty());
}

// ---- Candidates, groups and claims ----

const QString tools = QStringLiteral("/opt/tools/bin");

// One tree holds each kind of candidate: Homebrew under /opt/homebrew and /usr/local, a user
// Library folder, pyenv, the framework and an interpreter on the search path. Here only the user
// and pyenv versions whose bin folders are on the search list appear among the candidates.
TEST(PythonPipScanTest, FiveSourcesEachFolderOnceWithClaims)
{
    ToolTree tree;
    const QString home = tree.home();
    const QString homebrewSite = QStringLiteral("/opt/homebrew/lib/python3.12/site-packages");
    makeSitePackage(tree, homebrewSite, QStringLiteral("hb"), 30000);
    tree.makeDirectory(QStringLiteral("/opt/homebrew/lib/other"));
    tree.makeDirectory(QStringLiteral("/usr/local/lib/python3.11/site-packages"));
    tree.makeDirectory(home + QStringLiteral("/Library/Python/3.9/lib/python/site-packages"));
    tree.makeDirectory(home + QStringLiteral("/Library/Python/2.7/lib/python/site-packages"));
    makeSitePackage(tree, QStringLiteral("/opt/py38/site-packages"), QStringLiteral("old"), 20000);
    tree.makeSymlink(home + QStringLiteral("/.pyenv/versions/3.8.0/lib/python3.8"), QStringLiteral("/opt/py38"));
    makeSitePackage(tree, home + QStringLiteral("/.pyenv/versions/3.11.4/lib/python3.11/site-packages"),
                    QStringLiteral("inside"), 1000);
    const QString framework = QStringLiteral("/Library/Frameworks/Python.framework/Versions");
    makeSitePackage(tree, framework + QStringLiteral("/3.11/lib/python3.11/site-packages"), QStringLiteral("fw"), 10000);
    // Current is a link to 3.11, and the framework appears once, as 3.11 with its own bin folder.
    tree.makeSymlink(framework + QStringLiteral("/Current"), QStringLiteral("3.11"));
    makeSitePackage(tree, QStringLiteral("/opt/pathpy/site-packages"), QStringLiteral("pp"), 5000);
    tree.makeSymlink(QStringLiteral("/opt/alias-site"), homebrewSite);
    // The Homebrew interpreter on the search path, through a link and directly, and a folder of its own.
    const FakeTool python(tree, tools + QStringLiteral("/python3"),
                          {answer({"-c", pythonSitePackagesProbe.toUtf8().constData()},
                                  "3.12\n/opt/alias-site\n" + homebrewSite.toUtf8() + "\n/opt/pathpy/site-packages\n")});
    test::makeProgram(tree, tools + QStringLiteral("/python"));

    const QString userBin = home + QStringLiteral("/Library/Python/3.9/bin");
    const QString pyenvBin = home + QStringLiteral("/.pyenv/versions/3.8.0/bin");
    const QStringList search{tools, QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin"), userBin, pyenvBin};
    const std::vector<SitePackagesCandidate> expected{
        {QStringLiteral("Homebrew Python 3.12"), homebrewSite, QStringLiteral("/opt/homebrew/bin")},
        {QStringLiteral("Homebrew Python 3.11"), QStringLiteral("/usr/local/lib/python3.11/site-packages"),
         QStringLiteral("/usr/local/bin")},
        {QStringLiteral("User Python 3.9"), home + QStringLiteral("/Library/Python/3.9/lib/python/site-packages"), userBin},
        {QStringLiteral("pyenv 3.8.0"), QStringLiteral("/opt/py38/site-packages"), pyenvBin},
        {QStringLiteral("Framework Python 3.11"), framework + QStringLiteral("/3.11/lib/python3.11/site-packages"),
         framework + QStringLiteral("/3.11/bin")},
        {QStringLiteral("PATH Python 3.12"), QStringLiteral("/opt/pathpy/site-packages"), tools},
    };
    // Order follows the source kinds; the pyenv folder is given resolved through the 3.8.0 link.
    EXPECT_EQ(pythonSitePackagesCandidates(search), expected);

    // Claims already present are kept, and the scan adds its own.
    QSet<QString> claims{QStringLiteral("/kept")};
    const std::optional<CategoryItem> top = scanPythonPipPackages(search, claims);
    // Homebrew's bin folders are never claimed; empty site-packages folders still claim theirs.
    EXPECT_EQ(claims, (QSet<QString>{QStringLiteral("/kept"), userBin, pyenvBin, tools}));
    ASSERT_TRUE(top);
    test::expectToolRowTemplate(*top);
    EXPECT_EQ(top->name, QStringLiteral("Python (pip)"));
    EXPECT_EQ(top->pathDescription, QStringLiteral("Python (pip)"));
    EXPECT_EQ(top->iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(top->iconColor, NamedColor::yellow);
    EXPECT_FALSE(top->finderPath);
    // Homebrew 3.11 and User 3.9 have empty site folders and get no group, although User 3.9 still
    // claims its bin folder.
    ASSERT_EQ(childNames(*top), args({"Homebrew Python 3.12", "pyenv 3.8.0", "Framework Python 3.11", "PATH Python 3.12"}));
    const CategoryItem& group = top->children->at(0);
    // The group's path text carries the number of packages in its site folder, here one.
    EXPECT_EQ(group.pathDescription, QStringLiteral("Homebrew Python 3.12  (1)"));
    EXPECT_EQ(group.iconName, QStringLiteral("shippingbox.fill"));
    EXPECT_EQ(group.iconColor, NamedColor::yellow);
    EXPECT_EQ(group.finderPath, homebrewSite);
    EXPECT_EQ(childNames(group), args({"hb"}));
    // The probe runs once while collecting candidates and once more inside scanPythonPipPackages.
    EXPECT_EQ(python.calls().size(), 2);
}

// Each interpreter is run once. When its answer is unusable there is no top row and no claim;
// "python" is used only when there is no "python3".
TEST(PythonPipScanTest, InterpretersThatGiveNothing)
{
    struct Case {
        const char* title;
        const char* name;
        FakeToolAnswer answer;
        std::optional<QString> label;
    };
    const QByteArray good = "3.9\n/opt/pathpy/site-packages\n";
    const Case cases[] = {
        {"one line only", "python3", {.output = "3.12\n"}, std::nullopt},
        {"not UTF-8", "python3", {.output = "3.12\n/opt/pathpy/site-\xff\n"}, std::nullopt},
        {"relative folders", "python3", {.output = "3.12\nopt/pathpy/site-packages\n"}, std::nullopt},
        {"exit status 1", "python3", {.output = good, .exitStatus = 1}, std::nullopt},
        {"hangs past the limit", "python3", {.output = good, .sleepSeconds = 20}, std::nullopt},
        {"python when there is no python3", "python", {.output = good}, QStringLiteral("PATH Python 3.9")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ToolTree tree;
        makeSitePackage(tree, QStringLiteral("/opt/pathpy/site-packages"), QStringLiteral("pp"), 5000);
        const FakeTool python(tree, tools + QLatin1Char('/') + QString::fromUtf8(c.name), {c.answer});
        QSet<QString> claims;
        // The 300 ms limit is far below the 20 s sleep, so the hanging case ends by timeout.
        const std::optional<CategoryItem> top = scanPythonPipPackages({tools}, claims, {.timeout = std::chrono::milliseconds(300)});
        EXPECT_EQ(python.calls().size(), 1);
        if (!c.label) {
            EXPECT_FALSE(top);
            EXPECT_TRUE(claims.isEmpty());
            continue;
        }
        ASSERT_TRUE(top);
        EXPECT_EQ(childNames(*top), QStringList{*c.label});
        EXPECT_EQ(claims, QSet<QString>{tools});
    }
}

// With no interpreter and no known folders there is no row and no claim, and no search folders
// give no candidates.
TEST(PythonPipScanTest, NoPythonAnywhereGivesNothing)
{
    ToolTree tree;
    QSet<QString> claims;
    EXPECT_FALSE(scanPythonPipPackages({tools}, claims));
    EXPECT_TRUE(claims.isEmpty());
    EXPECT_TRUE(pythonSitePackagesCandidates({}).empty());
}

// ---- Debian's python3 in a real virtual environment ----

// What the system's own tools say about the space the pip distribution takes: its metadata
// folder walked, plus each regular file its RECORD lists inside the site folder, once.
qint64 pipSizeSummedByHand(const QString& sitePackages, const QString& distInfo)
{
    const auto blocks = [](const QString& path) -> qint64 {
        struct stat st;
        return ::lstat(path.toUtf8().constData(), &st) == 0 ? qint64(st.st_blocks) * 512 : 0;
    };
    qint64 size = 0;
    QDirIterator walk(distInfo, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QFileInfo entry(walk.next());
        // Real folders add nothing here; a link to a folder counts as the link.
        if (!entry.isDir() || entry.isSymLink())
            size += blocks(entry.filePath());
    }
    QFile record(distInfo + QStringLiteral("/RECORD"));
    EXPECT_TRUE(record.open(QIODevice::ReadOnly));
    QSet<QString> seen;
    for (const QByteArray& line : record.readAll().split('\n')) {
        // The first field is everything before the first comma, with no quote handling, and is
        // joined to the site folder and cleaned.
        const QString field = QString::fromUtf8(line.left(line.indexOf(',')));
        const QString path = QDir::cleanPath(sitePackages + QLatin1Char('/') + field);
        // A line with no comma or an empty first field is skipped, and so is any path that cleans
        // to outside the site folder (a field like ../../../bin/pip becomes the venv's bin/pip),
        // anything inside the metadata folder, which the walk already counted, a path seen before,
        // or anything that is not a regular file.
        if (line.indexOf(',') <= 0 || !path.startsWith(sitePackages + QLatin1Char('/'))
            || path.startsWith(distInfo + QLatin1Char('/')) || seen.contains(path) || !QFileInfo(path).isFile())
            continue;
        seen.insert(path);
        size += blocks(path);
    }
    return size;
}

// Runs the real /usr/bin/python3 to build a venv in a temporary folder, then scans its bin folder
// through a file system rooted at this machine's "/".
TEST(PythonPipScanTest, DebianPython3VirtualEnvironment)
{
    ASSERT_TRUE(QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()) << "python3 and python3-venv are needed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString venv = folder.path() + QStringLiteral("/venv");
    const QString home = folder.path() + QStringLiteral("/home");
    ASSERT_TRUE(QDir().mkpath(home));
    ProcessOptions options;
    options.executableIsHostPath = true;
    options.timeout = std::chrono::seconds(120);
    // A fixed PATH and an empty temporary home keep the venv build apart from the user's own
    // setup; PYTHONDONTWRITEBYTECODE stops python from writing .pyc files.
    options.environment = QStringList{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("HOME=") + home,
                                      QStringLiteral("PYTHONDONTWRITEBYTECODE=1")};
    const ProcessResult made = ProcessRunner().run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("venv"), venv}, options);
    ASSERT_TRUE(made.succeeded()) << "python3 -m venv failed (python3-venv missing?)";

    Services services;
    services.fileSystem = makeRootedFileSystem(QStringLiteral("/"));
    services.home = home;
    services.environment = {{QStringLiteral("PYTHONDONTWRITEBYTECODE"), QStringLiteral("1")},
                            {QStringLiteral("HOME"), home}};
    services.programsInsideViewMayRun = true; // this machine's own "/" and its python3
    // The scan sees the real file system, the empty home and the same environment, and is allowed
    // to run this machine's python3.
    const ScopedContext context(services);
    const QString bin = venv + QStringLiteral("/bin");
    QSet<QString> claims;
    const std::optional<CategoryItem> top = scanPythonPipPackages({bin}, claims);
    ASSERT_TRUE(top);
    EXPECT_EQ(claims, QSet<QString>{bin});
    const QString label = QStringLiteral("PATH Python 3.");
    const CategoryItem* group = nullptr;
    // If several groups start with the label, the last one wins.
    for (const CategoryItem& child : *top->children)
        if (child.name.startsWith(label))
            group = &child;
    ASSERT_NE(group, nullptr) << "no PATH Python group";
    ASSERT_TRUE(group->finderPath);
    const QString sitePackages = *group->finderPath;
    EXPECT_TRUE(sitePackages.startsWith(venv + QStringLiteral("/lib/python3.")));
    const CategoryItem& pip = childNamed(*group, QStringLiteral("pip"));
    QString distInfo;
    // The last pip-*.dist-info folder listed is taken; an empty result fails just below.
    for (const QString& entry : QDir(sitePackages).entryList({QStringLiteral("pip-*.dist-info")}, QDir::Dirs))
        distInfo = sitePackages + QLatin1Char('/') + entry;
    ASSERT_FALSE(distInfo.isEmpty());
    // The reader's size for pip must equal the hand sum exactly, and a sum over 1 MB shows real
    // files were counted.
    EXPECT_EQ(pip.sizeBytes, pipSizeSummedByHand(sitePackages, distInfo));
    EXPECT_GT(pip.sizeBytes, 1000000);
    EXPECT_EQ(pip.finderPath, sitePackages + QStringLiteral("/pip"));
    ASSERT_TRUE(pip.description);
    EXPECT_TRUE(pip.description->startsWith(QLatin1Char('v'))) << pip.description->toStdString();
}

} // namespace
} // namespace sw
