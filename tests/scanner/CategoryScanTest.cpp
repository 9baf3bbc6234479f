/*
 * Tests FileSystemScanner's category scans over a built home tree. The streamed scan reports one
 * CategoryScanUpdate per rule that found something, through a callback run on worker threads. The
 * blocking scanCategories returns the same rows gathered into one result. Streamed rows may leave
 * their sizes pending, and measurePendingSizes followed by finalizeDynamicItem must then give the
 * blocking scan's sizes. Other tests cover read-only copies for Deep Analysis, the single empty
 * update of Uninstall Apps, the container access flag, two scans at once, and the full disk access
 * probe; UpdateRecorder gathers the callbacks' reports under a lock.
 */
#include "scan/FileSystemScanner.h"

#include "platform/Concurrency.h"
#include "scan/BuiltInRules.h"
#include "scan/ByteCountText.h"
#include "support/ExtensionFixture.h"
#include "support/ScannerFixture.h"
#include "support/ScopedFsUid.h"

#include <QDir>
#include <QSet>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <thread>

namespace sw {
namespace {

using Operation = FaultInjectingFileSystem::Operation;
using test::childNames;

// What a streamed scan reported, gathered from the worker threads.
class UpdateRecorder {
public:
    // The callback holds this, so the recorder must outlive the scan. It is called from worker
    // threads, so each update is stored under the lock together with the calling thread's id.
    FileSystemScanner::CategoryScanCallback callback()
    {
        return [this](const CategoryScanUpdate& update) {
            std::lock_guard guard(m_lock);
            m_updates.push_back(update);
            m_threads.insert(std::this_thread::get_id());
        };
    }

    std::vector<CategoryScanUpdate> updates() const
    {
        std::lock_guard guard(m_lock);
        // Returns a copy, so callers can read it while workers may still be reporting.
        return m_updates;
    }
    std::set<std::thread::id> threads() const
    {
        std::lock_guard guard(m_lock);
        return m_threads;
    }
    // Every top-level row of every update.
    std::vector<CategoryItem> rows() const
    {
        // Only top-level rows are flattened; children stay inside their rows.
        std::vector<CategoryItem> all;
        for (const CategoryScanUpdate& update : updates())
            all.insert(all.end(), update.items.begin(), update.items.end());
        return all;
    }

private:
    // Marked mutable so the const readers can take the lock.
    mutable std::mutex m_lock;
    std::vector<CategoryScanUpdate> m_updates;
    std::set<std::thread::id> m_threads;
};

// Duplicate names collapse into one entry, so a set check doesn't count rows; the tests compare
// update counts separately.
QSet<QString> nameSet(const std::vector<CategoryItem>& rows)
{
    const QStringList names = test::rowNames(rows);
    return QSet<QString>(names.begin(), names.end());
}

const CategoryItem* findRow(const std::vector<CategoryItem>& rows, const QString& name)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const CategoryItem& row) { return row.name == name; });
    // The pointer points into rows and is only valid while that vector lives.
    return found == rows.end() ? nullptr : &*found;
}

// Checks that `row` and everything below it is a read-only copy.
void expectReadOnly(const CategoryItem& row)
{
    // A read-only row is display-only, unselected, has a rule that cleans nothing, and has a
    // non-empty path to reveal.
    EXPECT_TRUE(row.isDisplayOnly) << row.name.toStdString();
    EXPECT_FALSE(row.isSelected) << row.name.toStdString();
    EXPECT_EQ(row.rule->cleanType, CleanType(clean::None{})) << row.name.toStdString();
    EXPECT_TRUE(row.finderPath && !row.finderPath->isEmpty()) << row.name.toStdString();
    // value_or copies the children, or gives an empty list for a row without them, and each child
    // is checked the same way.
    for (const CategoryItem& child : row.children.value_or(std::vector<CategoryItem>{}))
        expectReadOnly(child);
}

class CategoryScanTest : public test::ExtensionRulesTest {
protected:
    const QString missingRuntimeDevice = QStringLiteral("AAAAAAAA-1111-2222-3333-444444444444");

    // A home with something for every Safe Cleanup rule that can be met here (the simulator tools
    // are not installed, so "Unavailable Simulators" finds nothing).
    void makeSafeCleanupHome(bool withSavedState = true) const
    {
        // These files give the Safe Cleanup scan the ten rows listed in safeCleanupRowNames.
        tree.makeFile(QStringLiteral("~/Library/Logs/app.log"), 3000);
        tree.makeFile(QStringLiteral("/private/var/db/diagnostics/Persist/0001.tracev3"), 9000);
        tree.makeFile(QStringLiteral("~/.Trash/old.dmg"), 2000);
        tree.makeFile(QStringLiteral("~/Library/Developer/Xcode/DerivedData/Proj-abc/Build/x.o"), 20000);
        tree.makeFile(QStringLiteral("~/Library/Developer/CoreSimulator/Caches/dyld/cache"), 7000);
        // Passing false leaves out the one file behind the Saved App State row.
        if (withSavedState)
            tree.makeFile(QStringLiteral("~/Library/Saved Application State/com.gone.app.savedState/data.data"), 500);
        tree.makeFile(QStringLiteral("~/Library/Application Support/Gone Editor/settings.json"), 1200);
        makeContainer(QStringLiteral("com.gone.sandboxed"), QStringLiteral("com.gone.sandboxed"));
        tree.makeFile(QStringLiteral("~/Library/Containers/com.gone.sandboxed/Data/file"), 4000);
        makeLaunchAgent(QStringLiteral("~/Library/LaunchAgents/com.gone.agent.plist"),
                        {{QStringLiteral("Label"), QStringLiteral("com.gone.agent")},
                         {QStringLiteral("Program"), QStringLiteral("/Applications/Gone.app/Contents/MacOS/agent")}});
        tree.makeFile(QStringLiteral("~/.npm/_cacache/index"), 6000);
        tree.makeFile(QStringLiteral("~/.gradle/caches/modules/x.jar"), 8000);
    }

    void makeDeepAnalysisHome() const
    {
        tree.makeFile(QStringLiteral("~/Library/Developer/Xcode/Archives/2024-05-01/App.xcarchive/Info.plist"), 700);
        // A device folder with a device.plist and a data file; Deep Analysis finds rows for this
        // device and for the archive folder above.
        const QString device = QStringLiteral("~/Library/Developer/CoreSimulator/Devices/") + missingRuntimeDevice;
        tree.makeFileWithContents(device + QStringLiteral("/device.plist"),
                                  test::xmlPropertyList({{QStringLiteral("runtime"),
                                                          QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-17-2")}}));
        tree.makeFile(device + QStringLiteral("/data/disk"), 5000);
    }

    // Installs a file system that records what it was asked, over the tree's own.
    std::shared_ptr<test::RecordingFileSystem> recordFileAccess()
    {
        auto recording = std::make_shared<test::RecordingFileSystem>(tree.fileSystem());
        // The current services are copied before the scope is reset, so the new scope differs from
        // the old one only by the recording file system.
        Services services = *Context::current();
        services.fileSystem = recording;
        scope.reset();
        scope.emplace(std::move(services));
        return recording;
    }
};

// The ten top-level rows that a Safe Cleanup scan of makeSafeCleanupHome is expected to give.
const QSet<QString> safeCleanupRowNames{
    QStringLiteral("System Logs"),          QStringLiteral("System Diagnostic Logs"),
    QStringLiteral("System Trash"),         QStringLiteral("Xcode DerivedData"),
    QStringLiteral("iOS Simulator Caches"), QStringLiteral("Uninstalled App Leftovers"),
    QStringLiteral("Container Leftovers"),  QStringLiteral("~/Library/LaunchAgents"),
    QStringLiteral("Saved App State"),      QStringLiteral("Home Directory Cleanup"),
};

TEST_F(CategoryScanTest, StreamedSafeCleanupWithDeferredSizesMeasuresToTheBlockingScan)
{
    makeSafeCleanupHome();
    UpdateRecorder recorder;
    // Passing true asks for deferred sizes: rows are reported without sizes and keep what is
    // needed to measure them later.
    FileSystemScanner::streamCategoryScan(ScanMode::safeCleanup, true, recorder.callback());

    // One update per rule that found something; every row waits for its size.
    const std::vector<CategoryScanUpdate> updates = recorder.updates();
    EXPECT_EQ(updates.size(), safeCleanupRowNames.size());
    const std::vector<CategoryItem> streamed = recorder.rows();
    EXPECT_EQ(nameSet(streamed), safeCleanupRowNames);
    // None of the callbacks ran on the test's own thread.
    EXPECT_FALSE(recorder.threads().count(std::this_thread::get_id()));
    for (const CategoryItem& row : streamed) {
        EXPECT_TRUE(FileSystemScanner::hasPendingSizes(row)) << row.name.toStdString();
        EXPECT_EQ(row.sizeBytes, 0) << row.name.toStdString();
    }

    const CategoryScanResult blocking = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    EXPECT_FALSE(blocking.containerAccessDenied);
    ASSERT_EQ(nameSet(blocking.categories), safeCleanupRowNames);
    for (const CategoryItem& row : streamed) {
        // Measuring the pending sizes and finalizing the row must give the same size as the
        // blocking scan, which measures as it goes.
        const std::optional<CategoryItem> measured =
            FileSystemScanner::finalizeDynamicItem(FileSystemScanner::measurePendingSizes(row));
        ASSERT_TRUE(measured) << row.name.toStdString();
        const CategoryItem* direct = findRow(blocking.categories, row.name);
        ASSERT_TRUE(direct);
        EXPECT_GT(direct->sizeBytes, 0) << row.name.toStdString();
        EXPECT_EQ(measured->sizeBytes, direct->sizeBytes) << row.name.toStdString();
        EXPECT_FALSE(FileSystemScanner::hasPendingSizes(*direct)) << row.name.toStdString();
    }
}

TEST_F(CategoryScanTest, PlainRowsOfMissingEmptyAndFilledFolders)
{
    tree.makeDirectory(QStringLiteral("~/.Trash"));
    const QString trash = tree.logical(QStringLiteral("~/.Trash"));

    // Only the Trash exists: no other rule reports anything, not even an empty update.
    UpdateRecorder deferred;
    FileSystemScanner::streamCategoryScan(ScanMode::safeCleanup, true, deferred.callback());
    // Only the Trash rule finds its folder, so exactly one update comes, holding one row.
    ASSERT_EQ(deferred.updates().size(), 1u);
    ASSERT_EQ(deferred.rows().size(), 1u);
    const CategoryItem pending = deferred.rows().front();
    EXPECT_EQ(pending.name, QStringLiteral("System Trash"));
    EXPECT_EQ(pending.pathDescription, QStringLiteral("~/.Trash"));
    EXPECT_EQ(pending.sizeString, QString());
    // The deferred row keeps the folder's logical path for later measuring and has no size text.
    EXPECT_EQ(pending.pendingSizePaths, QStringList{trash});

    const CategoryScanResult measured = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    ASSERT_EQ(measured.categories.size(), 1u);
    const CategoryItem& row = measured.categories.front();
    EXPECT_EQ(row.sizeBytes, 0);
    // Measured, an empty folder shows 0 KB, unlike rowSizeString(0), which gives an empty text.
    EXPECT_EQ(row.sizeString, QStringLiteral("0 KB"));
    EXPECT_FALSE(row.pendingSizePaths);
    // The plain row keeps the built-in rule itself.
    EXPECT_EQ(row.rule, builtInCleanRules(ScanMode::safeCleanup)[2]);
    EXPECT_EQ(row.iconName, QStringLiteral("trash.fill"));
    EXPECT_EQ(row.iconColor, NamedColor::red);
    EXPECT_TRUE(row.isSelected);
    EXPECT_FALSE(row.isDisplayOnly || row.isAtomicSelection || row.isSelectionDetail || row.isRequiredSelectionDetail);
    // A plain row has none of the optional members: no children, reveal paths, display path or
    // description.
    EXPECT_FALSE(row.children || row.finderPath || row.finderPaths || row.displayPath || row.description);

    // Filled, the same folder shows its allocated size.
    tree.makeFile(QStringLiteral("~/.Trash/old.zip"), 10000);
    // Passing false measures sizes at once, so the row carries the new file's allocated size and
    // its formatted text.
    const CategoryScanUpdate filled = FileSystemScanner::scanRule(row.rule, false);
    ASSERT_EQ(filled.items.size(), 1u);
    EXPECT_EQ(filled.items.front().sizeBytes, tree.allocatedBytes(QStringLiteral("~/.Trash/old.zip")));
    EXPECT_EQ(filled.items.front().sizeString, formatByteCount(filled.items.front().sizeBytes));
}

TEST_F(CategoryScanTest, MissingSavedStateGivesNoRow)
{
    makeSafeCleanupHome(false);
    UpdateRecorder recorder;
    FileSystemScanner::streamCategoryScan(ScanMode::safeCleanup, true, recorder.callback());
    QSet<QString> expected = safeCleanupRowNames;
    expected.remove(QStringLiteral("Saved App State"));
    EXPECT_EQ(nameSet(recorder.rows()), expected);
    EXPECT_EQ(recorder.updates().size(), std::size_t(expected.size()));
}

TEST_F(CategoryScanTest, HomeCachesAreOneGroupThatKeepsTheBuiltInRule)
{
    // The built-in rule for which isDynamicHomeCleanupRule is true. On a home with none of its
    // folders it finds no rows.
    const CleanRule homeRule = test::builtInRule(&CleanRule::isDynamicHomeCleanupRule);
    EXPECT_TRUE(FileSystemScanner::scanRule(homeRule, false).items.empty());

    tree.makeFile(QStringLiteral("~/.npm/_cacache/index"), 6000);
    tree.makeFile(QStringLiteral("~/Library/Caches/com.some.app/blob"), 3000);
    const CategoryScanUpdate measured = FileSystemScanner::scanRule(homeRule, false);
    EXPECT_FALSE(measured.containerAccessDenied);
    // Two caches in the home give one group row, not one row per cache.
    ASSERT_EQ(measured.items.size(), 1u);
    const CategoryItem& group = measured.items.front();
    EXPECT_EQ(group.name, QStringLiteral("Home Directory Cleanup"));
    EXPECT_EQ(group.pathDescription, QStringLiteral("~"));
    EXPECT_EQ(group.displayPath, QStringLiteral("~ (Caches)"));
    EXPECT_EQ(group.iconName, QStringLiteral("folder.fill"));
    EXPECT_EQ(group.iconColor, NamedColor::blue);
    EXPECT_EQ(group.rule, homeRule);
    EXPECT_TRUE(group.isSelected);
    EXPECT_FALSE(group.isDisplayOnly || group.isAtomicSelection || group.isSelectionDetail);
    EXPECT_FALSE(group.finderPath || group.finderPaths || group.description || group.pendingSizePaths);
    EXPECT_EQ(childNames(group), (QStringList{QStringLiteral("App Caches"), QStringLiteral("npm Cache")}));
    qint64 sum = 0;
    for (const CategoryItem& child : *group.children)
        sum += child.sizeBytes;
    EXPECT_GT(sum, 0);
    // The group's size is the sum of its children's sizes, and its text is that sum formatted by
    // formatByteCount.
    EXPECT_EQ(group.sizeBytes, sum);
    EXPECT_EQ(group.sizeString, formatByteCount(sum));

    // With deferred sizes the group shows 0 and no text and has no pendingSizePaths of its own,
    // yet hasPendingSizes still reports it as waiting.
    const CategoryItem deferred = FileSystemScanner::scanRule(homeRule, true).items.at(0);
    EXPECT_EQ(deferred.sizeBytes, 0);
    EXPECT_EQ(deferred.sizeString, QString());
    EXPECT_FALSE(deferred.pendingSizePaths);
    EXPECT_TRUE(FileSystemScanner::hasPendingSizes(deferred));
}

TEST_F(CategoryScanTest, DeepAnalysisStreamsReadOnlyCopies)
{
    makeDeepAnalysisHome();
    UpdateRecorder recorder;
    FileSystemScanner::streamCategoryScan(ScanMode::deepAnalysis, true, recorder.callback());
    const std::vector<CategoryScanUpdate> updates = recorder.updates();
    // Deep Analysis gives two rows here, each from its own update.
    ASSERT_EQ(updates.size(), 2u);
    const std::vector<CategoryItem> rows = recorder.rows();
    EXPECT_EQ(nameSet(rows), (QSet<QString>{QStringLiteral("Xcode Archives"), QStringLiteral("Simulator Devices by Version")}));
    // Every streamed row and all its children must be read-only copies.
    for (const CategoryItem& row : rows)
        expectReadOnly(row);
    const CategoryItem* archives = findRow(rows, QStringLiteral("Xcode Archives"));
    ASSERT_TRUE(archives);
    EXPECT_EQ(archives->finderPath, QStringLiteral("~/Library/Developer/Xcode/Archives"));
    // The reveal path is given with ~, while the pending path is the tree's logical path.
    EXPECT_EQ(archives->pendingSizePaths, QStringList{tree.logical(QStringLiteral("~/Library/Developer/Xcode/Archives"))});
    const CategoryItem* simulators = findRow(rows, QStringLiteral("Simulator Devices by Version"));
    ASSERT_TRUE(simulators && simulators->hasChildren());

    // The blocking scan copies the same way, with sizes.
    const CategoryScanResult blocking = FileSystemScanner::scanCategories(ScanMode::deepAnalysis);
    ASSERT_EQ(blocking.categories.size(), 2u);
    for (const CategoryItem& row : blocking.categories)
        expectReadOnly(row);
    EXPECT_GT(findRow(blocking.categories, QStringLiteral("Xcode Archives"))->sizeBytes, 0);
}

TEST_F(CategoryScanTest, ReadOnlyCopyOfATree)
{
    // leaf is built with a reveal path, a rule that deletes paths, and pending paths. empty and
    // group start as copies of it, with new ids and no reveal path.
    CategoryItem leaf;
    leaf.id = QUuid::createUuid();
    leaf.name = QStringLiteral("leaf");
    leaf.pathDescription = QStringLiteral("/x/leaf");
    leaf.finderPath = QStringLiteral("/reveal/here");
    leaf.isSelected = true;
    leaf.sizeBytes = 42;
    leaf.sizeString = QStringLiteral("0.042 KB");
    leaf.rule.edit().cleanType = clean::DeletePaths{{QStringLiteral("/x/leaf")}};
    leaf.pendingSizePaths = QStringList{QStringLiteral("/x/leaf")};
    CategoryItem empty = leaf;
    empty.id = QUuid::createUuid();
    empty.finderPath.reset();
    // empty gets a present but empty children list, unlike leaf, whose children are absent.
    empty.children = std::vector<CategoryItem>{};
    CategoryItem group = leaf;
    group.id = QUuid::createUuid();
    group.finderPath.reset();
    group.pathDescription = QStringLiteral("~/group");
    group.rule.edit().cleanType = clean::DeleteDirectory{};
    group.rule.edit().note = QStringLiteral("kept");
    group.isAtomicSelection = true;
    group.children = std::vector<CategoryItem>{leaf, empty};

    // readOnlyCopy gives new ids at every level. A row without a reveal path gets ~/group, its
    // pathDescription, while leaf keeps /reveal/here. The rule keeps its id and note but cleans
    // nothing, and isAtomicSelection, the size and the pending paths carry over.
    const CategoryItem copy = FileSystemScanner::readOnlyCopy(group);
    expectReadOnly(copy);
    EXPECT_NE(copy.id, group.id);
    EXPECT_EQ(copy.finderPath, QStringLiteral("~/group"));
    EXPECT_EQ(copy.rule->note, QStringLiteral("kept"));
    EXPECT_EQ(copy.rule->id, group.rule->id);
    EXPECT_TRUE(copy.isAtomicSelection);
    EXPECT_EQ(copy.sizeBytes, 42);
    EXPECT_EQ(copy.pendingSizePaths, group.pendingSizePaths);
    ASSERT_EQ(copy.children->size(), 2u);
    EXPECT_NE((*copy.children)[0].id, leaf.id);
    EXPECT_EQ((*copy.children)[0].finderPath, QStringLiteral("/reveal/here"));
    // Absent children stay absent, and an empty list stays present and empty.
    EXPECT_FALSE((*copy.children)[0].children);
    ASSERT_TRUE((*copy.children)[1].children);
    EXPECT_TRUE((*copy.children)[1].children->empty());
}

TEST_F(CategoryScanTest, UninstallAppsStreamsOnceOnTheCallingThread)
{
    makeSafeCleanupHome();
    // File access is recorded so the test can check that no rule's folder was touched.
    const auto recording = recordFileAccess();
    UpdateRecorder recorder;
    // Uninstall Apps streams a single empty update, and the callback runs on the test's own
    // thread.
    FileSystemScanner::streamCategoryScan(ScanMode::uninstallApps, true, recorder.callback());
    ASSERT_EQ(recorder.updates().size(), 1u);
    EXPECT_TRUE(recorder.updates().front().items.empty());
    EXPECT_FALSE(recorder.updates().front().containerAccessDenied);
    EXPECT_EQ(recorder.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    // No rule was run.
    EXPECT_FALSE(recording->touchedAtOrBelow(tree.logical(QStringLiteral("~/.Trash"))));
    EXPECT_FALSE(recording->touchedAtOrBelow(tree.logical(QStringLiteral("~/Library/Logs"))));

    installApplication(QStringLiteral("/Applications/Notebook.app"), QStringLiteral("com.example.Notebook"));
    // With an app installed, the blocking scan and scanRulesConcurrently into a LockedBox each
    // give one row, named for the app.
    const CategoryScanResult blocking = FileSystemScanner::scanCategories(ScanMode::uninstallApps);
    EXPECT_EQ(test::rowNames(blocking.categories), QStringList{QStringLiteral("Notebook")});
    EXPECT_FALSE(blocking.containerAccessDenied);
    LockedBox<CategoryScanResult> box;
    FileSystemScanner::scanRulesConcurrently(ScanMode::uninstallApps, false, box);
    EXPECT_EQ(test::rowNames(box.value().categories), QStringList{QStringLiteral("Notebook")});
}

TEST_F(CategoryScanTest, AccessFlagsAreReportedAndOredIn)
{
    makeSafeCleanupHome();
    // A container whose metadata may not be read leaves the container rule without rows.
    tree.fileSystem()->failOperation(
        Operation::readFile,
        tree.logical(QStringLiteral("~/Library/Containers/com.gone.sandboxed/.com.apple.containermanagerd.metadata.plist")),
        EACCES);

    const CategoryScanResult blocking = FileSystemScanner::scanCategories(ScanMode::safeCleanup);
    EXPECT_TRUE(blocking.containerAccessDenied);
    // The container rule gives no row, while the other rules still give theirs.
    EXPECT_FALSE(findRow(blocking.categories, QStringLiteral("Container Leftovers")));
    EXPECT_TRUE(findRow(blocking.categories, QStringLiteral("System Logs")));

    // Streamed, the denied rule reports its flag even without rows; the other rules carry none.
    UpdateRecorder recorder;
    FileSystemScanner::streamCategoryScan(ScanMode::safeCleanup, true, recorder.callback());
    // Exactly one streamed update, the container rule's, carries the flag.
    int denied = 0;
    for (const CategoryScanUpdate& update : recorder.updates())
        denied += update.containerAccessDenied ? 1 : 0;
    EXPECT_EQ(denied, 1);
}

TEST_F(CategoryScanTest, ConcurrentScansKeepTheirOwnRows)
{
    makeSafeCleanupHome();
    makeDeepAnalysisHome();
    UpdateRecorder safe;
    UpdateRecorder deep;
    {
        // Deep Analysis streams on a second thread while Safe Cleanup streams on this one; each
        // recorder must receive only its own mode's rows.
        std::thread other([&] { FileSystemScanner::streamCategoryScan(ScanMode::deepAnalysis, true, deep.callback()); });
        FileSystemScanner::streamCategoryScan(ScanMode::safeCleanup, true, safe.callback());
        other.join();
    }
    const std::size_t safeCount = safe.updates().size();
    const std::size_t deepCount = deep.updates().size();
    EXPECT_EQ(nameSet(safe.rows()), safeCleanupRowNames);
    EXPECT_EQ(nameSet(deep.rows()),
              (QSet<QString>{QStringLiteral("Xcode Archives"), QStringLiteral("Simulator Devices by Version")}));
    // Safe Cleanup rows stay writable; only the Deep Analysis rows are display-only.
    for (const CategoryItem& row : safe.rows())
        EXPECT_FALSE(row.isDisplayOnly) << row.name.toStdString();
    // Rules ran side by side, each reporting from its own thread; nothing arrives after the return.
    EXPECT_GT(safe.threads().size(), 1u);
    // After both calls have returned, a yield gives any late callback a chance to run, and the
    // counts must not grow.
    std::this_thread::yield();
    EXPECT_EQ(safe.updates().size(), safeCount);
    EXPECT_EQ(deep.updates().size(), deepCount);
}

TEST_F(CategoryScanTest, FullDiskAccessProbe)
{
    const QString stocks = tree.logical(QStringLiteral("~/Library/Containers/com.apple.stocks"));
    const QString safari = tree.logical(QStringLiteral("~/Library/Safari"));
    const QString mail = tree.logical(QStringLiteral("~/Library/Mail"));
    // missing means the folder is absent, denied means listing it fails with EPERM, and listed
    // means it can be listed.
    enum Folder { missing, denied, listed };
    // In this table, access is refused only when some folder is denied and none can be listed. All
    // three missing gives access, and denied, missing, denied doesn't.
    const struct {
        Folder stocks, safari, mail;
        bool access;
    } cases[] = {
        {denied, listed, missing, true},
        {denied, denied, denied, false},
        {missing, missing, missing, true},
        {denied, missing, denied, false},
        {listed, denied, denied, true},
        {missing, missing, denied, false},
    };
    for (const auto& c : cases) {
        // Faults and folders are reset for each case so earlier cases leave nothing behind.
        tree.fileSystem()->clearFaults();
        for (const auto& [path, state] : {std::pair{stocks, c.stocks}, std::pair{safari, c.safari}, std::pair{mail, c.mail}}) {
            // The folder is removed on the host side first, then made again only when the case
            // wants it present.
            QDir(tree.hostPath(path)).removeRecursively();
            if (state != missing)
                tree.makeDirectory(path);
            if (state == denied)
                tree.fileSystem()->failOperation(Operation::listDirectory, path, EPERM);
        }
        EXPECT_EQ(FileSystemScanner::hasFullDiskAccess(), c.access) << c.stocks << c.safari << c.mail;
        // Without access, the refused folders are named, in the probe's order.
        QStringList refused;
        for (const auto& [path, state] : {std::pair{stocks, c.stocks}, std::pair{safari, c.safari}, std::pair{mail, c.mail}}) {
            if (!c.access && state == denied)
                refused.append(path);
        }
        // The denied folders are expected in the probe's order, the order of the pairs above; when
        // there is access, the list is empty.
        EXPECT_EQ(FileSystemScanner::fullDiskAccessDeniedFolders(), refused) << c.stocks << c.safari << c.mail;
    }
}

TEST_F(CategoryScanTest, FullDiskAccessProbeSeesARealPermissionError)
{
    // Everyone may walk down to the Library; only the owner (root) may read Safari's folder.
    const QString safari = tree.logical(QStringLiteral("~/Library/Safari"));
    tree.makeDirectory(safari);
    // The ancestors are opened to everyone, so the only refusal met is on the folder made 0700.
    for (const QString& folder : {tree.rootFolder(), tree.hostPath(QStringLiteral("/Users")), tree.hostPath(tree.home()),
                                  tree.hostPath(QStringLiteral("~/Library"))})
        ASSERT_EQ(::chmod(folder.toUtf8().constData(), 0755), 0) << folder.toStdString();
    ASSERT_EQ(::chmod(tree.hostPath(safari).toUtf8().constData(), 0700), 0);
    {
        // With the ScopedFsUid in scope, the 0700 folder is refused and no other probed folder
        // exists, so the probe reports no access.
        const test::ScopedFsUid nobody;
        EXPECT_FALSE(FileSystemScanner::hasFullDiskAccess());
    }
    // One folder that may be listed outweighs the refusal.
    tree.makeDirectory(QStringLiteral("~/Library/Mail"));
    ASSERT_EQ(::chmod(tree.hostPath(QStringLiteral("~/Library/Mail")).toUtf8().constData(), 0755), 0);
    // With a 0755 folder that can be listed now present, the same uid gets access.
    const test::ScopedFsUid nobody;
    EXPECT_TRUE(FileSystemScanner::hasFullDiskAccess());
}

} // namespace
} // namespace sw
