// The Finder-service alerts as a person sees them: names from the disk shown as written.

#include "UninstallTestSupport.h"

#include "app/uninstall/BackgroundUninstallCoordinator.h"
#include "platform/desktop/AlertBox.h"
#include "support/ShownText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace sw {
namespace {

// A path whose name looks like a markup heading; only its last part should appear, shown
// literally.
const QString heading = QStringLiteral("/Applications/<h1>Big.app");
// A file name cannot hold "/", so the link is never closed: it still would be one.
const QString linked = QStringLiteral("/Applications/<a href=\"https:example.org\">Notes.app");

// Refuses every path it is asked to plan, with the path's name in the reason's place.
class RefusingPlanner final : public UninstallPlanner {
public:
    // Every path becomes a skip and none becomes a plan, so the coordinator has nothing to confirm
    // and only a skip alert can appear.
    FileSystemScanner::BackgroundUninstallPlans plans(const QStringList& paths) const override
    {
        FileSystemScanner::BackgroundUninstallPlans result;
        for (const QString& path : paths)
            result.skips.push_back({path, QStringLiteral("Not removable.")});
        return result;
    }
    // Returns the item unchanged; these tests never depend on a new measurement.
    CategoryItem remeasure(const CategoryItem& item) const override { return item; }
};

// What one alert showed: its headline and message as rendered, and whether any of its labels
// showed a link, a heading or emphasis.
struct ShownAlert {
    QString headline;
    QString message;
    bool decorated = false;
};

// Reads and dismisses every alert box that comes up while it lives.
class AlertReader {
public:
    AlertReader()
    {
        // Polls every 10 ms; the timer still fires while a modal alert runs its own event loop,
        // which is how the reader sees the alert.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { readModalAlert(); });
        m_timer.start();
    }

    QList<ShownAlert> shown;

private:
    void readModalAlert()
    {
        auto* box = qobject_cast<AlertBox*>(QApplication::activeModalWidget());
        // Nothing to read when no AlertBox is modal or it is not yet shown; the next tick tries
        // again.
        if (!box || !box->isVisible())
            return;
        ShownAlert alert;
        const QLabel* headline = test::labelShowing(*box, box->text());
        alert.headline = headline ? test::shownText(*headline) : QString();
        const QLabel* message = test::labelShowing(*box, box->message());
        alert.message = message ? test::shownText(*message) : QString();
        // One decorated label is enough to mark the whole alert as decorated.
        for (const QLabel* label : box->findChildren<QLabel*>())
            alert.decorated = alert.decorated || test::showsLinkOrEmphasis(*label);
        shown.append(alert);
        // Clicking the first button dismisses the box, which lets the modal call that showed it
        // return.
        box->buttons().front()->click();
    }

    QTimer m_timer;
};

// Both refusals arrive in one alert, one line per path: the last path part, ": ", then the reason.
TEST(ServiceAlertsTest, NamesThatLookLikeMarkupOrLinksShowAsWritten)
{
    BackgroundUninstallCoordinator coordinator(std::make_shared<RefusingPlanner>(), std::make_shared<CleanerPort>(),
                                               std::make_shared<MessageBoxAlertPresenter>());
    AlertReader reader;
    coordinator.handleServiceRequest({QUrl::fromLocalFile(heading), QUrl::fromLocalFile(linked)});
    // The alert is shown and dismissed during this wait; the coordinator only stops being busy
    // after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.isBusy(); }, 120000));

    ASSERT_EQ(reader.shown.size(), 1);
    EXPECT_EQ(reader.shown[0].headline, QStringLiteral("Uninstall with Sweepwright"));
    EXPECT_EQ(reader.shown[0].message, QStringLiteral("<h1>Big.app: Not removable.\n"
                                                      "<a href=\"https:example.org\">Notes.app: Not removable."));
    // Neither name rendered as a heading or a link, even though both look like markup.
    EXPECT_FALSE(reader.shown[0].decorated);
}

// The expected message uses cause phrases instead of the platform error's description, so
// "<b>denied</b>" never appears in the alert.
TEST(ServiceAlertsTest, TheFailureAlertShowsFailedNamesAsWritten)
{
    AlertReader reader;
    MessageBoxAlertPresenter presenter;
    const std::vector<CleanFailure> failures{
        cleanFailure(heading, CleanAction::remove, PlatformError{QStringLiteral("NSCocoaErrorDomain"), 513, QStringLiteral("<b>denied</b>"), nullptr}),
        cleanFailure(linked, CleanAction::remove, PlatformError{QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("gone"), nullptr})};
    // The assertions right after this call expect the alert to have been read already, so the call
    // must not return until the reader dismisses the box.
    presenter.showAlert(QStringLiteral("Deletion Failed"), BackgroundUninstallCoordinator::failureLines(failures));

    ASSERT_EQ(reader.shown.size(), 1);
    EXPECT_EQ(reader.shown[0].headline, QStringLiteral("Deletion Failed"));
    EXPECT_EQ(reader.shown[0].message, QStringLiteral("Could not remove “<h1>Big.app” from /Applications: permission denied.\n"
                                                      "Could not remove “<a href=\"https:example.org\">Notes.app” from "
                                                      "/Applications: it is no longer there."));
    EXPECT_FALSE(reader.shown[0].decorated);
}

TEST(ServiceAlertsTest, AFailureAlertIsWideEnoughForALongPathOnOneLine)
{
    const QString path = QStringLiteral("~/Library/Containers/com.example.Notebook/Data/Library/Caches");
    AlertBox box;
    box.setIcon(QMessageBox::Critical);
    box.setHeadline(QStringLiteral("Deletion Failed"));
    box.setMessage(path + QStringLiteral("\nNSCocoaErrorDomain (513): denied"));
    // Showing the box lays it out, so the label's width reflects its final size.
    box.show();
    const QLabel* message = test::labelShowing(box, box.message());
    ASSERT_TRUE(message);
    // The label must be at least as wide as the path's pixel advance, so the path does not wrap.
    EXPECT_GE(message->width(), message->fontMetrics().horizontalAdvance(path));
    box.close();
}

} // namespace
} // namespace sw
