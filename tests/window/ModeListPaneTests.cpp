/*
 * Tests for ModeListPane as a view of a ScanModeSession. PaneFixture seeds a session with rows and
 * busy flags, then builds, sizes and shows the pane. Because the pane picks up session changes on
 * a later turn of the event loop, every test calls settle after changing the session and before
 * reading model roles, pixels or header state. The tests then read row roles through indexOfRow,
 * drive the pane with mouse clicks, key presses and help events, sample the viewport's pixels for
 * contrast, and spy on its reveal, clean and model-reset signals. Together they cover row kinds
 * per mode, ticking, context menus, the empty-list line, sorting, column widths and how rows are
 * kept across updates.
 */
#include "ownership/UninstallAssociation.h"
#include "platform/desktop/Colors.h"
#include "window/CategoryTreeModel.h"
#include "window/ModeListPane.h"
#include "window/RowDelegate.h"
#include "window/RowPresentation.h"
#include "window/ScanModeSession.h"

#include "PaneRows.h"
#include "support/DarkPalette.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QTranslator>

#include <algorithm>
#include <memory>
#include <optional>

namespace sw {
namespace {

using test::paneApplication;
using test::paneDetail;
using test::paneGroup;
using test::paneRow;
using Model = CategoryTreeModel;

// At most one of the session's busy flags is set per value; none leaves the session idle.
enum class Busy { none, scanning, loadingDetails, cleaning };

struct PaneFixture {
    // The categories and busy flags go into the session before the pane exists, so the pane's
    // first rows already reflect them. The settle after show lets the pane take those rows before
    // any test reads them.
    explicit PaneFixture(ScanMode mode, std::vector<CategoryItem> rows, Busy busy = Busy::none)
        : session(std::make_unique<ScanModeSession>(mode))
    {
        session->setCategories(std::move(rows));
        session->setScanning(busy == Busy::scanning);
        session->setLoadingDetails(busy == Busy::loadingDetails);
        session->setCleaning(busy == Busy::cleaning);
        pane = std::make_unique<ModeListPane>(session.get());
        pane->resize(900, 400);
        pane->show();
        settle();
    }
    // Lets the pane take the session's latest rows.
    void settle() const { QCoreApplication::processEvents(); }

    // Yields an invalid index when the row with this id is not among the pane's current rows, for
    // instance inside a collapsed or filtered branch.
    QModelIndex index(const QUuid& id, int column = Model::pathColumn) const
    {
        return pane->indexOfRow(id).siblingAtColumn(column);
    }
    // Reads one data role of the row's cell in the given column; an invalid index gives a null
    // QVariant.
    QVariant role(const QUuid& id, int role, int column = Model::pathColumn) const
    {
        return index(id, column).data(role);
    }

    std::unique_ptr<ScanModeSession> session;
    std::unique_ptr<ModeListPane> pane;
};

// What a row shows and offers.
struct Expected {
    // The RowKindRole value the row is expected to report.
    RowKind kind;
    bool checkbox;
    bool enabled;
    QString help;
    QString symbol;
    QString sizeText;
    // Whether the size cell reports SpinnerRole, which the cases expect only while details load
    // and the size text is empty.
    bool spinner;
    // Context-menu titles in order, compared both with MenuTitlesRole and with the actions of the
    // built menu; an ampersand appears doubled here.
    QStringList menu;
};

// One row scenario: the mode and busy state of the session, the rows it holds, and what the
// subject row should show.
struct KindCase {
    const char* what;
    ScanMode mode;
    Busy busy;
    // The rows of the list; the row under test is found by name (at any depth).
    std::vector<CategoryItem> rows;
    Expected expected;
    // The name of the row under test.
    QString subject = QStringLiteral("subject");
};

// Depth-first search that checks each row before its children and returns the first row with the
// name. The pointer points into rows, so it stays valid only while that vector lives and is
// unchanged.
const CategoryItem* findRow(const std::vector<CategoryItem>& rows, const QString& name)
{
    for (const CategoryItem& row : rows) {
        if (row.name == name)
            return &row;
        if (row.children) {
            if (const CategoryItem* below = findRow(*row.children, name))
                return below;
        }
    }
    return nullptr;
}

// Takes the row by value and returns a renamed copy, leaving the caller's row untouched.
CategoryItem named(CategoryItem row, const QString& name = QStringLiteral("subject"))
{
    row.name = name;
    return row;
}

// An empty sizeString leaves the size cell blank, or showing only a spinner while details load.
CategoryItem withoutSizeText(CategoryItem row)
{
    row.sizeString.clear();
    return row;
}

std::vector<KindCase> kindCases()
{
    // The reveal entry's title, which ends every expected menu below.
    const QString reveal = revealMenuTitle();
    const QString cleanSubject = QStringLiteral("Clean \"subject\"");
    // The detail built with true is the one the "required bundle" case expects to have a disabled
    // checkbox and a help text saying it is required.
    const auto bundle = [] { return paneDetail(QStringLiteral("/Applications/Notes.app"), true); };
    const auto related = [] { return paneDetail(QStringLiteral("~/Library/Preferences/com.acme.notes.plist"), false); };
    const auto leafRow = [](qint64 size) { return paneRow(QStringLiteral("subject"), QStringLiteral("~/Library/Logs"), size); };
    // A display-only row in Deep Analysis: the case expects no checkbox and its own symbol,
    // terminal.fill, instead of a default.
    CategoryItem shownOnly = named(paneRow(QStringLiteral("x"), QStringLiteral("~/Library/Dev"), 50, clean::None{},
                                             ScanMode::deepAnalysis, QStringLiteral("terminal.fill"), NamedColor::green));
    shownOnly.isDisplayOnly = true;
    shownOnly.finderPath = QStringLiteral("~/Library/Dev");
    CategoryItem hiddenBox = named(leafRow(70));
    // Hiding the checkbox through the row's rule makes the leaf report the displayOnly kind with a
    // doc.text.fill symbol.
    hiddenBox.rule.edit().isCheckboxHidden = true;
    // A diagnostic-logs row of size 0 still shows "0 KB", unlike a plain leaf of size 0, whose
    // size cell stays empty.
    CategoryItem logs = paneRow(QStringLiteral("subject"), QStringLiteral("/private/var/db/diagnostics"), 0,
                                clean::EraseDiagnosticLogs{}, ScanMode::safeCleanup, QStringLiteral("waveform.path.ecg"),
                                NamedColor::orange);
    // The stored sizeString "stale" is expected to be ignored: the cell shows "2.000 KB" from the
    // 2000 bytes, and the clean entry is titled "System Diagnostic Logs" rather than with the
    // row's name.
    CategoryItem bigLogs = logs;
    bigLogs.sizeBytes = 2000;
    bigLogs.sizeString = QStringLiteral("stale");
    // In Deep Analysis the leaf's checkbox is expected to be disabled and no clean entry to be
    // offered.
    CategoryItem deepLeaf = paneRow(QStringLiteral("subject"), QStringLiteral("~/Library/Developer/Xcode/Archives"), 10,
                                    clean::DeleteDirectory{}, ScanMode::deepAnalysis);
    // QAction treats a single ampersand as a mnemonic marker, so the expected clean title shows it
    // doubled as "A && B".
    CategoryItem ampersand = paneRow(QStringLiteral("A & B"), QStringLiteral("~/Library/Caches/A"), 10);

    using enum RowKind;
    const ScanMode apps = ScanMode::uninstallApps;
    const ScanMode safe = ScanMode::safeCleanup;
    const ScanMode deep = ScanMode::deepAnalysis;
    return {
        {"application", apps, Busy::none, {named(paneApplication(QStringLiteral("Notes"), {bundle(), related()}))},
         {application, true, true, {}, {}, QStringLiteral("300 B"), false, {reveal}}},
        // Selectable through its own rule; a click on it changes nothing.
        {"application without details", apps, Busy::none, {named(paneApplication(QStringLiteral("Notes"), {}))},
         {application, true, true, {}, {}, QStringLiteral("300 B"), false, {reveal}}},
        {"application, details loading", apps, Busy::loadingDetails,
         {named(withoutSizeText(paneApplication(QStringLiteral("Notes"), {bundle(), related()})))},
         {application, true, false, {}, {}, {}, true, {reveal}}},
        {"required bundle", apps, Busy::none,
         {paneApplication(QStringLiteral("Notes"), {named(bundle()), related()})},
         {detail, true, false, QStringLiteral("The application bundle is required."), QStringLiteral("app.fill"),
          QStringLiteral("100 B"), false, {reveal}}},
        {"related file", apps, Busy::none, {paneApplication(QStringLiteral("Notes"), {bundle(), named(related())})},
         {detail, true, true, QStringLiteral("Include this related file in the uninstall plan."),
          QStringLiteral("gearshape.fill"), QStringLiteral("100 B"), false, {reveal}}},
        {"related file while cleaning", apps, Busy::cleaning,
         {paneApplication(QStringLiteral("Notes"), {bundle(), named(related())})},
         {detail, true, false, QStringLiteral("Include this related file in the uninstall plan."),
          QStringLiteral("gearshape.fill"), QStringLiteral("100 B"), false, {reveal}}},
        {"group", safe, Busy::none,
         {named(paneGroup(QStringLiteral("g"), QStringLiteral("~/Library/Application Support"), {leafRow(5)}))},
         {group, false, false, {}, QStringLiteral("folder.fill"), QStringLiteral("5 B"), false, {reveal}}},
        {"group with an unknown symbol", safe, Busy::none,
         {named(paneGroup(QStringLiteral("g"), QStringLiteral("~/x"), {leafRow(5)}, QStringLiteral("no.such.symbol")))},
         {group, false, false, {}, QStringLiteral("folder.fill"), QStringLiteral("5 B"), false, {reveal}}},
        {"leaf", safe, Busy::none, {leafRow(10)},
         {leaf, true, true, {}, {}, QStringLiteral("10 B"), false, {cleanSubject, reveal}}},
        {"leaf of size 0", safe, Busy::none, {leafRow(0)}, {leaf, true, true, {}, {}, {}, false, {reveal}}},
        {"leaf while scanning", safe, Busy::scanning, {leafRow(10)},
         {leaf, true, false, {}, {}, QStringLiteral("10 B"), false, {reveal}}},
        {"leaf waiting for its size while loading", safe, Busy::loadingDetails, {withoutSizeText(leafRow(0))},
         {leaf, true, false, {}, {}, {}, true, {reveal}}},
        {"leaf while cleaning", safe, Busy::cleaning, {withoutSizeText(leafRow(10))},
         {leaf, true, false, {}, {}, {}, false, {reveal}}},
        {"leaf without a tick box", safe, Busy::none, {hiddenBox},
         {displayOnly, false, false, {}, QStringLiteral("doc.text.fill"), QStringLiteral("70 B"), false, {reveal}}},
        {"diagnostic logs of size 0", safe, Busy::none, {logs},
         {leaf, true, true, {}, {}, QStringLiteral("0 KB"), false, {reveal}}},
        {"diagnostic logs", safe, Busy::none, {bigLogs},
         {leaf, true, true, {}, {}, QStringLiteral("2.000 KB"), false,
          {QStringLiteral("Clean \"System Diagnostic Logs\""), reveal}}},
        {"name with an ampersand", safe, Busy::none, {ampersand},
         {leaf, true, true, {}, {}, QStringLiteral("10 B"), false, {QStringLiteral("Clean \"A && B\""), reveal}},
         QStringLiteral("A & B")},
        {"Deep Analysis leaf", deep, Busy::none, {deepLeaf},
         {leaf, true, false, {}, {}, QStringLiteral("10 B"), false, {reveal}}},
        {"Deep Analysis display-only row", deep, Busy::none,
         {paneGroup(QStringLiteral("Installed Tools"), QStringLiteral("Installed Tools"), {shownOnly})},
         {displayOnly, false, false, {}, QStringLiteral("terminal.fill"), QStringLiteral("50 B"), false, {reveal}}},
    };
}

// Each case builds its own fixture, so no selection, expansion or busy state carries over from the
// case before.
TEST(ModeListPane, RowKindsOverTheThreeModes)
{
    for (const KindCase& c : kindCases()) {
        SCOPED_TRACE(c.what);
        // The subject is looked up in the case's rows before the fixture copies them, and its id
        // is what finds it in the pane.
        const CategoryItem* subject = findRow(c.rows, c.subject);
        ASSERT_TRUE(subject);
        PaneFixture fixture(c.mode, c.rows, c.busy);
        const QUuid id = subject->id;
        ASSERT_TRUE(fixture.index(id).isValid());
        const Expected& e = c.expected;
        EXPECT_EQ(RowKind(fixture.role(id, Model::RowKindRole).toInt()), e.kind);
        EXPECT_EQ(fixture.role(id, Model::HasCheckboxRole).toBool(), e.checkbox);
        EXPECT_EQ(fixture.role(id, Model::CheckboxEnabledRole).toBool(), e.enabled);
        EXPECT_EQ(fixture.role(id, Model::CheckboxHelpRole).toString(), e.help);
        EXPECT_EQ(fixture.role(id, Model::SymbolNameRole).toString(), e.symbol);
        // Only application rows carry a decoration, such as an icon; every other kind is expected
        // to have none.
        EXPECT_EQ(!fixture.role(id, Qt::DecorationRole).isNull(), e.kind == RowKind::application);
        EXPECT_EQ(fixture.role(id, Qt::DisplayRole, Model::sizeColumn).toString(), e.sizeText);
        EXPECT_EQ(fixture.role(id, Model::SpinnerRole, Model::sizeColumn).toBool(), e.spinner);
        EXPECT_EQ(fixture.role(id, Model::MenuTitlesRole).toStringList(), e.menu);
        // makeContextMenu may return null, which is compared as an empty list of titles.
        std::unique_ptr<QMenu> menu = fixture.pane->makeContextMenu(fixture.index(id));
        QStringList shown;
        if (menu) {
            for (QAction* action : menu->actions())
                shown.append(action->text());
        }
        EXPECT_EQ(shown, e.menu);
        // checkboxRect is empty exactly when the row has no checkbox, which the click tests below
        // depend on.
        EXPECT_EQ(fixture.pane->checkboxRect(fixture.index(id)).isEmpty(), !e.checkbox);
    }
}

TEST(ModeListPane, CheckboxClicksTickThroughTheSessionOnlyWhenEnabled)
{
    CategoryItem bundle = paneDetail(QStringLiteral("/Applications/Notes.app"), true);
    CategoryItem related = paneDetail(QStringLiteral("~/Library/Preferences/com.acme.notes.plist"), false);
    CategoryItem app = paneApplication(QStringLiteral("Notes"), {bundle, related});
    PaneFixture fixture(ScanMode::uninstallApps, {app});
    // The detail rows get visual rects, and so checkbox rects, only once their parent is expanded.
    fixture.pane->expandAll();
    fixture.settle();
    // An ASSERT inside this lambda ends only the lambda, so the test goes on after a failed click
    // and its later checks report too.
    const auto click = [&](const QUuid& id) {
        const QRect box = fixture.pane->checkboxRect(fixture.index(id));
        ASSERT_FALSE(box.isEmpty());
        QTest::mouseClick(fixture.pane->viewport(), Qt::LeftButton, {}, box.center());
        fixture.settle();
    };

    click(bundle.id); // the required bundle never toggles
    EXPECT_TRUE(fixture.session->selectedIDs().isEmpty());
    click(related.id); // a related file ticks the bundle too
    EXPECT_EQ(fixture.session->selectedIDs(), (QSet<QUuid>{bundle.id, related.id}));
    EXPECT_EQ(SelectionState(fixture.role(app.id, Model::CheckboxStateRole).toInt()), SelectionState::checked);
    click(app.id); // all ticked: the application row unticks all
    EXPECT_TRUE(fixture.session->selectedIDs().isEmpty());

    // With details loading the application row's checkbox is disabled, so the click below is
    // expected to leave the selection empty.
    fixture.session->setLoadingDetails(true);
    fixture.settle();
    click(app.id); // disabled while busy
    EXPECT_TRUE(fixture.session->selectedIDs().isEmpty());
}

TEST(ModeListPane, SpaceTicksTheCurrentRowAsAClickDoes)
{
    CategoryItem bundle = paneDetail(QStringLiteral("/Applications/Notes.app"), true);
    CategoryItem related = paneDetail(QStringLiteral("~/Library/Preferences/com.acme.notes.plist"), false);
    CategoryItem app = paneApplication(QStringLiteral("Notes"), {bundle, related});
    PaneFixture fixture(ScanMode::uninstallApps, {app});
    fixture.pane->expandAll();
    fixture.pane->setFocus();
    fixture.settle();
    // Space acts on the current index, so each press first moves the current row to the target.
    const auto press = [&](const QUuid& id) {
        fixture.pane->setCurrentIndex(fixture.index(id));
        QTest::keyClick(fixture.pane.get(), Qt::Key_Space);
        fixture.settle();
    };

    press(related.id); // a related file ticks, and with it the bundle
    EXPECT_EQ(fixture.session->selectedIDs(), (QSet<QUuid>{bundle.id, related.id}));
    press(related.id); // and unticks, leaving the bundle
    EXPECT_EQ(fixture.session->selectedIDs(), QSet<QUuid>{bundle.id});
    press(bundle.id); // the required bundle's checkbox is disabled: nothing
    EXPECT_EQ(fixture.session->selectedIDs(), QSet<QUuid>{bundle.id});
    press(app.id); // partly ticked: the application row ticks all
    EXPECT_EQ(fixture.session->selectedIDs(), (QSet<QUuid>{bundle.id, related.id}));
    EXPECT_EQ(fixture.pane->currentIndex(), fixture.index(app.id)); // the current row stays

    fixture.session->setCleaning(true); // disabled while busy
    fixture.settle();
    press(app.id);
    EXPECT_EQ(fixture.session->selectedIDs(), (QSet<QUuid>{bundle.id, related.id}));
}

// The selected row's checkbox is expected to sit on a plate that contrasts with the highlight, and
// its edge with the plate, whether it is ticked or not.
TEST(ModeListPane, ASelectedRowKeepsItsCheckboxVisible)
{
    CategoryItem leaf = paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 10);
    PaneFixture fixture(ScanMode::safeCleanup, {leaf});
    ModeListPane& pane = *fixture.pane;
    pane.setFocus();
    pane.selectionModel()->setCurrentIndex(fixture.index(leaf.id),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    fixture.settle();
    // Sum of the absolute red, green and blue differences, from 0 for equal colours up to 765.
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (bool ticked : {false, true}) {
        SCOPED_TRACE(ticked ? "ticked" : "unticked");
        fixture.session->setSelectedIDs(ticked ? QSet<QUuid>{leaf.id} : QSet<QUuid>{});
        fixture.settle();
        // Changing the ticked ids through the session must not drop the row's view selection.
        ASSERT_TRUE(pane.selectionModel()->isRowSelected(fixture.index(leaf.id).row(), {}));
        const QImage shot = pane.viewport()->grab().toImage();
        // The grab is in device pixels, so logical coordinates are scaled before sampling.
        const qreal scale = shot.devicePixelRatio();
        const auto pixel = [&](int x, int y) { return shot.pixelColor(QPoint(int(x * scale), int(y * scale))); };
        const QRect box = pane.checkboxRect(fixture.index(leaf.id));
        ASSERT_FALSE(box.isEmpty());
        const int middle = box.center().y();
        // The row's highlight, well right of anything drawn in the Path cell.
        const QRect path = pane.visualRect(fixture.index(leaf.id));
        // Four pixels inside the right end of the Path cell, past any text, where only the
        // highlight is painted.
        const QColor highlight = pixel(path.right() - 4, middle);
        // Around the box: a plate that stands out from the highlight.
        const QColor plate = pixel(box.left() - 1, middle);
        EXPECT_GT(distance(plate, highlight), 120) << plate.name().toStdString() << " on " << highlight.name().toStdString();
        // The box's own edge stands out from the plate.
        const QColor edge = pixel(box.left() + 2, middle);
        EXPECT_GT(distance(edge, plate), 120) << edge.name().toStdString() << " on " << plate.name().toStdString();
    }
}

TEST(ModeListPane, ASelectedRowKeepsItsSymbolVisibleOnTheHighlight)
{
    // A blue folder on a highlight of the same blue, as the accent colour makes it.
    CategoryItem group = paneGroup(QStringLiteral("Caches"), QStringLiteral("~/Library/Caches"),
                                   {paneRow(QStringLiteral("A"), QStringLiteral("~/Library/Caches/A"), 10)},
                                   QStringLiteral("folder.fill"), NamedColor::blue);
    PaneFixture fixture(ScanMode::safeCleanup, {group});
    ModeListPane& pane = *fixture.pane;
    // Setting the Highlight in both the Active and Inactive groups keeps the row the same blue
    // whether or not the pane has focus.
    QPalette palette = pane.palette();
    for (const QPalette::ColorGroup colourGroup : {QPalette::Active, QPalette::Inactive})
        palette.setColor(colourGroup, QPalette::Highlight, Colors::named(NamedColor::blue));
    pane.setPalette(palette);
    pane.setFocus();
    pane.selectionModel()->setCurrentIndex(fixture.index(group.id),
                                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    fixture.settle();
    ASSERT_TRUE(pane.selectionModel()->isRowSelected(fixture.index(group.id).row(), {}));

    const QImage shot = pane.viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const auto pixel = [&](int x, int y) { return shot.pixelColor(QPoint(int(x * scale), int(y * scale))); };
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    const QRect cell = pane.visualRect(fixture.index(group.id));
    const QColor highlight = pixel(cell.right() - 4, cell.center().y());
    // Confirms the row really is painted in the blue of the symbol, so the check below tests the
    // worst case.
    ASSERT_LT(distance(highlight, Colors::named(NamedColor::blue)), 30) << highlight.name().toStdString();
    // The symbol sits at the cell's start (a group has no checkbox): its most distinct pixel.
    int strongest = 0;
    // The symbol square is centred vertically in the cell; the scan covers its full height.
    const int top = cell.top() + (cell.height() - RowDelegate::symbolSize) / 2;
    for (int y = top; y < top + RowDelegate::symbolSize; ++y) {
        // The scan runs from the cell's left edge across 8 pixels plus the symbol's width, the
        // band the symbol is expected to occupy.
        for (int x = cell.left(); x < cell.left() + 8 + RowDelegate::symbolSize; ++x)
            strongest = std::max(strongest, distance(pixel(x, y), highlight));
    }
    // With the Manhattan distance at most 765, a pixel more than 300 away is clearly distinct from
    // the highlight.
    EXPECT_GT(strongest, 300) << "the symbol is lost on " << highlight.name().toStdString();
}

// Every mark a row paints (checkbox, disclosure arrow, symbol, reveal button) stands at 3:1 or
// more against the row's colour, Base or AlternateBase, and every text at 4.5:1, under the
// style's own light palette and under a dark one; measured on the pixels the list paints.
TEST(ModeListPane, MarksAndTextsReadOnBothRowColoursUnderALightAndADarkPalette)
{
    // The application palette is restored after both palettes have been tried, so later tests see
    // the original.
    const QPalette applicationPalette = QApplication::palette();
    struct PaletteCase {
        const char* what;
        QPalette palette;
    };
    // The style's standard palette serves as the light case and a test helper supplies the dark
    // one.
    for (const PaletteCase& p : {PaletteCase{"light", QApplication::style()->standardPalette()},
                                 PaletteCase{"dark", test::darkerPalette()}}) {
        // Checkboxes are enabled while idle and disabled while a scan runs.
        for (const Busy busy : {Busy::none, Busy::scanning}) {
            SCOPED_TRACE(testing::Message() << p.what << (busy == Busy::none ? ", idle" : ", scanning"));
            // The palette is set before the fixture is built, so the new pane inherits it.
            QApplication::setPalette(p.palette);
            // Two of each on consecutive rows: one on Base, one on AlternateBase. A yellow symbol
            // is the faintest of the named colours on a light list.
            std::vector<CategoryItem> rows;
            // Four leaves and then two groups; the loop below tells the groups apart by position,
            // i >= 4.
            for (int i = 0; i < 4; ++i)
                rows.push_back(paneRow(QStringLiteral("Logs %1").arg(i), QStringLiteral("~/Library/Logs/%1").arg(i), 10));
            for (int i = 0; i < 2; ++i)
                rows.push_back(paneGroup(QStringLiteral("Group %1").arg(i), QStringLiteral("~/Library/G%1").arg(i),
                                         {paneRow(QStringLiteral("Inner %1").arg(i), QStringLiteral("~/Library/G%1/x").arg(i), 5)},
                                         QStringLiteral("folder.fill"), NamedColor::yellow));
            PaneFixture fixture(ScanMode::safeCleanup, rows, busy);
            // Rows 2 and 3 are ticked so that ticked and unticked checkboxes are both measured.
            fixture.session->setSelectedIDs({rows[2].id, rows[3].id});
            fixture.settle();
            ModeListPane& pane = *fixture.pane;
            ASSERT_EQ(pane.palette().color(QPalette::Base), p.palette.color(QPalette::Base));
            // Clearing the selection and current index removes the highlight, leaving every row on
            // its plain Base or AlternateBase colour.
            pane.clearSelection();
            pane.setCurrentIndex({});
            fixture.settle();

            const QImage shot = pane.viewport()->grab().toImage();
            const qreal scale = shot.devicePixelRatio();
            // The most contrasting pixel of `area` against `background`: a mark's or a pen's own
            // colour (anti-aliasing only blends it towards the background).
            const auto contrastIn = [&](const QRect& area, const QColor& background) {
                // A contrast ratio is never below 1, the value for two equal colours, so the
                // maximum starts there.
                double contrast = 1;
                for (int y = area.top(); y <= area.bottom(); ++y) {
                    for (int x = area.left(); x <= area.right(); ++x)
                        contrast = std::max(contrast, Colors::contrastRatio(
                                                          shot.pixelColor(QPoint(int(x * scale), int(y * scale))), background));
                }
                return contrast;
            };
            for (std::size_t i = 0; i < rows.size(); ++i) {
                SCOPED_TRACE(rows[i].name.toStdString());
                const QModelIndex index = fixture.index(rows[i].id);
                const QRect cell = pane.visualRect(index);
                ASSERT_FALSE(cell.isEmpty());
                // Rows alternate from Base on even rows; the rows here are all top-level, so
                // index.row() is their place in the list.
                const QColor background = p.palette.color(index.row() % 2 == 0 ? QPalette::Base : QPalette::AlternateBase);
                // The row is painted in that colour (at the Path cell's empty end).
                EXPECT_EQ(shot.pixelColor(QPoint(int((cell.right() - 2) * scale), int(cell.center().y() * scale))).rgb(),
                          background.rgb());

                const bool isGroup = i >= 4;
                const QRect checkbox = pane.checkboxRect(index);
                QRect before; // what is painted before the name: checkbox or symbol
                if (isGroup) {
                    EXPECT_TRUE(checkbox.isEmpty());
                    // The strip from the viewport's left edge to the cell's start, the indentation
                    // where a group's disclosure arrow is drawn.
                    const QRect arrow(0, cell.top(), cell.left(), cell.height());
                    EXPECT_GE(contrastIn(arrow, background), Colors::markContrast) << "disclosure arrow";
                    // For a group the symbol takes 8 pixels plus the symbol's width at the start
                    // of the cell.
                    before = QRect(cell.left(), cell.top(), 8 + RowDelegate::symbolSize, cell.height());
                    EXPECT_GE(contrastIn(before, background), Colors::markContrast) << "symbol";
                } else {
                    ASSERT_FALSE(checkbox.isEmpty());
                    EXPECT_GE(contrastIn(checkbox, background), Colors::markContrast) << "checkbox";
                    // For a leaf the checkbox comes before the name; the region ends at the box's
                    // right edge.
                    before = QRect(cell.left(), cell.top(), checkbox.right() + 1 - cell.left(), cell.height());
                }
                // The name begins itemSpacing after whatever came before it and runs to the cell's
                // right edge.
                const QRect name(before.right() + RowDelegate::itemSpacing, cell.top(),
                                 cell.right() - before.right() - RowDelegate::itemSpacing, cell.height());
                EXPECT_GE(contrastIn(name, background), Colors::textContrast) << "name";
                EXPECT_GE(contrastIn(pane.visualRect(fixture.index(rows[i].id, Model::noteColumn)), background),
                          Colors::textContrast)
                    << "note";
                EXPECT_GE(contrastIn(pane.visualRect(fixture.index(rows[i].id, Model::sizeColumn)), background),
                          Colors::textContrast)
                    << "size";
                // Every row here has a path, so each is expected to show a reveal button.
                const QRect reveal = pane.revealButtonRect(fixture.index(rows[i].id, Model::revealColumn));
                ASSERT_FALSE(reveal.isEmpty());
                EXPECT_GE(contrastIn(reveal, background), Colors::markContrast) << "reveal button";
            }
        }
    }
    QApplication::setPalette(applicationPalette);
}

TEST(ModeListPane, AnEmptyUninstallAppsListSaysWhereItLooked)
{
    const QString line = QStringLiteral("No applications in /Applications or ~/Applications.");
    struct Case {
        const char* what;
        ScanMode mode;
        bool loaded;
        Busy busy;
        bool withRow;
        QString shown;
    };
    // Only the first case shows the line: Uninstall Apps after a finished scan, with nothing found
    // and no scan running.
    for (const Case& c : std::vector<Case>{
             {"scanned, nothing found", ScanMode::uninstallApps, true, Busy::none, false, line},
             {"before the first scan", ScanMode::uninstallApps, false, Busy::none, false, {}},
             {"while scanning again", ScanMode::uninstallApps, true, Busy::scanning, false, {}},
             {"an application found", ScanMode::uninstallApps, true, Busy::none, true, {}},
             {"another mode", ScanMode::safeCleanup, true, Busy::none, false, {}},
         }) {
        SCOPED_TRACE(c.what);
        std::vector<CategoryItem> rows;
        if (c.withRow)
            rows.push_back(paneApplication(QStringLiteral("Notes"), {paneDetail(QStringLiteral("/Applications/Notes.app"), true)}));
        PaneFixture fixture(c.mode, rows, c.busy);
        // setHasLoaded is called after the fixture is built, so one more settle is needed before
        // the line can change.
        fixture.session->setHasLoaded(c.loaded);
        fixture.settle();
        EXPECT_EQ(fixture.pane->emptyListText(), c.shown);
        // The line is drawn in the middle of the list.
        const QImage shot = fixture.pane->viewport()->grab().toImage();
        // Any pixel on the middle row that differs from its leftmost pixel is taken as drawn text.
        const int middle = int(shot.height() / 2);
        bool drawn = false;
        for (int x = 0; x < shot.width() && !drawn; ++x)
            drawn = shot.pixel(x, middle) != shot.pixel(0, middle);
        EXPECT_EQ(drawn, !c.shown.isEmpty());
    }
}

TEST(ModeListPane, RowsShowBidirectionalControlsInNamesWrittenOut)
{
    CategoryItem spoof = paneRow(QStringLiteral("photo\u202Egpj.exe"), QStringLiteral("~/Library/Caches/photo\u202Egpj.exe"), 10);
    spoof.description = QStringLiteral("photo\u202Egpj.exe \u00B7 User Data");
    PaneFixture fixture(ScanMode::safeCleanup, {spoof});
    EXPECT_EQ(fixture.role(spoof.id, Qt::DisplayRole).toString(), QStringLiteral("~/Library/Caches/photo\\u202Egpj.exe"));
    EXPECT_EQ(fixture.role(spoof.id, Qt::DisplayRole, Model::noteColumn).toString(),
              QStringLiteral("photo\\u202Egpj.exe \u00B7 User Data"));
    // The clean entry's title shows the written-out form too.
    EXPECT_EQ(fixture.role(spoof.id, Model::MenuTitlesRole).toStringList().value(0),
              QStringLiteral("Clean \"photo\\u202Egpj.exe\""));
    // The row itself keeps its name: that is what is cleaned.
    EXPECT_EQ(fixture.session->categories().front().pathDescription, spoof.pathDescription);
}

TEST(ModeListPane, BelowTheRowsTheTableShowsThePalettesBase)
{
    CategoryItem leaf = paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 10);
    PaneFixture fixture(ScanMode::safeCleanup, {leaf});
    ModeListPane& pane = *fixture.pane;
    const QImage shot = pane.viewport()->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const auto pixel = [&](int x, int y) { return shot.pixelColor(QPoint(int(x * scale), int(y * scale))); };
    const QRect row = pane.visualRect(fixture.index(leaf.id, Model::noteColumn));
    const QRgb base = pane.palette().color(QPalette::Base).rgb();
    // Forty pixels below the only row, at the left edge, the middle and the right edge, only the
    // base colour should show.
    for (const int x : {1, row.center().x(), pane.viewport()->width() - 2})
        EXPECT_EQ(pixel(x, row.bottom() + 40).rgb(), base) << x;
    // The row itself has the list's base colour, the indentation in front of it too.
    EXPECT_EQ(pixel(row.right() - 2, row.center().y()).rgb(), base);
    // Pixel 1 at the row's height lies in the indentation in front of the Path cell.
    EXPECT_EQ(pixel(1, row.center().y()).rgb(), base);
}

TEST(ModeListPane, TheEmptyListsLineReadsAtAContrastOfAtLeastFourAndAHalf)
{
    // The program's own palette and one whose placeholder colour is too faint on its base.
    QPalette faint = QApplication::palette();
    // Placeholder #a0a0a0 on white is roughly 2.6:1, so this case passes only if the pane paints
    // the line in a pen other than that placeholder colour.
    faint.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
    faint.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
    faint.setColor(QPalette::PlaceholderText, QColor(0xa0, 0xa0, 0xa0));
    QPalette dark = faint;
    // #9a9a9a on #1e1e1e is roughly 5.9:1, a placeholder that already reads on its base.
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    for (const auto& [what, palette] :
         {std::pair{"the application's", QApplication::palette()}, std::pair{"a faint placeholder", faint},
          std::pair{"a dark scheme with a readable placeholder", dark}}) {
        SCOPED_TRACE(what);
        PaneFixture fixture(ScanMode::uninstallApps, {});
        fixture.pane->setPalette(palette);
        fixture.session->setHasLoaded(true);
        fixture.settle();
        ASSERT_FALSE(fixture.pane->emptyListText().isEmpty());
        const QImage shot = fixture.pane->viewport()->grab().toImage();
        // The top-left pixel is taken as the list's background and checked against the palette's
        // Base.
        const QColor background = shot.pixelColor(0, 0);
        EXPECT_EQ(background.rgb(), palette.color(QPalette::Base).rgb());
        // The text's most contrasting pixel is its pen's colour (anti-aliasing only blends it towards
        // the background).
        double contrast = 1;
        const int middle = shot.height() / 2;
        // A band 30 pixels above and below the middle, where the line is drawn.
        for (int y = middle - 30; y < middle + 30; ++y) {
            for (int x = 0; x < shot.width(); ++x)
                contrast = std::max(contrast, Colors::contrastRatio(shot.pixelColor(x, y), background));
        }
        EXPECT_GE(contrast, 4.5);
    }
}

TEST(ModeListPane, AContextMenuHasOneOwnerAndOutlivesThePaneSafely)
{
    CategoryItem leaf = paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 10);
    PaneFixture fixture(ScanMode::safeCleanup, {leaf});
    std::unique_ptr<QMenu> menu = fixture.pane->makeContextMenu(fixture.index(leaf.id));
    ASSERT_TRUE(menu);
    // Without a parent the caller's unique_ptr is the menu's only owner, and deleting the pane
    // does not delete it.
    EXPECT_EQ(menu->parent(), nullptr);
    // The pane goes first: the menu is still the caller's, and its items do nothing now.
    fixture.pane.reset();
    // Triggering the actions after the pane is gone is expected to do nothing, and must not reach
    // the destroyed pane.
    for (QAction* action : menu->actions())
        action->trigger();
    menu.reset();
}

TEST(ModeListPane, TheRevealButtonAndTheMenuAskToRevealTheRowsPaths)
{
    CategoryItem leaf = paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 10);
    CategoryItem bare = paneRow(QStringLiteral("Bare"), QString(), 10);
    PaneFixture fixture(ScanMode::safeCleanup, {leaf, bare});
    QSignalSpy reveals(fixture.pane.get(), &ModeListPane::revealRequested);
    QSignalSpy cleans(fixture.pane.get(), &ModeListPane::cleanRequested);

    // A row without a path gets no reveal button.
    EXPECT_TRUE(fixture.pane->revealButtonRect(fixture.index(bare.id)).isEmpty());
    const QRect button = fixture.pane->revealButtonRect(fixture.index(leaf.id));
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(fixture.pane->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_EQ(reveals.count(), 1);
    // revealRequested carries the row's paths as a string list; here it is the single path.
    EXPECT_EQ(reveals.at(0).at(0).toStringList(), QStringList{QStringLiteral("~/Library/Logs")});

    std::unique_ptr<QMenu> menu = fixture.pane->makeContextMenu(fixture.index(leaf.id));
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    // For a Safe Cleanup leaf the menu holds the clean entry first and the reveal entry second.
    menu->actions().at(1)->trigger();
    EXPECT_EQ(reveals.count(), 2);
    menu->actions().at(0)->trigger();
    ASSERT_EQ(cleans.count(), 1);
    EXPECT_EQ(cleans.at(0).at(0).value<CategoryItem>().id, leaf.id);

    // A menu opened before the session turned busy cleans nothing.
    menu = fixture.pane->makeContextMenu(fixture.index(leaf.id));
    fixture.session->setScanning(true);
    // Triggering the clean entry after the session turned busy emits nothing, so the count stays
    // at 1.
    menu->actions().at(0)->trigger();
    EXPECT_EQ(cleans.count(), 1);
}

TEST(ModeListPane, HeadingClicksReplaceTheSessionsSortOrder)
{
    PaneFixture fixture(ScanMode::safeCleanup,
                        {paneRow(QStringLiteral("b"), QStringLiteral("~/b"), 1), paneRow(QStringLiteral("a"), QStringLiteral("~/a"), 2)});
    QHeaderView* header = fixture.pane->header();
    const auto clickHeading = [&](int section) {
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        fixture.settle();
    };
    const auto firstPath = [&] { return fixture.pane->model()->index(0, Model::pathColumn).data().toString(); };
    // With the session's initial order, largest first, "~/a" (2 bytes) comes before "~/b" (1
    // byte).
    EXPECT_EQ(firstPath(), QStringLiteral("~/a")); // largest first

    // The first click on Path sorts it ascending and puts that key first in the session's order.
    clickHeading(Model::pathColumn);
    ASSERT_FALSE(fixture.session->sortOrder().isEmpty());
    EXPECT_EQ(fixture.session->sortOrder().first(), (RowComparator{RowSortKey::pathDescription, true}));
    EXPECT_EQ(firstPath(), QStringLiteral("~/a"));
    // A second click on the same heading reverses the direction.
    clickHeading(Model::pathColumn);
    EXPECT_EQ(fixture.session->sortOrder().first(), (RowComparator{RowSortKey::pathDescription, false}));
    EXPECT_EQ(firstPath(), QStringLiteral("~/b"));
    const RowSortOrder before = fixture.session->sortOrder();
    // Note and Reveal are not sort keys: clicks there leave the order and the indicator as they
    // were.
    clickHeading(Model::noteColumn);
    clickHeading(Model::revealColumn);
    EXPECT_EQ(fixture.session->sortOrder(), before);
    EXPECT_EQ(header->sortIndicatorSection(), int(Model::pathColumn));
    // Size ascending puts the 1-byte "~/b" first.
    clickHeading(Model::sizeColumn);
    EXPECT_EQ(fixture.session->sortOrder().first(), (RowComparator{RowSortKey::sizeBytes, true}));
    EXPECT_EQ(firstPath(), QStringLiteral("~/b"));

    // An order set elsewhere shows on the heading.
    fixture.session->setSortOrder({RowComparator{RowSortKey::sizeBytes, false}});
    fixture.settle();
    EXPECT_EQ(header->sortIndicatorSection(), int(Model::sizeColumn));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
}

TEST(ModeListPane, ColumnWidthsStayWithinTheirLimits)
{
    PaneFixture fixture(ScanMode::safeCleanup, {});
    QHeaderView* header = fixture.pane->header();
    // Initial widths of 180, 110 and 50 pixels for Note, Size and Reveal.
    EXPECT_EQ(header->sectionSize(Model::noteColumn), 180);
    EXPECT_EQ(header->sectionSize(Model::sizeColumn), 110);
    EXPECT_EQ(header->sectionSize(Model::revealColumn), 50);
    struct Case {
        int section;
        int requested;
        int expected;
    };
    // Requests outside the limits are clamped: Note to 100..320 and Size to 90..150, while Reveal
    // stops at 60 and accepts 45.
    for (const Case& c : {Case{Model::noteColumn, 500, 320}, Case{Model::noteColumn, 10, 100},
                          Case{Model::sizeColumn, 200, 150}, Case{Model::sizeColumn, 50, 90},
                          Case{Model::revealColumn, 100, 60}, Case{Model::revealColumn, 45, 45}}) {
        header->resizeSection(c.section, c.requested);
        EXPECT_EQ(header->sectionSize(c.section), c.expected) << c.section << " " << c.requested;
    }
}

TEST(ModeListPane, NoteTakesItsTextsWidthUpToAFairSharePathTheRestAndAHandResizeStays)
{
    const auto row = [](const char* name, const char* note) {
        CategoryItem item = paneRow(QString::fromUtf8(name), QStringLiteral("~/Library/Application Support/") + QString::fromUtf8(name), 10);
        item.description = QString::fromUtf8(note);
        return item;
    };
    const QString longNote = QStringLiteral("com.demo.tideplayer \u00B7 Application Support");
    struct Case {
        const char* what;
        int paneWidth;
        std::vector<CategoryItem> rows;
        // Whether every Note is shown whole; else the column takes half the room it shares with Path.
        bool whole;
    };
    for (const Case& c : std::vector<Case>{
             {"a long note in a wide window", 1100, {row("Tide Player", "com.demo.tideplayer \u00B7 Application Support"), row("a", "x")}, true},
             {"short notes", 900, {row("a", "Cache"), row("b", "Logs")}, true},
             {"a long note in a narrow window", 420, {row("Tide Player", "com.demo.tideplayer \u00B7 Application Support")}, false},
         }) {
        SCOPED_TRACE(c.what);
        PaneFixture fixture(ScanMode::safeCleanup, c.rows);
        fixture.pane->resize(c.paneWidth, 400);
        fixture.settle();
        QHeaderView* header = fixture.pane->header();
        const int note = header->sectionSize(Model::noteColumn);
        // Path and Note share what the viewport leaves after the Size and Reveal columns.
        const int shared = fixture.pane->viewport()->width() - header->sectionSize(Model::sizeColumn)
            - header->sectionSize(Model::revealColumn);
        // Path takes the rest.
        EXPECT_EQ(header->sectionSize(Model::pathColumn), shared - note);
        int widest = 0;
        QStyleOptionViewItem option;
        option.initFrom(fixture.pane.get());
        for (const CategoryItem& item : c.rows) {
            const QModelIndex cell = fixture.index(item.id, Model::noteColumn);
            widest = std::max(widest, fixture.pane->itemDelegate()->sizeHint(option, cell).width());
            // The text as painted fits what the delegate asks for.
            const QFont painted = [&] { QFont font = option.font; font.setPixelSize(12); return font; }();
            EXPECT_GE(fixture.pane->itemDelegate()->sizeHint(option, cell).width(),
                      QFontMetrics(painted).horizontalAdvance(*item.description) + 8);
        }
        if (c.whole) {
            // When every note fits, the column is as wide as its widest size hint, but no narrower
            // than the minimum.
            EXPECT_EQ(note, std::max(ModeListPane::noteWidths.minimum, widest));
        } else {
            EXPECT_LT(note, widest);
            // When not every note fits, Note takes half the shared room, still no narrower than
            // the minimum, and Path gets the other half.
            EXPECT_EQ(note, std::max(ModeListPane::noteWidths.minimum, shared / 2));
        }
    }

    // Once resized by hand the column keeps its width through new rows and a resized window.
    PaneFixture fixture(ScanMode::safeCleanup, {row("a", "Cache")});
    QHeaderView* header = fixture.pane->header();
    // A single short note gives the minimum width.
    ASSERT_EQ(header->sectionSize(Model::noteColumn), ModeListPane::noteWidths.minimum);
    // A width set through the header counts as set by hand and is kept through the new rows and
    // the resize below.
    header->resizeSection(Model::noteColumn, 150);
    fixture.session->setCategories({row("Tide Player", "com.demo.tideplayer \u00B7 Application Support")});
    fixture.settle();
    fixture.pane->resize(1200, 400);
    fixture.settle();
    EXPECT_EQ(header->sectionSize(Model::noteColumn), 150);
}

// Each group holds five leaves of 1 to 5 bytes and gets a sizeBytes of 1000 minus its index, so
// the size sort keeps the groups in the order they were made.
std::vector<CategoryItem> manyGroups(int count)
{
    std::vector<CategoryItem> rows;
    for (int group = 0; group < count; ++group) {
        std::vector<CategoryItem> children;
        for (int child = 0; child < 5; ++child)
            children.push_back(paneRow(QStringLiteral("c%1").arg(child), QStringLiteral("~/g%1/c%2").arg(group).arg(child),
                                       child + 1));
        rows.push_back(paneGroup(QStringLiteral("g%1").arg(group), QStringLiteral("~/g%1").arg(group), children));
        rows.back().sizeBytes = 1000 - group; // keeps the list order under the size sort
    }
    return rows;
}

TEST(ModeListPane, NewRowsKeepExpansionScrollAndCurrentRowAndComeOncePerTurn)
{
    std::vector<CategoryItem> rows = manyGroups(120);
    PaneFixture fixture(ScanMode::safeCleanup, rows);
    ModeListPane& pane = *fixture.pane;
    // Rows 3 and 100 are expanded, row 4 stays collapsed, and the current row is inside row 100.
    pane.expand(fixture.index(rows[3].id));
    pane.expand(fixture.index(rows[100].id));
    const QUuid currentID = (*rows[100].children)[2].id;
    pane.setCurrentIndex(fixture.index(currentID));
    // Scrolling to the middle gives the position a value above 0 that can be compared after the
    // update.
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum() / 2);
    const int scroll = pane.verticalScrollBar()->value();
    ASSERT_GT(scroll, 0);

    QSignalSpy resets(pane.model(), &QAbstractItemModel::modelReset);
    // Three changes in one turn: the pane takes the rows once.
    for (int round = 0; round < 3; ++round) {
        for (CategoryItem& row : rows)
            row.children->edit()[0].sizeString = QStringLiteral("round %1").arg(round);
        fixture.session->setCategories(rows);
    }
    // setCategories alone does not reset the model; the pane takes the rows on a later turn of the
    // event loop.
    EXPECT_EQ(resets.count(), 0);
    fixture.settle();
    // The three updates of one turn give a single reset, showing the last round's rows.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(fixture.role((*rows[0].children)[0].id, Qt::DisplayRole, Model::sizeColumn).toString(),
              QStringLiteral("round 2"));
    EXPECT_TRUE(pane.isExpanded(fixture.index(rows[3].id)));
    EXPECT_TRUE(pane.isExpanded(fixture.index(rows[100].id)));
    EXPECT_FALSE(pane.isExpanded(fixture.index(rows[4].id)));
    EXPECT_EQ(pane.verticalScrollBar()->value(), scroll);
    EXPECT_EQ(pane.currentIndex().data(Model::RowIdRole).toUuid(), currentID);

    // A change that leaves the rows as they are (a tick) repaints without a reset.
    fixture.session->setSelectedIDs({currentID});
    fixture.settle();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(SelectionState(fixture.role(currentID, Model::CheckboxStateRole).toInt()), SelectionState::checked);

    // A collapsed row stays collapsed.
    pane.collapse(fixture.index(rows[3].id));
    fixture.session->setCategories(manyGroups(0));
    fixture.settle();
    fixture.session->setCategories(rows);
    fixture.settle();
    EXPECT_FALSE(pane.isExpanded(fixture.index(rows[3].id)));
    EXPECT_TRUE(pane.isExpanded(fixture.index(rows[100].id)));
}

TEST(ModeListPane, ALargeListKeepsItsRowsUntilTheNewOnesArrive)
{
    std::vector<CategoryItem> leaves;
    // The pane's search is expected to match leaves 2, 20 to 29, 200 to 299 and 2000 to 2999: 1 +
    // 10 + 100 + 1000 = 1111, the count checked at the end.
    for (int leaf = 0; leaf < 6000; ++leaf)
        leaves.push_back(
            paneRow(QStringLiteral("leaf %1").arg(leaf), QStringLiteral("~/Caches/leaf %1").arg(leaf), leaf % 13));
    PaneFixture fixture(ScanMode::safeCleanup,
                        {paneGroup(QStringLiteral("Caches"), QStringLiteral("~/Caches"), std::move(leaves)),
                         paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 3)});
    CategoryTreeModel& model = *fixture.pane->rowModel();
    ASSERT_EQ(model.rowCount(), 2);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    fixture.session->setSearchText(QStringLiteral("leaf 2"));
    // The model's own turn: it asks for the rows, which a work item computes.
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    // Until the new rows arrive the model keeps the two old top-level rows instead of going empty.
    EXPECT_FALSE(model.showsCurrentRows());
    EXPECT_EQ(model.rowCount(), 2);
    // A tick meanwhile repaints the rows there are.
    fixture.session->setSelectedIDs({fixture.session->categories()[1].id});
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    EXPECT_EQ(resets.count(), 0);

    // Waits up to 120 seconds for the computed rows; they arrive with exactly one reset.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.showsCurrentRows(); }, 120000));
    EXPECT_EQ(resets.count(), 1);
    const std::vector<CategoryItem>& shown = fixture.session->visibleCategories();
    ASSERT_EQ(model.rowCount(), int(shown.size()));
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex cell = model.index(row, Model::pathColumn);
        ASSERT_EQ(cell.data(Model::RowIdRole).toUuid(), shown[std::size_t(row)].id) << row;
        // The Path cell shows the row's displayPath, which the visible rows are expected to have
        // set.
        ASSERT_EQ(cell.data().toString(), *shown[std::size_t(row)].displayPath) << row;
    }
    EXPECT_EQ(shown.size(), 1111u);
}

TEST(ModeListPane, NamesAndPathsAreShownAsGiven)
{
    // Tags and an ampersand in names, paths and notes are expected to show as literal text, not as
    // markup.
    CategoryItem row = paneRow(QStringLiteral("<b>A & B</b>"), QStringLiteral("~/<b>A & B</b>"), 10);
    row.rule.edit().note = QStringLiteral("<i>note</i>");
    CategoryItem searched = paneRow(QStringLiteral("x"), QStringLiteral("~/x"), 1);
    // A displayPath set on the row takes the place of its path in the Path cell.
    searched.displayPath = QStringLiteral("~/Library / ~/x");
    PaneFixture fixture(ScanMode::safeCleanup, {row, searched});
    EXPECT_EQ(fixture.role(row.id, Qt::DisplayRole).toString(), QStringLiteral("~/<b>A & B</b>"));
    EXPECT_EQ(fixture.role(row.id, Qt::DisplayRole, Model::noteColumn).toString(), QStringLiteral("<i>note</i>"));
    EXPECT_EQ(fixture.role(searched.id, Qt::DisplayRole).toString(), QStringLiteral("~/Library / ~/x"));
    // The Note's tool tip reads as the note does.
    QTextDocument tip;
    // plainToolTip turns plain text into tool-tip text that renders back to the same characters,
    // tags included.
    tip.setHtml(plainToolTip(QStringLiteral("<i>note</i>")));
    EXPECT_EQ(tip.toPlainText(), QStringLiteral("<i>note</i>"));
}

// A path cut short in the middle shows whole in its tool tip; one shown whole has none.
TEST(ModeListPane, AnElidedPathShowsWholeInItsToolTip)
{
    // 60 x's make the path too long for the narrowed column; the tags and doubled spaces check
    // that the tool tip renders them as given.
    const QString longPath = QStringLiteral("~/Library/Application Support/") + QString(60, QLatin1Char('x'))
        + QStringLiteral("/<b>Caches</b>  and  more");
    CategoryItem longRow = paneRow(QStringLiteral("long"), longPath, 10);
    CategoryItem shortRow = paneRow(QStringLiteral("short"), QStringLiteral("~/Library/Logs"), 10);
    PaneFixture fixture(ScanMode::safeCleanup, {longRow, shortRow});
    ModeListPane& pane = *fixture.pane;
    // A 260-pixel Path column elides the long path and shows the short one whole.
    pane.setColumnWidth(Model::pathColumn, 260);
    fixture.settle();
    struct Case {
        const CategoryItem* row;
        QString tip;
    };
    for (const Case& c : {Case{&longRow, longPath}, Case{&shortRow, QString()}}) {
        SCOPED_TRACE(c.row->name.toStdString());
        const QModelIndex index = fixture.index(c.row->id);
        // The help event is aimed 10 pixels into the path's text, so it lands on the text and not
        // on a checkbox or the indentation.
        const QRect text = RowDelegate::pathTextRect(pane.visualRect(index), index);
        const QPoint at(text.left() + 10, text.center().y());
        // Sending the event directly shows any tool tip at once, without waiting for a hover
        // delay.
        QHelpEvent help(QEvent::ToolTip, at, pane.viewport()->mapToGlobal(at));
        QApplication::sendEvent(pane.viewport(), &help);
        if (c.tip.isEmpty()) {
            EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        } else {
            ASSERT_TRUE(QToolTip::isVisible());
            QTextDocument shown;
            shown.setHtml(QToolTip::text());
            EXPECT_EQ(shown.toPlainText(), c.tip);
        }
        QToolTip::hideText();
        // The tool tip must be gone before the next case, or that case's visibility check would
        // see this one.
        ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000));
    }
}

// A search that leaves none of the rows says so in the list; with no search, or no rows to
// search, it says nothing of matches.
TEST(ModeListPane, ASearchThatMatchesNothingSaysNoMatches)
{
    struct Case {
        const char* what;
        ScanMode mode;
        bool withRows;
        QString search;
        QString shown;
    };
    // "No matches" appears only when a search is set and the session has rows but none match; no
    // search, or no rows at all, leaves the line empty.
    const std::vector<Case> cases{
        {"nothing matches", ScanMode::safeCleanup, true, QStringLiteral("zzz"), QStringLiteral("No matches")},
        {"nothing matches in Uninstall Apps", ScanMode::uninstallApps, true, QStringLiteral("zzz"), QStringLiteral("No matches")},
        {"something matches", ScanMode::safeCleanup, true, QStringLiteral("Logs"), QString()},
        {"no search", ScanMode::safeCleanup, true, QString(), QString()},
        {"no rows to search", ScanMode::safeCleanup, false, QStringLiteral("zzz"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CategoryItem> rows;
        if (c.withRows) {
            // The single row is called "Logs" in either mode, so the search "Logs" matches it.
            rows.push_back(c.mode == ScanMode::uninstallApps
                               ? paneApplication(QStringLiteral("Logs"), {paneDetail(QStringLiteral("/Applications/Logs.app"), true)})
                               : paneRow(QStringLiteral("Logs"), QStringLiteral("~/Library/Logs"), 10));
        }
        PaneFixture fixture(c.mode, rows);
        fixture.session->setHasLoaded(true);
        fixture.session->setSearchText(c.search);
        fixture.settle();
        EXPECT_EQ(fixture.pane->emptyListText(), c.shown);
        if (c.shown.isEmpty())
            continue;
        // The line is drawn in the middle of the list.
        const QImage shot = fixture.pane->viewport()->grab().toImage();
        const int middle = int(shot.height() / 2);
        bool drawn = false;
        for (int x = 0; x < shot.width() && !drawn; ++x)
            drawn = shot.pixel(x, middle) != shot.pixel(0, middle);
        EXPECT_TRUE(drawn);
    }
}

// Detail rows of an application hold English keys; the pane shows them in the language in force.
TEST(ModeListPane, DetailTitlesAreTranslatedWhenShown)
{
    class CapitalsTranslator : public QTranslator {
    public:
        // Reports itself as having entries, since it has no loaded file behind it.
        bool isEmpty() const override { return false; }
        QString translate(const char* context, const char* sourceText, const char*, int) const override
        {
            // Upper-cases every text of the "Uninstall" context; for other contexts it returns an
            // empty string, which counts as no translation.
            return qstrcmp(context, "Uninstall") == 0 ? QString::fromUtf8(sourceText).toUpper() : QString();
        }
    } capitals;
    InstalledApplication application;
    application.name = QStringLiteral("Notebook");
    application.path = QStringLiteral("/Applications/Notebook.app");
    // The row is built before the translator is installed, so its notes can only change if they
    // are translated when read.
    const CategoryItem row =
        makeUninstallItem(application, {QStringLiteral("/Users/a/Library/Preferences/com.example.Notebook.plist")});
    ASSERT_TRUE(QCoreApplication::installTranslator(&capitals));
    // rowNoteText translates at each call: upper case while the translator is installed, and the
    // English key again once it is removed.
    EXPECT_EQ(rowNoteText(row.children->at(0)), QStringLiteral("APPLICATION BUNDLE"));
    EXPECT_EQ(rowNoteText(row.children->at(1)), QStringLiteral("PREFERENCES"));
    QCoreApplication::removeTranslator(&capitals);
    EXPECT_EQ(rowNoteText(row.children->at(1)), QStringLiteral("Preferences"));
}

} // namespace
} // namespace sw
