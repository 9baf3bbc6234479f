// The main view model's pipelines with a scanner whose results the test writes and holds:
// generations, merging, deferred sizes, ticks carried over, Deep Analysis sections, the mode
// switch, the disk space and the Full Disk Access probe.

#include "ModelTestSupport.h"

#include "scan/ByteCountText.h"
#include "scan/Sizes.h"
#include "support/MacTree.h"
#include "window/ModeListPane.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

// Lets googletest show a QString in a failed expectation as quoted text; the attribute keeps the
// compiler quiet in case no expectation ever prints one.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace sw::test {
namespace {

using Section = FileSystemScanner::DetailSectionKind;

// A scanner whose every answer comes from the test; nothing touches the disk. Calls are counted.
class ScriptedScanner final : public ScannerPort {
public:
    // Receives the 1-based count of calls to scanCategories, so a hook can answer the first scan
    // differently from later ones; with no hook a scan finds no applications.
    std::function<std::vector<CategoryItem>(int call)> applications;
    // Receives the mode, the 1-based call count and the model's callback, and delivers every
    // update itself; with no hook a streamed scan delivers nothing at all.
    std::function<void(ScanMode, int call, const FileSystemScanner::CategoryScanCallback&)> stream;
    // With no hook the refresh returns the rows it was given, ids included.
    std::function<std::vector<CategoryItem>(const std::vector<CategoryItem>&)> refresh;
    std::function<CategoryItem(const CategoryItem&)> remeasure;
    // Used by finalizeDynamicItem: returning std::nullopt drops the row, and with no hook the row
    // passes through unchanged.
    std::function<std::optional<CategoryItem>(const CategoryItem&)> measure;
    std::function<void(const DetailSectionHandler&)> sections;
    // Atomic so the test can flip it between probes while the model's asynchronous work reads it.
    std::atomic<bool> fullDiskAccess{true};
    // Mutable because the overrides that count are const; both start at 0, so the first call sees
    // 1.
    mutable std::atomic<int> applicationScans{0};
    mutable std::atomic<int> streamedScans{0};

    // Counts before calling the hook so a hook that throws or blocks still counts; the second
    // field of the result is always false here.
    CategoryScanResult scanCategories(ScanMode) const override
    {
        const int call = ++applicationScans;
        return {applications ? applications(call) : std::vector<CategoryItem>{}, false};
    }
    // The boolean argument is ignored; only the hook decides what gets delivered and when.
    void streamCategoryScan(ScanMode mode, bool, const FileSystemScanner::CategoryScanCallback& onUpdate) const override
    {
        const int call = ++streamedScans;
        if (stream)
            stream(mode, call, onUpdate);
    }
    CategoryScanResult refreshUninstallItems(const std::vector<CategoryItem>& items) const override
    {
        return {refresh ? refresh(items) : items, false};
    }
    CategoryItem remeasureApplicationItem(const CategoryItem& item) const override
    {
        return remeasure ? remeasure(item) : item;
    }
    // Never calls a hook: it only clears the deferred paths, so any row reaching this step leaves
    // it with its size unchanged.
    CategoryItem measurePendingSizes(const CategoryItem& item) const override
    {
        CategoryItem measured = item;
        measured.pendingSizePaths.reset();
        return measured;
    }
    std::optional<CategoryItem> finalizeDynamicItem(CategoryItem item) const override
    {
        return measure ? measure(item) : std::optional<CategoryItem>(item);
    }
    void scanDetailSections(const DetailSectionHandler& onUpdate) const override
    {
        if (sections)
            sections(onUpdate);
    }
    // A denied probe always names this one folder, which FullDiskAccessProbe compares exactly.
    QStringList fullDiskAccessDeniedFolders() const override
    {
        return fullDiskAccess ? QStringList() : QStringList{QStringLiteral("/Users/tester/Library/Safari")};
    }
};

// Each call gets a new id, so two rows with the same name and path still differ by id; the size
// defaults to 0 and is shown through rowSizeString.
CategoryItem row(const QString& name, const QString& path, qint64 size = 0)
{
    CategoryItem item;
    item.id = QUuid::createUuid();
    item.name = name;
    item.pathDescription = path;
    item.sizeBytes = size;
    item.sizeString = rowSizeString(size);
    item.rule.edit().cleanType = clean::DeleteDirectory{};
    return item;
}

// Marks the row's size as deferred by listing its own path, which sends it through the deferred
// measure (finalizeDynamicItem).
CategoryItem pending(CategoryItem item)
{
    item.pendingSizePaths = QStringList{item.pathDescription};
    return item;
}

// An application row with a fresh id for the row and each detail (the bundle first).
CategoryItem application(const QString& name, const QStringList& related = {})
{
    // Atomic selection with an engaged, initially empty child list, so an application always has
    // children even when no related paths are given.
    CategoryItem app = row(name, QStringLiteral("/Applications/%1.app").arg(name));
    app.isAtomicSelection = true;
    app.children = std::vector<CategoryItem>{};
    // For application("Notebook", {"~/Library/Caches/x"}) this makes two details, "Notebook.app"
    // (required) and "x" (not required), in that order.
    for (const QString& path : QStringList{app.pathDescription} + related) {
        CategoryItem detail = row(path.section(u'/', -1), path);
        // Details carry no clean action of their own; only the application row itself deletes.
        detail.rule.edit().cleanType = clean::None{};
        detail.isSelectionDetail = true;
        detail.isRequiredSelectionDetail = path == app.pathDescription;
        app.children->push_back(detail);
    }
    return app;
}

// The same rows rebuilt with fresh ids everywhere, as the scanner's refresh gives them.
std::vector<CategoryItem> withFreshIds(std::vector<CategoryItem> rows)
{
    // Recurses into children so every level gets new ids, as a real refresh or re-measure would;
    // names and paths stay as they are.
    for (CategoryItem& item : rows) {
        item.id = QUuid::createUuid();
        if (item.children)
            item.children = withFreshIds(*item.children);
    }
    return rows;
}

// Only looks one level down, at the details of top-level rows, in the session's row order; rows
// without children add nothing.
QStringList tickedPaths(const ScanModeSession& session)
{
    QStringList paths;
    for (const CategoryItem& app : session.categories())
        for (const CategoryItem& detail : app.children.value_or(std::vector<CategoryItem>{}))
            if (session.selectedIDs().contains(detail.id))
                paths.append(detail.pathDescription);
    return paths;
}

class ModelPipelineTest : public ::testing::Test {
protected:
    MacTree tree;
    // Declared after the tree so it is built from an already constructed tree.
    TreeContext context{tree};
    // Shared with the model, so the test can set hooks and read counters after the model is built.
    std::shared_ptr<ScriptedScanner> scanner = std::make_shared<ScriptedScanner>();
    // Optional so a test can destroy the model and build a new one around a fresh scanner, as the
    // throwing-steps test does.
    std::optional<ContentViewModel> model;

    void SetUp() override { model.emplace(scanner); }
    void TearDown() override
    {
        // The model goes first so no new work is started while the queued work it left behind is
        // drained.
        model.reset();
        drainWork();
    }

    // Waits until the session has loaded and is idle; work items the test holds keep running.
    void waitUntilSettled(const ScanModeSession& session)
    {
        ASSERT_TRUE(waitUntil([&] { return isSettled(session); }));
        // Delivers the queued notifications once instead of draining, so a Gate the test still
        // holds closed does not block the wait.
        QCoreApplication::sendPostedEvents();
    }
};

TEST_F(ModelPipelineTest, ASecondUninstallScanDropsEveryResultOfTheFirst)
{
    // The first scan blocks inside the scanner until the test opens this gate.
    auto held = std::make_shared<Gate>();
    scanner->applications = [held](int call) {
        if (call == 1) {
            held->wait();
            return std::vector<CategoryItem>{application(QStringLiteral("First"))};
        }
        return std::vector<CategoryItem>{application(QStringLiteral("Second"))};
    };
    // The refresh hook may be called off the test thread, so appends to the list are guarded.
    std::mutex lock;
    QStringList refreshed;
    scanner->refresh = [&](const std::vector<CategoryItem>& items) {
        std::lock_guard guard(lock);
        refreshed += namesOf(items);
        return items;
    };
    ScanModeSession& session = model->uninstallSession();
    model->scan(ScanMode::uninstallApps);
    // Makes sure the first scan is really inside the scanner before the second one starts.
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    model->scan(ScanMode::uninstallApps);
    waitUntilSettled(session);
    // Opened only after the second scan has settled, so the first scan's result arrives last and
    // must still be dropped, even before it reaches the refresh step.
    held->open();
    drainWork();

    EXPECT_EQ(namesOf(session.categories()), QStringList{"Second"});
    EXPECT_EQ(refreshed, QStringList{"Second"});
    EXPECT_TRUE(isSettled(session));
}

TEST_F(ModelPipelineTest, ASecondStreamedScanDropsEveryResultOfTheFirstAndUpdatesMerge)
{
    auto held = std::make_shared<Gate>();
    scanner->stream = [held](ScanMode, int call, const FileSystemScanner::CategoryScanCallback& onUpdate) {
        if (call == 1) {
            // The first scan delivers one row before blocking and one after; neither may survive
            // the second scan.
            onUpdate({{row(QStringLiteral("first"), QStringLiteral("~/a"), 1)}, false});
            held->wait();
            onUpdate({{row(QStringLiteral("late"), QStringLiteral("~/b"), 1)}, false});
            return;
        }
        // Trace: after this update the rows are [same ~/s 1, other ~/o 4]; the next update
        // replaces "same ~/s" in place with size 2, and the last adds "same ~/t 3" at the end and
        // marks the stream finished.
        onUpdate({{row(QStringLiteral("same"), QStringLiteral("~/s"), 1), row(QStringLiteral("other"), QStringLiteral("~/o"), 4)}, false});
        // The same name and path replaces in place; the same name at another path is added.
        onUpdate({{row(QStringLiteral("same"), QStringLiteral("~/s"), 2)}, false});
        onUpdate({{row(QStringLiteral("same"), QStringLiteral("~/t"), 3)}, true});
    };
    ScanModeSession& session = model->safeCleanupSession();
    model->scan(ScanMode::safeCleanup);
    ASSERT_TRUE(waitUntil([&] { return held->waiting() == 1; }));
    model->scan(ScanMode::safeCleanup);
    waitUntilSettled(session);
    held->open();
    drainWork();

    QStringList shown;
    for (const CategoryItem& item : session.categories())
        shown.append(QStringLiteral("%1 %2 %3").arg(item.name, item.pathDescription).arg(item.sizeBytes));
    EXPECT_EQ(shown, (QStringList{"same ~/s 2", "other ~/o 4", "same ~/t 3"}));
    EXPECT_TRUE(isSettled(session));
}

TEST_F(ModelPipelineTest, DeferredSizesReplaceRowsAndAGroupLeftEmptyIsRemoved)
{
    // A deferred group whose only child is also deferred; its measure returns std::nullopt, which
    // must remove the group.
    CategoryItem group = pending(row(QStringLiteral("Leftovers"), QStringLiteral("Leftovers")));
    group.children = std::vector<CategoryItem>{pending(row(QStringLiteral("gone"), QStringLiteral("~/gone")))};
    scanner->stream = [&](ScanMode, int, const FileSystemScanner::CategoryScanCallback& onUpdate) {
        onUpdate({{group, pending(row(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs")))}, false});
        // Already measured, so it never goes through the measure hook.
        onUpdate({{row(QStringLiteral("Measured"), QStringLiteral("~/m"), 9)}, false});
    };
    scanner->measure = [](const CategoryItem& item) -> std::optional<CategoryItem> {
        if (item.name == QStringLiteral("Leftovers"))
            return std::nullopt;
        CategoryItem measured = item;
        measured.sizeBytes = 5000;
        measured.sizeString = formatByteCount(5000);
        return measured;
    };
    ScanModeSession& session = model->safeCleanupSession();
    FlagRecorder flags(*model, session);
    model->scan(ScanMode::safeCleanup);
    waitUntilSettled(session);

    // Three recorded flag states in order: the streamed scan, then loading the deferred sizes,
    // then settled.
    EXPECT_EQ(flags.states(), (QStringList{"S..", ".LH", "..H"}));
    EXPECT_EQ(namesOf(session.categories()), (QStringList{"Logs", "Measured"}));
    // Logs comes first once Leftovers is removed, and it now carries the hook's measured size.
    EXPECT_EQ(session.categories().front().sizeBytes, 5000);
    EXPECT_FALSE(session.categories().front().pendingSizePaths);
}

// A folder that its deferred measuring finds not to be read whole comes back unticked; a tick
// the user gave it before that was known goes too, while the other ticks stay.
TEST_F(ModelPipelineTest, AFolderMeasuredAsNotReadWholeLosesItsTick)
{
    CategoryItem group = row(QStringLiteral("Leftovers"), QStringLiteral("Leftovers"));
    // The group shows no checkbox of its own; both leaves start ticked and must be read whole.
    group.rule.edit().isCheckboxHidden = true;
    group.children = std::vector<CategoryItem>{};
    for (const char* name : {"open", "sealed"}) {
        CategoryItem leaf = pending(row(QString::fromUtf8(name), QStringLiteral("~/") + QString::fromUtf8(name)));
        leaf.isSelected = true;
        leaf.requiresReadWhole = true;
        group.children->push_back(leaf);
    }
    scanner->stream = [&](ScanMode, int, const FileSystemScanner::CategoryScanCallback& onUpdate) {
        onUpdate({{group}, false});
    };
    // Holds the deferred measure, so the toggle below happens while the sizes are still unknown.
    auto measuring = std::make_shared<Gate>();
    scanner->measure = [&](const CategoryItem& item) -> std::optional<CategoryItem> {
        measuring->wait();
        CategoryItem measured = item;
        // Only "sealed" is found unreadable; "open" comes back unchanged.
        for (CategoryItem& leaf : measured.children->edit()) {
            if (leaf.name == QStringLiteral("sealed"))
                markContentsUnread(leaf);
        }
        return measured;
    };
    ScanModeSession& session = model->safeCleanupSession();
    model->scan(ScanMode::safeCleanup);
    ASSERT_TRUE(waitUntil([&] { return measuring->waiting() == 1; }));

    // Both leaves ticked through their group while the sizes are measured.
    model->toggleSelection(session.categories().front(), &session);
    const CategoryItem& before = session.categories().front();
    const QUuid open = before.children->at(0).id;
    const QUuid sealed = before.children->at(1).id;
    ASSERT_EQ(session.selectedIDs(), (QSet<QUuid>{open, sealed}));

    measuring->open();
    waitUntilSettled(session);
    // The measured result removes only the unreadable leaf's tick, even though the user had given
    // it.
    EXPECT_EQ(session.selectedIDs(), QSet<QUuid>{open});
    const CategoryItem& unread = session.categories().front().children->at(1);
    EXPECT_FALSE(unread.isSelected);
    EXPECT_EQ(unread.rule->note, QStringLiteral("Contents could not be read"));

    // Ticking it by hand stays possible.
    model->toggleSelection(unread, &session);
    EXPECT_EQ(session.selectedIDs(), (QSet<QUuid>{open, sealed}));
}

TEST_F(ModelPipelineTest, TicksFollowRefreshedAndRemeasuredApplicationRowsByPath)
{
    // A related file that only the refreshed Notebook row carries.
    const QString related = QStringLiteral("~/Library/Caches/com.example.notebook");
    scanner->applications = [](int) {
        return std::vector<CategoryItem>{application(QStringLiteral("Notebook")), application(QStringLiteral("Sketcher"))};
    };
    auto refreshHeld = std::make_shared<Gate>();
    scanner->refresh = [&](const std::vector<CategoryItem>& items) {
        refreshHeld->wait();
        // Every row comes back with new ids, and Notebook is replaced by a version with two
        // details, so a tick can only follow by path.
        std::vector<CategoryItem> rows = withFreshIds(items);
        // The details now carry the related file.
        CategoryItem withRelated = application(QStringLiteral("Notebook"), {related});
        rows.front() = withRelated;
        return rows;
    };
    auto remeasureHeld = std::make_shared<Gate>();
    scanner->remeasure = [&](const CategoryItem& item) {
        remeasureHeld->wait();
        // Another set of new ids, and a size the test can recognize after the re-measure.
        CategoryItem measured = withFreshIds({item}).front();
        measured.sizeBytes = 777;
        return measured;
    };
    ScanModeSession& session = model->uninstallSession();
    model->scan(ScanMode::uninstallApps);
    ASSERT_TRUE(waitUntil([&] { return refreshHeld->waiting() == 1; }));
    // Waits for the quick rows to be shown while their details are still loading.
    ASSERT_TRUE(waitUntil([&] { return session.isLoadingDetails() && session.categories().size() == 2; }));

    // Tick Notebook's bundle while its details load.
    const CategoryItem quickBundle = session.categories().front().children->front();
    // Toggling the application row ticks only its required bundle detail, as the assertion shows.
    model->toggleSelection(session.categories().front(), &session);
    ASSERT_EQ(session.selectedIDs(), QSet<QUuid>{quickBundle.id});

    refreshHeld->open();
    // Two details mean the refreshed Notebook row has replaced the quick one.
    ASSERT_TRUE(waitUntil([&] { return session.categories().front().children->size() == 2; }));
    EXPECT_EQ(tickedPaths(session), QStringList{"/Applications/Notebook.app"});
    // The tick moved to the new bundle's id; the stale id is not kept alongside it.
    EXPECT_FALSE(session.selectedIDs().contains(quickBundle.id));

    // Tick the related file too, then let the re-measured rows (new ids again) arrive.
    model->toggleSelection(session.categories().front().children->back(), &session);
    remeasureHeld->open();
    waitUntilSettled(session);
    EXPECT_EQ(session.categories().front().sizeBytes, 777);
    // Both ticks followed the paths onto the re-measured rows; a count of 2 means no stale ids
    // were left in the selection.
    EXPECT_EQ(tickedPaths(session), (QStringList{"/Applications/Notebook.app", related}));
    EXPECT_EQ(session.selectedIDs().size(), 2);
}

TEST_F(ModelPipelineTest, DeepAnalysisSectionsAreMergedAndSortedAfterTheDeferredSizes)
{
    scanner->stream = [](ScanMode, int, const FileSystemScanner::CategoryScanCallback& onUpdate) {
        onUpdate({{pending(row(QStringLiteral("Archives"), QStringLiteral("~/Library/Developer/Xcode/Archives")))}, false});
    };
    // Display-only children with no clean action, whose name also serves as their path.
    auto child = [](const char* name, qint64 size) {
        CategoryItem item = row(QString::fromUtf8(name), QString::fromUtf8(name), size);
        item.rule.edit().cleanType = clean::None{};
        item.isDisplayOnly = true;
        return item;
    };
    // Trace: Home gets a 10, b 30, a 50 (replacing the first a) and c 30; sorted largest first
    // that is a 50, b 30, c 30, with the tie between b and c kept in arrival order, and a total of
    // 50+30+30 = 110.
    scanner->sections = [&](const ScannerPort::DetailSectionHandler& onUpdate) {
        onUpdate({Section::homeDirectory, child("a", 10)});
        onUpdate({Section::homeDirectory, child("b", 30)});
        onUpdate({Section::installedTools, child("x", 5)});
        onUpdate({Section::homeDirectory, child("a", 50)});
        onUpdate({Section::homeDirectory, child("c", 30)});
    };
    ScanModeSession& session = model->deepAnalysisSession();
    FlagRecorder flags(*model, session);
    model->scan(ScanMode::deepAnalysis);
    waitUntilSettled(session);

    EXPECT_EQ(flags.states(), (QStringList{"S..", ".LH", "..H"}));
    // The streamed row comes first, then the sections in the order shown.
    ASSERT_EQ(namesOf(session.categories()), (QStringList{"Archives", "Home Directory", "Installed Tools"}));
    // The deferred size of Archives was measured before the sections were merged.
    EXPECT_FALSE(session.categories()[0].pendingSizePaths);
    const CategoryItem& home = session.categories()[1];
    EXPECT_EQ(namesOf(*home.children), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(home.children->front().sizeBytes, 50);
    EXPECT_EQ(home.sizeBytes, 110);
    EXPECT_EQ(home.sizeString, formatByteCount(110));
    EXPECT_EQ(home.pathDescription, QStringLiteral("Home Directory"));
    EXPECT_EQ(home.iconColor, NamedColor::blue);
    // Sections are built ticked, with no clean action, and tied to Deep Analysis.
    EXPECT_TRUE(home.isSelected);
    EXPECT_EQ(home.rule->cleanType, CleanType(clean::None{}));
    EXPECT_EQ(home.rule->scanMode, ScanMode::deepAnalysis);
    const CategoryItem& tools = session.categories()[2];
    EXPECT_EQ(tools.iconColor, NamedColor::primary);
    EXPECT_EQ(tools.sizeString, formatByteCount(5));
}

TEST_F(ModelPipelineTest, DeepAnalysisSectionsThatThrowStillEndTheLoad)
{
    // Delivers one section and then throws; the load must still end and keep what was delivered.
    scanner->sections = [](const ScannerPort::DetailSectionHandler& onUpdate) {
        onUpdate({Section::installedTools, row(QStringLiteral("x"), QStringLiteral("x"), 5)});
        throw std::runtime_error("a scanner failed");
    };
    ScanModeSession& session = model->deepAnalysisSession();
    model->scan(ScanMode::deepAnalysis);
    waitUntilSettled(session);
    EXPECT_EQ(namesOf(session.categories()), QStringList{"Installed Tools"});
}

// An application scan that throws never read the application folders: the empty list says that
// the applications could not be listed and why, not that the folders are empty. The next scan
// that reads them says what it found.
TEST_F(ModelPipelineTest, AFailedApplicationScanSaysTheApplicationsCouldNotBeListed)
{
    // Only the first scan throws; the second finds no applications at all.
    scanner->applications = [](int call) -> std::vector<CategoryItem> {
        if (call == 1)
            throw std::runtime_error("the volume went away");
        return {};
    };
    ScanModeSession& session = model->uninstallSession();
    // Reads the session's empty-list text the way the window shows it.
    ModeListPane pane(&session);

    model->scan(ScanMode::uninstallApps);
    waitUntilSettled(session);
    // The exception's message is part of the text, ending in a full stop.
    EXPECT_EQ(pane.emptyListText(), QStringLiteral("The applications could not be listed: the volume went away."));

    model->scan(ScanMode::uninstallApps);
    waitUntilSettled(session);
    // Only the start of the text is checked; the rest is printed if the check fails.
    EXPECT_TRUE(pane.emptyListText().startsWith(QStringLiteral("No applications in /Applications or ")))
        << pane.emptyListText().toStdString();
}

// Whichever step of a load throws, the load ends (no "Scanning...", no spinner left) with the rows
// delivered before the failure.
TEST_F(ModelPipelineTest, AStepThatThrowsEndsItsLoadWithTheRowsItHad)
{
    // Lambdas that call this still need a return statement after it so that their return types are
    // deduced.
    const auto fail = [] { throw std::runtime_error("a scanner failed"); };
    struct Case {
        const char* name;
        ScanMode mode;
        std::function<void(ScriptedScanner&)> arrange;
        // The names of the top-level rows the session must end with.
        QStringList rows;
    };
    const auto twoApplications = [](int) {
        return std::vector<CategoryItem>{application(QStringLiteral("Notebook")), application(QStringLiteral("Sketcher"))};
    };
    const Case cases[] = {
        {"the application scan", ScanMode::uninstallApps,
         [&](ScriptedScanner& s) { s.applications = [&](int) -> std::vector<CategoryItem> { fail(); return {}; }; },
         {}},
        {"the application details", ScanMode::uninstallApps,
         [&](ScriptedScanner& s) {
             s.applications = twoApplications;
             // The quick scan's rows stay when the details step throws.
             s.refresh = [&](const std::vector<CategoryItem>&) -> std::vector<CategoryItem> { fail(); return {}; };
         },
         {"Notebook", "Sketcher"}},
        {"an application's measure", ScanMode::uninstallApps,
         [&](ScriptedScanner& s) {
             s.applications = twoApplications;
             // Only Sketcher's re-measure throws; Notebook's goes through unchanged.
             s.remeasure = [&](const CategoryItem& item) {
                 if (item.name == QStringLiteral("Sketcher"))
                     fail();
                 return item;
             };
         },
         {"Notebook", "Sketcher"}},
        {"the streamed scan", ScanMode::safeCleanup,
         [&](ScriptedScanner& s) {
             s.stream = [&](ScanMode, int, const FileSystemScanner::CategoryScanCallback& onUpdate) {
                 onUpdate({{row(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 3)}, false});
                 // Throws after one row, so that row must stay.
                 fail();
             };
         },
         {"Logs"}},
        {"a deferred size", ScanMode::safeCleanup,
         [&](ScriptedScanner& s) {
             s.stream = [](ScanMode, int, const FileSystemScanner::CategoryScanCallback& onUpdate) {
                 onUpdate({{pending(row(QStringLiteral("Caches"), QStringLiteral("~/Library/Caches"))),
                            row(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 3)},
                           false});
             };
             // Both rows stay, Caches still without a measured size.
             s.measure = [&](const CategoryItem&) -> std::optional<CategoryItem> { fail(); return std::nullopt; };
         },
         {"Caches", "Logs"}},
        {"a deferred size of Deep Analysis", ScanMode::deepAnalysis,
         [&](ScriptedScanner& s) {
             s.stream = [](ScanMode, int, const FileSystemScanner::CategoryScanCallback& onUpdate) {
                 onUpdate({{pending(row(QStringLiteral("Archives"), QStringLiteral("~/Archives")))}, false});
             };
             s.measure = [&](const CategoryItem&) -> std::optional<CategoryItem> { fail(); return std::nullopt; };
         },
         {"Archives"}},
    };
    // Each case gets its own model and scanner, so the hooks of one case never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old model is destroyed and its work drained before the scanner it uses is replaced.
        model.reset();
        drainWork();
        scanner = std::make_shared<ScriptedScanner>();
        c.arrange(*scanner);
        model.emplace(scanner);
        ScanModeSession& session = model->session(c.mode);
        model->scan(c.mode);
        // EXPECT rather than ASSERT, so one case that hangs until the 20000 ms timeout still lets
        // the others run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return isSettled(session); }, 20000));
        drainWork();
        EXPECT_FALSE(session.isScanning());
        EXPECT_FALSE(session.isLoadingDetails());
        EXPECT_TRUE(session.hasLoaded());
        EXPECT_EQ(namesOf(session.categories()), c.rows);
    }
}

TEST_F(ModelPipelineTest, AModeSwitchLandsOneTurnLaterAndLoadsOnlyTheFirstVisit)
{
    // Two requests for the same mode; together they start only one streamed scan.
    model->selectMode(ScanMode::safeCleanup);
    model->selectMode(ScanMode::safeCleanup);
    // Right after the calls the mode has not changed yet; it changes one turn of the event loop
    // later.
    EXPECT_EQ(model->scanMode(), ScanMode::uninstallApps);
    ASSERT_TRUE(waitUntil([&] { return model->scanMode() == ScanMode::safeCleanup; }));
    waitUntilSettled(model->safeCleanupSession());
    EXPECT_EQ(scanner->streamedScans, 1);
    // Building the model did not scan the starting mode.
    EXPECT_EQ(scanner->applicationScans, 0);

    // The first visit to Uninstall loads it once; going back to Safe Cleanup starts no second
    // streamed scan.
    model->selectMode(ScanMode::uninstallApps);
    waitUntilSettled(model->uninstallSession());
    model->selectMode(ScanMode::safeCleanup);
    ASSERT_TRUE(waitUntil([&] { return model->scanMode() == ScanMode::safeCleanup; }));
    drainWork();
    EXPECT_EQ(scanner->streamedScans, 1);
    EXPECT_EQ(scanner->applicationScans, 1);
    EXPECT_EQ(&model->session(), &model->safeCleanupSession());
}

TEST_F(ModelPipelineTest, FullDiskAccessProbe)
{
    scanner->fullDiskAccess = false;
    // The probe is asynchronous, so the result is awaited rather than read at once.
    model->refreshFullDiskAccessStatus();
    ASSERT_TRUE(waitUntil([&] { return model->needsFullDiskAccess(); }));
    EXPECT_EQ(model->fullDiskAccessDeniedFolders(), QStringList{QStringLiteral("/Users/tester/Library/Safari")});
    scanner->fullDiskAccess = true;
    model->refreshFullDiskAccessStatus();
    ASSERT_TRUE(waitUntil([&] { return !model->needsFullDiskAccess(); }));
}

TEST_F(ModelPipelineTest, DiskSpaceOfTheHomeVolume)
{
    // Copies the tree's services with another file system; the returned scope keeps them in effect
    // while it lives.
    auto install = [&](std::shared_ptr<const FileSystem> fileSystem) {
        Services services = tree.services();
        services.fileSystem = std::move(fileSystem);
        return std::make_unique<ScopedContext>(std::move(services));
    };
    {
        // A total of 1000 bytes with 400 free, so 600 used.
        auto scope = install(std::make_shared<PlantedCapacityFileSystem>(tree.fileSystem(), VolumeCapacity{1000, 400}));
        model->refreshDiskSpace();
        ASSERT_TRUE(waitUntil([&] { return model->totalBytes() == 1000; }));
        // Drained while the scope still holds the planted file system, so the refresh has read
        // through it.
        drainWork();
    }
    EXPECT_EQ(model->freeBytes(), 400);
    EXPECT_EQ(model->usedBytes(), 600);
    {
        // More free than the total: nothing used.
        auto scope = install(std::make_shared<PlantedCapacityFileSystem>(tree.fileSystem(), VolumeCapacity{100, 300}));
        model->refreshDiskSpace();
        ASSERT_TRUE(waitUntil([&] { return model->totalBytes() == 100; }));
        drainWork();
    }
    EXPECT_EQ(model->freeBytes(), 300);
    EXPECT_EQ(model->usedBytes(), 0);

    // A failed read keeps the values and says why on the standard output.
    tree.fileSystem()->failOperation(FaultInjectingFileSystem::Operation::volumeCapacity, tree.home(), EIO);
    // Reads the failure through the same injected fault, so the printed message can be compared
    // exactly.
    const QString reason = tree.fileSystem()->volumeCapacity(tree.home()).error().description;
    ASSERT_FALSE(reason.isEmpty());
    ::testing::internal::CaptureStdout();
    model->refreshDiskSpace();
    drainWork();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(QString::fromStdString(printed), QStringLiteral("Failed to load real disk space: %1\n").arg(reason));
    // The values from the last good read are kept.
    EXPECT_EQ(model->totalBytes(), 100);
    EXPECT_EQ(model->freeBytes(), 300);

    // The real volume of the tree: a plausible answer.
    tree.fileSystem()->clearFaults();
    model->refreshDiskSpace();
    // Assumes the real volume's total differs from the 100 bytes planted before.
    ASSERT_TRUE(waitUntil([&] { return model->totalBytes() != 100; }));
    EXPECT_GT(model->totalBytes(), 0);
    EXPECT_LE(model->freeBytes(), model->totalBytes());
    EXPECT_EQ(model->usedBytes(), model->totalBytes() - model->freeBytes());
}

} // namespace
} // namespace sw::test
