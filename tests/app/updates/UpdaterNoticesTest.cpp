/*
 * Exercises the message-box notices against a recording workspace. The test checks that a notice
 * is not modal and that its texts match each outcome. A "View Release Page" button appears only
 * for a newer version with an HTTPS page, and clicking it opens that page through the workspace
 * and closes the box. A later notice replaces the box that is still open, and closing the last box
 * opens nothing further.
 */
#include "UpdatesFixture.h"

#include "platform/Context.h"
#include "platform/desktop/AlertBox.h"
#include "platform/desktop/UpdaterNotices.h"
#include "support/RecordingWorkspace.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

namespace sw::test {
namespace {

// Gathers the visible top-level alert boxes, so the test can count open notices.
QList<AlertBox*> visibleMessageBoxes()
{
    QList<AlertBox*> boxes;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<AlertBox*>(window); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

// The texts are sorted, so the comparisons do not depend on the order of the buttons.
QStringList buttonTexts(const QMessageBox& box)
{
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.append(button->text());
    texts.sort();
    return texts;
}

TEST(UpdaterNoticesTest, NoticesStandAsideTheApplicationAndLinkOnlyHttpsPages)
{
    auto workspace = std::make_shared<RecordingWorkspace>();
    // A copy of the current services with the workspace swapped for a recorder. Installed through
    // `ScopedContext`, it means URLs are recorded rather than opened.
    Services services = *Context::current();
    services.workspace = workspace;
    ScopedContext scoped(services);
    const std::shared_ptr<UpdaterNotices> notices = makeMessageBoxNotices();

    UpdateCheckResult newer{UpdateCheckResult::Outcome::newerVersion, QStringLiteral("0.1.0"), QStringLiteral("0.2"),
                            QUrl(QStringLiteral("https://example.org/0.2")), {}};
    notices->show(newer);
    QList<AlertBox*> boxes = visibleMessageBoxes();
    ASSERT_EQ(boxes.size(), 1);
    // `QPointer` turns null once the box is deleted, which lets the test wait for the box to go
    // away.
    QPointer<AlertBox> box = boxes.front();
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    // No application-modal widget is active, so the notice does not block the application's own
    // windows.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("A new version of Sweepwright is available."));
    EXPECT_EQ(box->message(), QStringLiteral("Sweepwright 0.2 is available. You have version 0.1.0."));
    ASSERT_EQ(buttonTexts(*box), (QStringList{"Close", "View Release Page"}));
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == QStringLiteral("View Release Page"))
            button->click();
    }
    // The click opened exactly the release page, through the workspace.
    EXPECT_EQ(workspace->urls(), (QList<QUrl>{QUrl(QStringLiteral("https://example.org/0.2"))}));
    // The click also closed the box, and it was then deleted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 10000));

    struct Case {
        const char* name;
        UpdateCheckResult result;
        QString text;
        QString informativeText;
    };
    // A newer version whose page is plain HTTP gets a "Close" button only, like the other two
    // outcomes.
    const std::vector<Case> cases{
        {"newer, page not https",
         {UpdateCheckResult::Outcome::newerVersion, "0.1.0", "0.2", QUrl(QStringLiteral("http://example.org/0.2")), {}},
         "A new version of Sweepwright is available.", "Sweepwright 0.2 is available. You have version 0.1.0."},
        {"up to date", {UpdateCheckResult::Outcome::upToDate, "0.1.0", {}, {}, {}}, "You're up to date.",
         "Sweepwright 0.1.0 is the newest version available."},
        {"failed", {UpdateCheckResult::Outcome::failed, "0.1.0", {}, {}, "The update feed answered with HTTP status 404."},
         "Sweepwright could not check for updates.", "The update feed answered with HTTP status 404."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices->show(c.result);
        boxes = visibleMessageBoxes();
        // Only one box is visible after each `show`.
        ASSERT_EQ(boxes.size(), 1); // a new notice replaces the one still open
        EXPECT_EQ(boxes.front()->text(), c.text);
        EXPECT_EQ(boxes.front()->message(), c.informativeText);
        EXPECT_EQ(buttonTexts(*boxes.front()), QStringList{"Close"});
    }
    box = boxes.front();
    // Closing the last notice deletes it. Afterwards the workspace still holds only the one URL
    // from the earlier click.
    box->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }, 10000));
    EXPECT_EQ(workspace->urls().size(), 1);
}

} // namespace
} // namespace sw::test
