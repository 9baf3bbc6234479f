/*
 * Tests the confirmation panel shown before an uninstall: its static helpers that derive a note
 * for each path, the window title and the info text, and a live panel whose model holds rows and
 * checked ids and whose view exposes checkboxes, buttons and a table. Each test builds plans with
 * planFor, constructs a Panel, calls run with a callback that records answers, then drives the
 * view through QTest. It reads back the model's rows, checkedRowIDs and the recorded answers. The
 * window frame saved in QSettings under frameSettingsKey is the one state shared across panels, so
 * every test starts and ends with that key removed.
 */
#include "UninstallTestSupport.h"

#include "app/uninstall/BackgroundUninstallConfirmationPanel.h"
#include "app/uninstall/UninstallConfirmationView.h"
#include "support/MacTree.h"
#include "support/RecordingWorkspace.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace sw {
namespace {

using Panel = BackgroundUninstallConfirmationPanel;
using test::planFor;

// Every infoText result begins with this sentence; the other parts are added after it, each on its
// own line.
const QString firstSentence = QStringLiteral(
    "The selected application bundle and checked related items will be moved to Trash. Running apps will be quit first.");
// Added once when any plan was made with the third planFor argument set to true, however many such
// plans there are.
const QString accessSentence =
    QStringLiteral("Some related folders could not be read, so what they hold is not listed. An administrator can "
                   "change their permissions for a more complete cleanup.");

class ConfirmationPanelTest : public ::testing::Test {
protected:
    // Removing the key before a test makes the first panel open centred at its initial size, and
    // removing it afterwards keeps a frame saved by one test from moving panels in the next.
    void SetUp() override { QSettings().remove(Panel::frameSettingsKey); }
    void TearDown() override { QSettings().remove(Panel::frameSettingsKey); }

    // Runs `panel` and counts its answers.
    struct Answers {
        // Each call of the callback appends one bool, and tests compare the whole list, so a
        // second answer would show up as an extra element.
        QList<bool> given;
    };
    // The lambda captures answers by reference, so answers must stay alive for as long as the
    // panel can still call back.
    static void run(Panel& panel, Answers& answers)
    {
        panel.run([&answers](bool answer) { answers.given.append(answer); });
    }
};

// Each case gives a path, whether its row is required, and the note expected from the first rule
// that matches. A required row is always "Application Bundle" whatever its path, and a path that
// no rule matches gets "Related App Data".
TEST_F(ConfirmationPanelTest, NotesFollowTheFirstMatchingRule)
{
    struct Case {
        const char* path;
        bool required;
        const char* note;
    };
    const Case cases[] = {
        {"/Applications/Notebook.app", true, "Application Bundle"},
        {"~/Library/Caches/anything", true, "Application Bundle"},
        {"/Applications/Notebook Helper.app", false, "Application Support Folder"},
        {"~/Applications/Notebook", false, "Application Support Folder"},
        {"/Users/tester/Applications/Notebook", false, "Related App Data"},
        {"~/Library/Group Containers/group.com.example", false, "App Group Container"},
        {"~/Library/Containers/com.example.Notebook", false, "App Container"},
        // The containers rule comes before the caches rule.
        {"~/Library/Containers/com.example.Notebook/Data/Library/Caches/x", false, "App Container"},
        {"~/Library/Preferences/com.example.Notebook.plist", false, "Preferences"},
        {"/Library/Caches/com.example.Notebook", false, "Cache"},
        {"~/Library/Logs/Notebook", false, "Log"},
        {"~/Library/LaunchAgents/com.example.Notebook.plist", false, "Launch Agent"},
        {"/Library/LaunchDaemons/com.example.Notebook.helper.plist", false, "Launch Agent"},
        {"~/Library/Application Support/Notebook", false, "Related App Data"},
        {"~/Library/Application Scripts/com.example.Notebook", false, "Related App Data"},
        {"~/Library/Saved Application State/com.example.Notebook.savedState", false, "Saved App State"},
        // Support and scripts folders come before saved state.
        {"~/Library/Application Support/Saved Application State/x", false, "Related App Data"},
        {"~/Library/HTTPStorages/com.example.Notebook", false, "Related App Data"},
        // Case-sensitive: no rule matches.
        {"~/library/caches/com.example.Notebook", false, "Related App Data"},
    };
    // The path is streamed into the failure message so that a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(Panel::noteLabel(test::detailRow(QString::fromUtf8(c.path), c.required)), QString::fromUtf8(c.note))
            << c.path;
}

// With no plans the title is generic, one or two plans are named, and with more only the first is
// named and the rest are counted: five plans give "Notebook and 4 more".
TEST_F(ConfirmationPanelTest, TitlesNameOneOrTwoAppsAndCountTheRest)
{
    std::vector<Panel::Plan> plans;
    EXPECT_EQ(Panel::windowTitle(plans), QStringLiteral("Uninstall Selected Apps?"));
    plans.push_back(planFor(QStringLiteral("Notebook")));
    EXPECT_EQ(Panel::windowTitle(plans), QStringLiteral("Uninstall Notebook?"));
    plans.push_back(planFor(QStringLiteral("Sketcher")));
    EXPECT_EQ(Panel::windowTitle(plans), QStringLiteral("Uninstall Notebook and Sketcher?"));
    for (const char* name : {"C", "D", "E"})
        plans.push_back(planFor(QString::fromUtf8(name)));
    EXPECT_EQ(Panel::windowTitle(plans), QStringLiteral("Uninstall Notebook and 4 more?"));

    // Names are text, never placeholders.
    const std::vector<Panel::Plan> odd{planFor(QStringLiteral("%2")), planFor(QStringLiteral("B%1"))};
    // "%2" and "B%1" come out unchanged, so a name is not scanned again for placeholders once it
    // has been inserted into the title.
    EXPECT_EQ(Panel::windowTitle(odd), QStringLiteral("Uninstall %2 and B%1?"));

    // The constructor sets the window title from the same static helper.
    Panel panel(plans, {});
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Uninstall Notebook and 4 more?"));
}

// The info text joins its parts with newlines in a fixed order: the first sentence, then the
// access sentence if needed, then "Skipped:" with one line per skip giving the file name (not the
// full path) and the reason.
TEST_F(ConfirmationPanelTest, InfoTextAddsTheAccessSentenceOnceAndTheSkips)
{
    const std::vector<Panel::Skip> skips{
        {QStringLiteral("/System/Applications/Chess.app"), QStringLiteral("Protected.")},
        {QStringLiteral("/Users/tester/notes.txt"), QStringLiteral("Not an app.")},
    };
    const QString skipped = QStringLiteral("Skipped:\nChess.app: Protected.\nnotes.txt: Not an app.");
    const Panel::Plan denied = planFor(QStringLiteral("A"), {}, true);
    const Panel::Plan plain = planFor(QStringLiteral("B"));

    EXPECT_EQ(Panel::infoText({plain}, {}), firstSentence);
    // Two denied plans still add the access sentence only once.
    EXPECT_EQ(Panel::infoText({denied, plain, denied}, {}), firstSentence + u'\n' + accessSentence);
    EXPECT_EQ(Panel::infoText({plain}, skips), firstSentence + u'\n' + skipped);
    EXPECT_EQ(Panel::infoText({denied}, skips), firstSentence + u'\n' + accessSentence + u'\n' + skipped);

    // The model's info and the view's label show the same text.
    Panel panel({denied}, skips);
    EXPECT_EQ(panel.model().info(), firstSentence + u'\n' + accessSentence + u'\n' + skipped);
    EXPECT_EQ(panel.view().infoLabel()->text(), panel.model().info());
}

// Rows are only the children marked as selection details, plan by plan in the given order, with
// each plan's bundle row first.
TEST_F(ConfirmationPanelTest, LinesAreTheSelectionDetailsOfEveryPlanInOrder)
{
    Panel::Plan notebook = planFor(QStringLiteral("Notebook"), {QStringLiteral("~/Library/Caches/com.example.Notebook")});
    CategoryItem other = test::detailRow(QStringLiteral("~/Library/Logs/x"), false);
    // This log child is not a selection detail, so the panel holds three rows rather than four:
    // the Notebook bundle, its cache and the Sketcher bundle.
    other.isSelectionDetail = false;
    notebook.item.children->push_back(other);
    const Panel::Plan sketcher = planFor(QStringLiteral("Sketcher"));

    Panel panel({notebook, sketcher}, {});
    const std::vector<ConfirmationModel::Row>& rows = panel.model().rows();
    ASSERT_EQ(rows.size(), 3u);
    const CategoryItem& cache = (*notebook.item.children)[1];
    // The bundle row is expected with true in both of the last two fields, and the cache row below
    // with false then true.
    EXPECT_EQ(rows[0], (ConfirmationModel::Row{(*notebook.item.children)[0].id, QStringLiteral("/Applications/Notebook.app"),
                                               QStringLiteral("Application Bundle"), QStringLiteral("1 KB"), true, true}));
    EXPECT_EQ(rows[1], (ConfirmationModel::Row{cache.id, cache.pathDescription, QStringLiteral("Cache"),
                                               QStringLiteral("2 KB"), false, true}));
    EXPECT_EQ(rows[2].path, QStringLiteral("/Applications/Sketcher.app"));
    // An item with no children yields no rows.
    EXPECT_TRUE(Panel::makeRows(CategoryItem{}).empty());
}

// Every row starts checked.
TEST_F(ConfirmationPanelTest, TheBundleStaysTickedAndRelatedLinesToggleOneByOne)
{
    const Panel::Plan plan = planFor(QStringLiteral("Notebook"), {QStringLiteral("~/Library/Caches/a"), QStringLiteral("~/Library/Logs/b")});
    Panel panel({plan}, {});
    Answers answers;
    run(panel, answers);
    UninstallConfirmationView& view = panel.view();
    const auto& rows = panel.model().rows();
    const QSet<QUuid> all{rows[0].id, rows[1].id, rows[2].id};
    EXPECT_EQ(panel.checkedRowIDs(), all);

    // The bundle's tick button is disabled, and the model refuses too.
    EXPECT_FALSE(view.checkbox(0)->isEnabled());
    EXPECT_EQ(view.checkbox(0)->toolTip(), QStringLiteral("The application bundle is required."));
    EXPECT_EQ(view.checkbox(1)->toolTip(), QStringLiteral("Include this related file in the uninstall plan."));
    // Neither a click on the disabled checkbox nor a direct toggle of the bundle row unchecks it.
    QTest::mouseClick(view.checkbox(0), Qt::LeftButton);
    panel.model().toggle(rows[0]);
    EXPECT_EQ(panel.checkedRowIDs(), all);

    view.checkbox(1)->click();
    // rows refers to the model's own vector, so reading isChecked here sees the toggle made by the
    // click.
    EXPECT_FALSE(rows[1].isChecked);
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[2].id}));
    view.checkbox(2)->click();
    // Row 2 is unticked and row 1 is ticked again, which leaves the bundle and row 1.
    view.checkbox(1)->click();
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[1].id}));

    // A line the model does not hold changes nothing.
    panel.model().toggle(ConfirmationModel::Row{QUuid::createUuid(), {}, {}, {}, false, true});
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[1].id}));

    // Uninstall answers true, and the checked set is still there to be read after the answer.
    view.uninstallButton()->click();
    EXPECT_EQ(answers.given, QList<bool>{true});
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[1].id}));
}

TEST_F(ConfirmationPanelTest, TheListTakesTheKeyboardAndSpaceTicksTheCurrentLine)
{
    const Panel::Plan plan = planFor(QStringLiteral("Notebook"), {QStringLiteral("~/Library/Caches/a"), QStringLiteral("~/Library/Logs/b")});
    Panel panel({plan}, {});
    Answers answers;
    run(panel, answers);
    panel.activateWindow();
    // The table can only hold keyboard focus once the window is active, so the test waits for that
    // first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    QTableView* table = panel.view().table();
    EXPECT_TRUE(table->hasFocus());
    const auto& rows = panel.model().rows();
    const QSet<QUuid> all{rows[0].id, rows[1].id, rows[2].id};

    // On the bundle Space changes nothing; further down it unticks and ticks again.
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(panel.checkedRowIDs(), all);
    QTest::keyClick(table, Qt::Key_Down);
    EXPECT_EQ(table->currentIndex().row(), 1);
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[2].id}));
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Space);
    QTest::keyClick(table, Qt::Key_Up);
    QTest::keyClick(table, Qt::Key_Space);
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[1].id}));
    // Ticking and unticking never answer the panel.
    EXPECT_TRUE(answers.given.isEmpty());

    // Return pressed inside the table answers true, as the Uninstall button does.
    QTest::keyClick(table, Qt::Key_Return);
    EXPECT_EQ(answers.given, QList<bool>{true});
    EXPECT_EQ(panel.checkedRowIDs(), (QSet<QUuid>{rows[0].id, rows[1].id}));
}

// U+202E, which reverses the direction of the text after it, is shown escaped as a backslash-u
// sequence in both the title and the path label, while HTML in a path is shown as literal text.
TEST_F(ConfirmationPanelTest, NamesShowAsPlainTextWithTheirControlsWrittenOut)
{
    const QString odd = QStringLiteral("~/Library/Caches/<h1>Big</h1><a href=\"x\">y</a>photo\u202Egpj.exe");
    const QString shown = QStringLiteral("~/Library/Caches/<h1>Big</h1><a href=\"x\">y</a>photo\\u202Egpj.exe");
    Panel panel({planFor(QStringLiteral("Note\u202Ebook"), {odd})}, {});
    Answers answers;
    run(panel, answers);
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Uninstall Note\\u202Ebook?"));
    QWidget* cell = panel.view().table()->indexWidget(panel.model().index(1, ConfirmationModel::pathColumn));
    ASSERT_TRUE(cell);
    const QLabel* path = cell->findChild<QLabel*>();
    ASSERT_TRUE(path);
    EXPECT_EQ(path->text(), shown);
    // Plain-text format keeps the tags from being rendered in the cell.
    EXPECT_EQ(path->textFormat(), Qt::PlainText);
    // The tool tip reads as the path, markup and all.
    QTextDocument tip;
    // The tool tip is rich text, yet parsing it as HTML gives back the shown path with no anchor
    // element, so the markup in the path ends up escaped inside it.
    tip.setHtml(path->toolTip());
    EXPECT_TRUE(Qt::mightBeRichText(path->toolTip()));
    EXPECT_EQ(tip.toPlainText(), shown);
    EXPECT_EQ(tip.toHtml().contains(QStringLiteral("<a ")), false);
    // What is uninstalled is the path as it is on disk.
    EXPECT_EQ(panel.model().rows()[1].path, odd);
    panel.close();
}

// Each way of answering gives exactly one answer with the expected value and hides the panel.
TEST_F(ConfirmationPanelTest, EveryWayOfAnsweringAnswersOnce)
{
    struct Case {
        const char* name;
        std::function<void(Panel&)> answer;
        bool expected;
    };
    const Case cases[] = {
        {"Escape", [](Panel& panel) { QTest::keyClick(&panel, Qt::Key_Escape); }, false},
        {"Return", [](Panel& panel) { QTest::keyClick(&panel, Qt::Key_Return); }, true},
        {"Escape in the list", [](Panel& panel) { QTest::keyClick(panel.view().table(), Qt::Key_Escape); }, false},
        {"Return in the list", [](Panel& panel) { QTest::keyClick(panel.view().table(), Qt::Key_Return); }, true},
        {"Cancel", [](Panel& panel) { panel.view().cancelButton()->click(); }, false},
        {"Uninstall", [](Panel& panel) { panel.view().uninstallButton()->click(); }, true},
        {"close button", [](Panel& panel) { panel.close(); }, false},
    };
    for (const Case& c : cases) {
        Panel panel({planFor(QStringLiteral("Notebook"))}, {});
        Answers answers;
        run(panel, answers);
        EXPECT_TRUE(panel.isVisible()) << c.name;
        c.answer(panel);
        EXPECT_EQ(answers.given, QList<bool>{c.expected}) << c.name;
        EXPECT_FALSE(panel.isVisible()) << c.name;

        // A second answer of any kind changes nothing, and the panel is still there to be read.
        panel.view().uninstallButton()->click();
        panel.view().cancelButton()->click();
        panel.close();
        panel.finish(!c.expected);
        EXPECT_EQ(answers.given, QList<bool>{c.expected}) << c.name;
        EXPECT_EQ(panel.checkedRowIDs().size(), 1) << c.name;
    }

    Panel notRun({planFor(QStringLiteral("Notebook"))}, {});
    // A finish before run has no callback to reach, and it does not use up the answer: after run,
    // finish(false) still delivers false.
    notRun.finish(true); // nothing awaits an answer yet
    Answers answers;
    run(notRun, answers);
    notRun.finish(false);
    EXPECT_EQ(answers.given, QList<bool>{false});
}

// The frame of a panel that is closed is saved and reused by the next panel, and any saved value
// that is not usable falls back to a centred panel at its initial size.
TEST_F(ConfirmationPanelTest, APanelOpensWhereTheLastWasLeftOrElseCentred)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const auto expectCentred = [&](const Panel& panel, const char* why) {
        EXPECT_EQ(panel.size(), QSize(Panel::initialWidth, Panel::initialHeight)) << why;
        // A tolerance of two pixels lets integer rounding of the centre pass.
        EXPECT_LE((QRect(panel.pos(), panel.size()).center() - screen.center()).manhattanLength(), 2) << why;
    };
    {
        Panel first({planFor(QStringLiteral("Notebook"))}, {});
        Answers answers;
        run(first, answers);
        expectCentred(first, "nothing saved");
        first.move(screen.topLeft() + QPoint(30, 40));
        first.resize(700, 400);
        // Answering with Cancel saves the moved and resized frame, so the key is not empty
        // afterwards.
        first.view().cancelButton()->click();
    }
    EXPECT_FALSE(QSettings().value(Panel::frameSettingsKey).toString().isEmpty());
    {
        Panel second({planFor(QStringLiteral("Sketcher"))}, {});
        Answers answers;
        run(second, answers);
        EXPECT_EQ(second.pos(), screen.topLeft() + QPoint(30, 40));
        EXPECT_EQ(second.size(), QSize(700, 400));
        second.close();
    }
    // Each of these saved values is rejected, including an empty one, and each panel opens centred
    // at its initial size.
    for (const char* saved : {"garbage", "1 2 3", "10 10 0 400", "-90000 -90000 700 400 0 0 800 800", ""}) {
        QSettings().setValue(Panel::frameSettingsKey, QString::fromUtf8(saved));
        Panel panel({planFor(QStringLiteral("Notebook"))}, {});
        Answers answers;
        run(panel, answers);
        expectCentred(panel, saved);
        panel.close();
    }
}

TEST_F(ConfirmationPanelTest, SizeAndNoteColumnsFitTheirWidestText)
{
    Panel::Plan plan = planFor(QStringLiteral("Notebook"), {QStringLiteral("/Applications/Notebook Helper.app"),
                                                           QStringLiteral("~/Library/Caches/com.example.Notebook")});
    plan.item.children->edit()[1].sizeString = QStringLiteral("999.999 MB");
    Panel panel({plan}, {});
    Answers answers;
    run(panel, answers);
    QTableView* table = panel.view().table();
    QHeaderView* header = table->horizontalHeader();
    // This mirrors the style's margin on each side of a cell's text, so the width left for the
    // text is the section width minus twice this value.
    const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    // What a cell of the column shows of `text`: all of it, or an elided part (measured to the
    // fraction of a pixel, as the style does).
    const auto shownIn = [&](int column, const QString& text) {
        const QFontMetricsF metrics(ConfirmationModel::cellFont(column));
        // elidedText returns the whole text only when it fits in that width, so equality means
        // nothing was cut off.
        return metrics.elidedText(text, Qt::ElideRight, qreal(header->sectionSize(column) - 2 * textMargin));
    };
    EXPECT_EQ(shownIn(ConfirmationModel::sizeColumn, QStringLiteral("999.999 MB")), QStringLiteral("999.999 MB"));
    EXPECT_EQ(shownIn(ConfirmationModel::noteColumn, QStringLiteral("Application Support Folder")),
              QStringLiteral("Application Support Folder"));
    // Dragging a column narrower stops at its text.
    header->resizeSection(ConfirmationModel::sizeColumn, 20);
    EXPECT_EQ(shownIn(ConfirmationModel::sizeColumn, QStringLiteral("999.999 MB")), QStringLiteral("999.999 MB"));

    panel.close();
}

TEST_F(ConfirmationPanelTest, RevealShowsOnlyPathsThatExist)
{
    test::MacTree tree;
    Services services = tree.services();
    auto workspace = std::make_shared<test::RecordingWorkspace>();
    services.workspace = workspace;
    // For as long as scope lives, the panel uses these services, so reveals go to the recording
    // workspace.
    ScopedContext scope(services);
    tree.makeFile(QStringLiteral("~/Library/Caches/com.example.Notebook/data"), 10);

    const Panel::Plan plan = planFor(QStringLiteral("Notebook"), {QStringLiteral("~/Library/Caches/com.example.Notebook")});
    Panel panel({plan}, {});
    Answers answers;
    run(panel, answers);
    EXPECT_EQ(panel.view().revealButton(1)->toolTip(), QStringLiteral("Reveal in Finder"));
    // The bundle path was never created in the tree, so its reveal records nothing; only the cache
    // folder is recorded, given as its host path.
    panel.view().revealButton(0)->click(); // the bundle is not in the tree
    panel.view().revealButton(1)->click();
    EXPECT_EQ(workspace->reveals(),
              QList<QStringList>{{tree.hostPath(QStringLiteral("~/Library/Caches/com.example.Notebook"))}});
    // Revealing a path never answers the panel.
    EXPECT_TRUE(answers.given.isEmpty());
}

} // namespace
} // namespace sw
