// Pictures of the main window for a person to look at: the real window and model over the demo
// tree, each mode after its scan (with a selected row; Safe Cleanup also with a group selected and
// the keyboard on Clean), the uninstall confirmation, "Deletion Failed" and the list after that
// failed clean, the Finder-service confirmation panel, the About box, the settings window and an
// Uninstall Apps list that found nothing, written as PNG files to $SWEEPWRIGHT_SCREENSHOT_DIR
// (else ./screenshots): once under the style's own light palette, and once more under a dark one
// (qt6ct's "darker" under Fusion), whose pictures end in "-dark". The only check is that no
// picture is blank: looks depend on the theme and the fonts, so nothing is compared with a
// reference.

#include "app/AboutBox.h"
#include "app/updates/AppUpdater.h"
#include "app/updates/SettingsView.h"
#include "cleaning/PrivilegedHelperManager.h"
#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"
#include "app/uninstall/UninstallPlanner.h"
#include "platform/Concurrency.h"
#include "platform/Context.h"
#include "platform/FaultInjectingFileSystem.h"
#include "platform/Paths.h"
#include "platform/desktop/AppIcons.h"
#include "platform/desktop/Updater.h"
#include "scan/ScanMode.h"
#include "support/DarkPalette.h"
#include "support/FakePrivilegedServices.h"
#include "support/MacTree.h"
#include "support/ManualSteps.h"
#include "support/RecordingWorkspace.h"
#include "support/demo/DemoTree.h"
#include "window/ContentView.h"
#include "window/ModeListPane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

namespace sw {
namespace {

const QString demoHome = QStringLiteral("/Users/demo");

bool waitUntil(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 120000);
}

// Whether every pixel of the image has one colour (an empty image counts as blank).
bool isBlank(const QImage& image)
{
    if (image.isNull())
        return true;
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb first = pixels.pixel(0, 0);
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            if (line[x] != first)
                return false;
        }
    }
    return true;
}

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("SWEEPWRIGHT_SCREENSHOT_DIR");
    return folder.isEmpty() ? QDir::current().filePath(QStringLiteral("screenshots")) : folder;
}

// The window with an alert drawn over it where it stands on the screen (kept inside the window's
// picture), as a person sees a window-modal alert.
QImage windowWithAlert(QWidget& window, QWidget& alert)
{
    QImage picture = window.grab().toImage();
    const QImage sheet = alert.grab().toImage();
    const qreal scale = picture.devicePixelRatio();
    QPoint at = alert.geometry().topLeft() - window.geometry().topLeft();
    at.setX(qBound(0, at.x(), qMax(0, int(picture.width() / scale) - int(sheet.width() / sheet.devicePixelRatio()))));
    at.setY(qBound(0, at.y(), qMax(0, int(picture.height() / scale) - int(sheet.height() / sheet.devicePixelRatio()))));
    QPainter painter(&picture);
    painter.drawImage(at, sheet);
    return picture;
}

// An updater that is never started: the settings window only shows its two values.
class IdleUpdater final : public Updater {
public:
    void startUpdater() override {}
    void checkForUpdates() override {}
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool canCheckForUpdates() const override { return true; }
};

// Each picture under the palette named by the parameter: "light" (the style's own) or "dark".
class ScreenshotsTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        m_palette = QApplication::palette();
        if (isDark()) {
            QApplication::setStyle(QStringLiteral("Fusion"));
            QApplication::setPalette(test::darkerPalette());
        }
        test::writeDemoTree(tree);
        Services services = tree.services();
        services.environment.insert(QStringLiteral("SHELL"), QStringLiteral("/nonexistent/shell"));
        services.workspace = std::make_shared<test::RecordingWorkspace>();
        scope.emplace(std::move(services));
        QSettings().setValue(ContentView::deepAnalysisIntroductionKey, true);
        ASSERT_TRUE(QDir().mkpath(screenshotFolder()));

        window = std::make_unique<ContentView>();
        window->resize(1100, 680);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        waitUntilSettled(ScanMode::uninstallApps);
    }

    void TearDown() override
    {
        window.reset();
        for (int round = 0; round < 3; ++round) {
            waitForWorkItems();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QApplication::setPalette(m_palette);
    }

    static bool isDark() { return QLatin1String(GetParam()) == QLatin1String("dark"); }

    ScanModeSession& session(ScanMode mode) const { return window->model().session(mode); }

    void waitUntilSettled(ScanMode mode) const
    {
        ASSERT_TRUE(waitUntil([&] { return session(mode).hasLoaded() && !session(mode).isBusy(); }))
            << "the scan of " << qPrintable(rawValue(mode)) << " did not end";
    }

    void switchTo(ScanMode mode) const
    {
        window->chooseMode(mode);
        ASSERT_TRUE(waitUntil([&] { return window->model().scanMode() == mode; }));
        waitUntilSettled(mode);
    }

    // Writes the picture under `name`.png ("-dark" added under the dark palette) and checks that
    // it is not blank.
    static void save(const QImage& picture, const QString& name)
    {
        EXPECT_FALSE(isBlank(picture)) << qPrintable(name) << " is blank";
        const QString file = name + (isDark() ? QStringLiteral("-dark") : QString()) + QStringLiteral(".png");
        const QString path = QDir(screenshotFolder()).filePath(file);
        EXPECT_TRUE(picture.save(path, "PNG")) << "cannot write " << qPrintable(path);
    }

    void saveWindow(const QString& name) const
    {
        QCoreApplication::processEvents();
        save(window->grab().toImage(), name);
    }

    // Ticks the row with a click on its checkbox, as a person would.
    void clickCheckbox(ScanMode mode, const QUuid& id) const
    {
        ModeListPane* pane = window->pane(mode);
        const QModelIndex index = pane->indexOfRow(id);
        ASSERT_TRUE(index.isValid());
        pane->scrollTo(index);
        const QRect box = pane->checkboxRect(index);
        ASSERT_FALSE(box.isEmpty());
        const qsizetype ticked = session(mode).selectedIDs().size();
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {}, box.center());
        ASSERT_TRUE(waitUntil([&] { return session(mode).selectedIDs().size() > ticked; }));
    }

    // Makes the row current and selected, as a click on its name would.
    void selectRow(ScanMode mode, const QUuid& id) const
    {
        ModeListPane* pane = window->pane(mode);
        const QModelIndex index = pane->indexOfRow(id);
        ASSERT_TRUE(index.isValid());
        pane->setFocus();
        pane->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    test::MacTree tree{demoHome};
    std::optional<ScopedContext> scope;
    std::unique_ptr<ContentView> window;
    QPalette m_palette;
};

TEST_P(ScreenshotsTest, EachModeAfterItsScanOfTheDemoTree)
{
    // The applications' own icons are read after the list shows.
    QStringList bundles;
    for (const CategoryItem& row : session(ScanMode::uninstallApps).visibleCategories())
        bundles.append(row.pathDescription);
    ASSERT_FALSE(bundles.isEmpty());
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(bundles.begin(), bundles.end(), [](const QString& path) { return AppIcons::instance().isLoaded(path); });
    }));
    // The first application ticked and selected: its checkbox shows on the highlight.
    clickCheckbox(ScanMode::uninstallApps, session(ScanMode::uninstallApps).visibleCategories().front().id);
    selectRow(ScanMode::uninstallApps, session(ScanMode::uninstallApps).visibleCategories().front().id);
    saveWindow(QStringLiteral("uninstall-apps"));

    switchTo(ScanMode::safeCleanup);
    ASSERT_GT(window->pane(ScanMode::safeCleanup)->model()->rowCount(), 0);
    window->pane(ScanMode::safeCleanup)->expandToDepth(0);
    // An unticked leaf selected, and a ticked one below it (the Clean button enabled).
    const CategoryItem firstGroup = session(ScanMode::safeCleanup).visibleCategories().front();
    ASSERT_TRUE(firstGroup.children && firstGroup.children->size() >= 2);
    clickCheckbox(ScanMode::safeCleanup, firstGroup.children->back().id);
    selectRow(ScanMode::safeCleanup, firstGroup.children->front().id);
    saveWindow(QStringLiteral("safe-cleanup"));
    // A group selected (its symbol on the highlight) and the keyboard on Clean (its focus ring).
    selectRow(ScanMode::safeCleanup, firstGroup.id);
    auto* clean = window->findChild<QPushButton*>(QStringLiteral("cleanButton"));
    ASSERT_TRUE(clean);
    window->activateWindow();
    clean->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return clean->hasFocus(); }));
    saveWindow(QStringLiteral("safe-cleanup-keyboard"));

    switchTo(ScanMode::deepAnalysis);
    ASSERT_GT(window->pane(ScanMode::deepAnalysis)->model()->rowCount(), 0);
    saveWindow(QStringLiteral("deep-analysis"));
}

TEST_P(ScreenshotsTest, TheUninstallConfirmationAndDeletionFailed)
{
    // One application ticked, then the window's Uninstall button.
    const std::vector<CategoryItem>& applications = session(ScanMode::uninstallApps).visibleCategories();
    ASSERT_FALSE(applications.empty());
    clickCheckbox(ScanMode::uninstallApps, applications.front().id);
    auto* uninstall = window->findChild<QPushButton*>(QStringLiteral("uninstallButton"));
    ASSERT_TRUE(uninstall);
    ASSERT_TRUE(waitUntil([&] { return uninstall->isEnabled(); }));
    uninstall->click();
    AlertBox* confirmation = window->uninstallConfirmationAlert();
    ASSERT_TRUE(confirmation);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(confirmation));
    save(windowWithAlert(*window, *confirmation), QStringLiteral("uninstall-confirmation"));
    confirmation->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !window->uninstallConfirmationAlert(); }));

    // A leftover folder that cannot be removed, ticked and cleaned.
    switchTo(ScanMode::safeCleanup);
    const QString failing = demoHome + QStringLiteral("/Library/Application Support/Vector Forge");
    std::optional<CategoryItem> leftover;
    for (const CategoryItem& group : session(ScanMode::safeCleanup).visibleCategories()) {
        for (const CategoryItem& row : group.children.value_or(std::vector<CategoryItem>{})) {
            if (expandTilde(row.pathDescription) == failing)
                leftover = row;
        }
    }
    ASSERT_TRUE(leftover) << "no Safe Cleanup row for " << qPrintable(failing);
    // Nor measured again afterwards: what is left of it is not known.
    for (const auto operation : {FaultInjectingFileSystem::Operation::removeItem, FaultInjectingFileSystem::Operation::moveItem,
                                 FaultInjectingFileSystem::Operation::trashItem,
                                 FaultInjectingFileSystem::Operation::allocatedSize})
        tree.fileSystem()->failOperation(operation, failing, EACCES, true);
    ModeListPane* pane = window->pane(ScanMode::safeCleanup);
    pane->expandToDepth(0);
    clickCheckbox(ScanMode::safeCleanup, leftover->id);
    auto* clean = window->findChild<QPushButton*>(QStringLiteral("cleanButton"));
    ASSERT_TRUE(clean);
    ASSERT_TRUE(waitUntil([&] { return clean->isEnabled(); }));
    clean->click();
    ASSERT_TRUE(waitUntil([&] { return window->deletionFailedAlert() != nullptr; }));
    AlertBox* failed = window->deletionFailedAlert();
    // The footer follows the cleared ticks one turn after the alert opened.
    ASSERT_TRUE(waitUntil([&] { return !clean->isEnabled(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(failed));
    EXPECT_TRUE(failed->message().contains(QStringLiteral("Vector Forge")));
    save(windowWithAlert(*window, *failed), QStringLiteral("deletion-failed"));
    failed->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return !window->deletionFailedAlert(); }));
    waitUntilSettled(ScanMode::safeCleanup);
    // The list after it: the folder that stayed, whose size is not known.
    std::optional<CategoryItem> stayed;
    for (const CategoryItem& group : session(ScanMode::safeCleanup).visibleCategories()) {
        for (const CategoryItem& row : group.children.value_or(std::vector<CategoryItem>{})) {
            if (row.id == leftover->id)
                stayed = row;
        }
    }
    ASSERT_TRUE(stayed);
    EXPECT_EQ(stayed->sizeString, QStringLiteral("Unknown"));
    saveWindow(QStringLiteral("after-failed-clean"));
}

TEST_P(ScreenshotsTest, TheFinderServiceConfirmationPanel)
{
    QStringList bundles;
    for (const CategoryItem& row : session(ScanMode::uninstallApps).visibleCategories())
        bundles.append(row.pathDescription);
    ASSERT_FALSE(bundles.isEmpty());
    const ScannerUninstallPlanner planner;
    FileSystemScanner::BackgroundUninstallPlans planned = planner.plans(bundles.mid(0, 2));
    ASSERT_FALSE(planned.plans.empty());
    for (FileSystemScanner::BackgroundUninstallPlan& plan : planned.plans)
        plan.item = planner.remeasure(plan.item);
    BackgroundUninstallConfirmationPanel panel(planned.plans, planned.skips);
    panel.run([](bool) {});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    QCoreApplication::processEvents();
    save(panel.grab().toImage(), QStringLiteral("confirmation-panel"));
    panel.close();
}

TEST_P(ScreenshotsTest, TheAboutBox)
{
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    AboutBox about(window.get());
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    QCoreApplication::processEvents();
    save(windowWithAlert(*window, about), QStringLiteral("about"));
    about.close();
}

// The settings window with the background helper installed and not enabled: the notice and its
// button to enable it.
TEST_P(ScreenshotsTest, TheSettingsWindow)
{
    auto registry = std::make_shared<test::FakeServiceRegistry>();
    registry->current = ServiceStatus::requiresApproval;
    auto steps = std::make_shared<test::ManualSteps>();
    QSettings().setValue(PrivilegedHelperManager::enableKey, true);
    PrivilegedHelperManager helper(registry, steps);
    AppUpdater updater(std::make_unique<IdleUpdater>());
    SettingsView settings(helper, updater);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    steps->finishAll();
    QCoreApplication::processEvents();
    ASSERT_TRUE(helper.requiresApproval());
    save(settings.grab().toImage(), QStringLiteral("settings"));
    settings.close();
    QSettings().remove(PrivilegedHelperManager::enableKey);
}

TEST_P(ScreenshotsTest, AnUninstallAppsListThatFoundNothing)
{
    // A tree with a home and no application folder, as on a Linux host.
    test::MacTree bare{demoHome};
    bare.makeFile(QStringLiteral("~/Documents/notes.txt"), 100);
    ScopedContext bareScope(bare.services());
    ContentView empty;
    empty.resize(1100, 680);
    empty.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&empty));
    ScanModeSession& list = empty.model().session(ScanMode::uninstallApps);
    ASSERT_TRUE(waitUntil([&] { return list.hasLoaded() && !list.isBusy(); }));
    EXPECT_TRUE(list.categories().empty());
    EXPECT_FALSE(empty.pane(ScanMode::uninstallApps)->emptyListText().isEmpty());
    QCoreApplication::processEvents();
    save(empty.grab().toImage(), QStringLiteral("uninstall-apps-empty"));
    empty.close();
    waitForWorkItems();
}

INSTANTIATE_TEST_SUITE_P(Palettes, ScreenshotsTest, ::testing::Values("light", "dark"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace sw
